// The commands the tray icon and the desktop bring besides the window's own: the close box
// that may leave the program in the tray, Show/Hide window, and the Close to tray option.
// The tray's Synchronization, Correction and Exit are the window's commands 256, 257 and 258.
#pragma once

#include "platform/types.h"

// The close box: with Close to tray chosen and the tray icon there, the window is hidden and
// true returned (the program and any run go on); else false, and the caller closes the window
// as WM_CLOSE does.
bool CloseBoxHides(HWND window);

// Show/Hide window: a window on screen and not minimised is hidden (only while the tray icon is
// there to bring it back); a hidden or minimised one is shown, restored and brought forward.
void ToggleWindowShown(HWND window);

// Close to tray on or off, with its menu check.
void ToggleCloseToTray(HWND window);
