// Platform layer: the About box, a small modal box of fixed texts, the program's icon and one
// button, built from its template (resources/about_template.h). Window thread only.
#pragma once

#include "platform/types.h"
#include "resources/about_template.h"

// What the box's procedure hears: kAboutBoxOpened once it is built (before it shows), then
// WM_COMMAND (platform/window.h) with the low word of wParam 1 for the OK button and Enter, 2
// for Esc and the close box. It returns nonzero for a message it handled.
inline constexpr UINT kAboutBoxOpened = 0x0110;
using AboutBoxProc = BOOL (*)(HWND box, UINT message, WPARAM wParam, LPARAM lParam);

// Builds the box from `box`, owned by `owner`, and runs it modally until the procedure calls
// EndAboutBox; returns the result given there, -1 when the box cannot be made. The engine's
// timers keep running meanwhile.
int RunAboutBox(HWND owner, const AboutTemplate* box, AboutBoxProc procedure);
// Ends the modal loop of `box` with `result` once the current message has been handled.
// Nonzero when `box` is a box that is running.
BOOL EndAboutBox(HWND box, int result);
