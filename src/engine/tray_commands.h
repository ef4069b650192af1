// The commands the tray icon and the desktop bring besides the window's own: the close box
// that may leave the program in the tray, Show/Hide window, and the Close to tray option.
// The tray's Synchronization, Correction and Exit are the window's commands 256, 257 and 258.
#pragma once

#include "platform/types.h"

struct TrayCommandGlobals {
    int ModalDialogs = 0; // the window's modal dialogs open now (window thread only)
};
extern TrayCommandGlobals TrayCommands;

// Held around each of the window's modal dialogs (Configuration, About, Font): they run a
// modal loop of their own, and the tray's menu, drawn by the panel, is out of their reach.
class ModalDialogOpen {
  public:
    ModalDialogOpen() { ++TrayCommands.ModalDialogs; }
    ~ModalDialogOpen() { --TrayCommands.ModalDialogs; }
    ModalDialogOpen(const ModalDialogOpen&) = delete;
    ModalDialogOpen& operator=(const ModalDialogOpen&) = delete;
};

// The window's commands that the tray's menu brings too: Synchronization and Correction
// (RunCommand), Exit and Show/Hide window. While a modal dialog is open a run may not start
// (the dialog may change the port, the first use is not confirmed yet, Configuration holds the
// automatic runs) and the window may not end under it: the first three do nothing, and
// Show/Hide only shows the window, so that the user sees the dialog.
void TrayMenuCommand(HWND window, UINT command);

// The close box: with Close to tray chosen and the tray icon there, the window is hidden and
// true returned (the program and any run go on); else false, and the caller closes the window
// as WM_CLOSE does.
bool CloseBoxHides(HWND window);

// Show/Hide window: a window on screen and not minimised is hidden (only while the tray icon is
// there to bring it back); a hidden or minimised one is shown, restored and brought forward.
void ToggleWindowShown(HWND window);

// Close to tray on or off, with its menu check.
void ToggleCloseToTray(HWND window);
