// The main window: the program's entry, its window procedure with the command table, showing
// and hiding the title, and the context menu of the title-less window.
#pragma once

#include "platform/main_window.h"
#include "platform/types.h"

// The window's commands (WM_COMMAND, low word of wParam).
inline constexpr UINT CMD_SYNCHRONIZE = 256;
inline constexpr UINT CMD_CORRECT = 257;
inline constexpr UINT CMD_EXIT = 258;
inline constexpr UINT CMD_CONFIGURATION = 259;
inline constexpr UINT CMD_ABOUT = 260;
inline constexpr UINT CMD_FONT = 261;
inline constexpr UINT CMD_TITLE = 263;
inline constexpr UINT CMD_TOP_MOST = 264;
inline constexpr UINT CMD_AUTO_EXIT = 265;
inline constexpr UINT CMD_HELP = 266;
inline constexpr UINT CMD_OPEN_LOG = 268;
inline constexpr UINT CMD_OPEN_HOST_LOG = 269;
inline constexpr UINT CMD_HISTORY_CHART = 270; // the chart of DEVO.LOG
inline constexpr UINT CMD_SHOW_HIDE = 280;     // the tray's Show/Hide window
inline constexpr UINT CMD_CLOSE_TO_TRAY =
    281; // the close box hides the window while a tray is there
inline constexpr UINT CMD_START_AT_LOGIN = 282; // the autostart entry written or removed

struct MainWindowGlobals {
    HWND MainWindow = nullptr;     // the one main window, once created
    void* Instance = nullptr;      // the program instance handed to ProgramMain
    HACCEL Accelerators = nullptr; // accelerator table 200
    HMENU SavedMenu = nullptr;     // the menu bar taken off while the title is hidden
};
extern MainWindowGlobals MainWindowState;

// Registers the class (when `previousInstance` is null), creates the main window, runs the
// message loop with the accelerators and returns the loop's exit code; 0 when the class or
// the window cannot be made. `showCommand` 2, 6 or 7 starts the program minimised.
int ProgramMain(void* instance, void* previousInstance, const char* commandLine, int showCommand);

LRESULT MainWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// noTitle = !noTitle, then ApplyTitleMode.
void ToggleTitle(HWND window);
// Shows or hides the title bar and the menu bar by noTitle and sets the menu checks and the
// z-order.
void ApplyTitleMode(HWND window);
// The popup menu 301 of the title-less window, at the cursor.
void ShowContextMenu(HWND window);
