// Platform layer: the main window itself. Making it with its window procedure, the message
// loop with the keyboard accelerators, its frame style and menu bar, placement, z-order,
// menus that pop up at the cursor, the help window and ending the loop. The names and numbers
// follow the classic window calls; the Qt half of the layer serves them.
#pragma once

#include "platform/types.h"
#include "platform/window.h"

// ---- messages the window procedure receives besides those of platform/window.h ----
inline constexpr UINT WM_CREATE = 0x0001;
inline constexpr UINT WM_DESTROY = 0x0002;
inline constexpr UINT WM_MOVE = 0x0003;
inline constexpr UINT WM_SIZE = 0x0005;
inline constexpr UINT WM_SETFOCUS = 0x0007;
inline constexpr UINT WM_KILLFOCUS = 0x0008;
inline constexpr UINT WM_PAINT = 0x000F;
inline constexpr UINT WM_QUERYENDSESSION = 0x0011;
inline constexpr UINT WM_QUIT = 0x0012;
inline constexpr UINT WM_POWER = 0x0048;
inline constexpr UINT WM_NCHITTEST = 0x0084;
inline constexpr UINT WM_NCLBUTTONDBLCLK = 0x00A3;
inline constexpr UINT WM_NCRBUTTONUP = 0x00A5;
inline constexpr UINT WM_KEYDOWN = 0x0100;
inline constexpr UINT WM_HSCROLL = 0x0114;
inline constexpr UINT WM_VSCROLL = 0x0115;
inline constexpr UINT WM_LBUTTONDOWN = 0x0201;
inline constexpr UINT WM_LBUTTONDBLCLK = 0x0203;
inline constexpr UINT WM_RBUTTONUP = 0x0205;
inline constexpr UINT WM_COMMNOTIFY = 0x0044;
inline constexpr UINT WM_USER = 0x0400;

// WM_POWER's low word of wParam.
inline constexpr WPARAM PWR_SUSPENDREQUEST = 1;
inline constexpr WPARAM PWR_SUSPENDRESUME = 2;
inline constexpr WPARAM PWR_CRITICALRESUME = 3;

// WM_NCHITTEST results.
inline constexpr LPARAM HTCLIENT = 1;
inline constexpr LPARAM HTCAPTION = 2;

// WM_KEYDOWN: lParam bit 30 is set for an auto-repeat of a key held down.
inline constexpr LPARAM kKeyRepeatBit = 1L << 30;

using LRESULT = LPARAM;
using WNDPROC = LRESULT (*)(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// Hands a message to the window procedure now, on the calling (window) thread, and returns
// its result.
LRESULT SendMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// The default handling of a message the procedure does not handle itself.
LRESULT DefWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// ---- making the window and running it ----
struct AcceleratorObject;
using HACCEL = AcceleratorObject*;
struct MenuObject;
using HMENU = MenuObject*;

// Registers the main window's procedure (one class, "ZRLWndClass"). Nonzero on success.
BOOL RegisterMainWindowClass(WNDPROC procedure);
// Creates the main window with `caption`, the frame of WS_OVERLAPPEDWINDOW and menu `menuId`,
// sends it WM_CREATE and returns it; null when the window cannot be made or WM_CREATE answered
// -1 (the window is then gone).
HWND CreateMainWindow(const char* caption, UINT menuId);
// Loads accelerator table `id`; null when there is none.
HACCEL LoadAccelerators(UINT id);
// Runs the message loop until PostQuitMessage; keys matching `accelerators` arrive as
// WM_COMMAND instead of WM_KEYDOWN. Returns the code given to PostQuitMessage.
int RunMessageLoop(HWND window, HACCEL accelerators);
// Ends the message loop with `exitCode` once the current message has been handled.
void PostQuitMessage(int exitCode);

// ---- style, menu bar, placement ----
inline constexpr LONG WS_BORDER = 0x00800000;
inline constexpr LONG WS_DLGFRAME = 0x00400000;
inline constexpr LONG WS_CAPTION = WS_BORDER | WS_DLGFRAME;
inline constexpr LONG WS_SYSMENU = 0x00080000;
inline constexpr LONG WS_THICKFRAME = 0x00040000;
inline constexpr LONG WS_MINIMIZEBOX = 0x00020000;
inline constexpr LONG WS_MAXIMIZEBOX = 0x00010000;
inline constexpr LONG WS_OVERLAPPEDWINDOW =
    WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX;
inline constexpr int GWL_STYLE = -16;

// The window's style bits (GWL_STYLE); SetWindowLong stores new ones and returns the old. The
// frame follows at the next SetWindowPos with SWP_FRAMECHANGED: without WS_DLGFRAME the window
// has no title bar.
LONG GetWindowLong(HWND window, int index);
LONG SetWindowLong(HWND window, int index, LONG value);

// The menu bar: GetMenu reads it, SetMenu puts `menu` there (null takes it off, the menu lives
// on) and returns the one that was there.
HMENU GetMenu(HWND window);
HMENU SetMenu(HWND window, HMENU menu);

inline constexpr int SW_HIDE = 0;
inline constexpr int SW_SHOWNORMAL = 1;
inline constexpr int SW_SHOWMINIMIZED = 2;
inline constexpr int SW_SHOWMAXIMIZED = 3;
inline constexpr int SW_SHOW = 5;
inline constexpr int SW_MINIMIZE = 6;
inline constexpr int SW_SHOWMINNOACTIVE = 7;
inline constexpr int SW_RESTORE = 9;
BOOL ShowWindow(HWND window, int command);
BOOL IsZoomed(HWND window);
// Places the window by `placement` (length 44): its normal rectangle and show state.
BOOL SetWindowPlacement(HWND window, const WINDOWPLACEMENT* placement);
BOOL MoveWindow(HWND window, int x, int y, int width, int height, BOOL repaint);
// The work areas of the screens (each screen less the panels on it), in the coordinates of a
// placement's rectangle, the primary screen first; at most `capacity` are written. Returns how
// many screens there are, 0 when that is not known.
int GetScreenWorkAreas(RECT* areas, int capacity);

// SetWindowPos: z-order handles and flags.
inline const HWND HWND_TOP = nullptr;
inline const HWND HWND_TOPMOST = reinterpret_cast<HWND>(-1);
inline const HWND HWND_NOTOPMOST = reinterpret_cast<HWND>(-2);
inline constexpr UINT SWP_NOSIZE = 0x0001;
inline constexpr UINT SWP_NOMOVE = 0x0002;
inline constexpr UINT SWP_NOZORDER = 0x0004;
inline constexpr UINT SWP_FRAMECHANGED = 0x0020;
BOOL SetWindowPos(HWND window, HWND insertAfter, int x, int y, int width, int height, UINT flags);

// The client area's size.
BOOL GetClientRect(HWND window, Rect* rect);

// ---- menus that pop up ----
// A fresh copy of menu resource `id` (destroy it with DestroyMenu); null when there is none.
HMENU LoadMenu(UINT id);
// The popup at `position` of `menu`, or null.
HMENU GetSubMenu(HMENU menu, int position);
BOOL DestroyMenu(HMENU menu);
// The check and gray state of an item of a given menu (platform/window.h acts on the menu bar).
int CheckMenuItem(HMENU menu, UINT item, UINT flags);
int EnableMenuItem(HMENU menu, UINT item, UINT flags);
BOOL GetCursorPos(POINT* point);
inline constexpr UINT TPM_RIGHTBUTTON = 0x0002;
// Shows `menu` at screen point (x, y) and waits until it closes; a chosen item arrives as
// WM_COMMAND (posted) at `owner`. Nonzero when the menu was shown.
BOOL TrackPopupMenu(HMENU menu, UINT flags, int x, int y, HWND owner);

// ---- help ----
inline constexpr UINT HELP_CONTEXT = 0x0001;
inline constexpr UINT HELP_QUIT = 0x0002;
inline constexpr UINT HELP_CONTENTS = 0x0003;
// Shows the help file `path` (HELP_CONTENTS: its start; HELP_CONTEXT: topic `data`), or closes
// the help window (HELP_QUIT). Nonzero on success.
BOOL WinHelp(HWND window, const char* path, UINT command, DWORD data);

// ---- the session ----
// From now on SIGTERM and SIGHUP (and the desktop session's end) reach the main window as
// WM_QUERYENDSESSION followed by WM_CLOSE, on the window thread. SIGUSR1 writes a picture of the
// window to the PNG file named by QUORVANE_SCREENSHOT. Nonzero on success.
BOOL WatchSessionEnd();

// ---- a plain text viewer ----
// Shows the text file `path` read-only in a window of its own titled `title`. Nonzero when it
// could be read and is shown.
BOOL ShowTextFile(const char* path, const char* title);
