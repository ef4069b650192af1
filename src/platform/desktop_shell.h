// Platform layer: what a desktop offers around the main window. The notification server
// (a short message in the desktop's corner, sent without waiting for any answer), whether the
// window is on screen, the icon in the panel's tray with its menu and tooltip, and the close
// box's message. Where the desktop has no tray or no notification server these do nothing.
#pragma once

#include "platform/types.h"

// The close box (and the window manager's close) arrive as WM_SYSCOMMAND with SC_CLOSE; the
// window procedure turns it into WM_CLOSE or hides the window.
inline constexpr UINT WM_SYSCOMMAND = 0x0112;
inline constexpr WPARAM SC_CLOSE = 0xF060;

// Hands a notification (`summary`, `body`) to the desktop's notification server and returns at
// once: nonzero when it was handed on, 0 when there is no desktop to tell. The caller never
// waits for the server, whatever thread it runs on; a server that never answers holds nothing.
BOOL ShowDesktopNotice(const char* summary, const char* body);

// Nonzero while `window` is on screen: shown (not hidden), whether minimised or not. Callable
// from any thread.
BOOL IsWindowVisible(HWND window);
// Hides the main window (its timer, runs and boxes go on); only the tray can bring it back.
BOOL HideMainWindow(HWND window);
// Shows the main window again, restored when it was minimised, and brings it to the front.
BOOL RestoreMainWindow(HWND window);

// Puts the program's icon in the desktop's tray with menu `menuId` (its first popup), each item
// a WM_COMMAND to `window`. Nonzero when a tray exists and the icon is there; 0, and nothing
// shown, when the desktop has no tray.
BOOL ShowTrayIcon(HWND window, UINT menuId);
// Takes the icon out of the tray (nothing when none is there).
void RemoveTrayIcon();
// Nonzero while the icon is in a tray. Callable from any thread.
BOOL IsTrayIconShown();
// The icon's tooltip; lines end with '\n'. Callable from any thread.
void SetTrayToolTip(const char* text);
