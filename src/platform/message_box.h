// Platform layer: message boxes, the beep, bringing the main window to the front, and the two
// window facts the settings file keeps (the button-face colour, the window placement), and
// minimising the window.
// The styles and results keep their classic numeric values; the real layer maps them to its
// own dialogs, the fake layer of the tests records every box and answers from a script.
#pragma once

#include "platform/types.h"

// Buttons.
inline constexpr UINT MB_OK = 0x00000000;
inline constexpr UINT MB_OKCANCEL = 0x00000001;
inline constexpr UINT MB_ABORTRETRYIGNORE = 0x00000002;
inline constexpr UINT MB_YESNOCANCEL = 0x00000003;
inline constexpr UINT MB_YESNO = 0x00000004;
inline constexpr UINT MB_RETRYCANCEL = 0x00000005;
inline constexpr UINT MB_TYPEMASK = 0x0000000F;
// Icons.
inline constexpr UINT MB_ICONHAND = 0x00000010;
inline constexpr UINT MB_ICONQUESTION = 0x00000020;
inline constexpr UINT MB_ICONEXCLAMATION = 0x00000030;
inline constexpr UINT MB_ICONASTERISK = 0x00000040;
inline constexpr UINT MB_ICONERROR = MB_ICONHAND;
inline constexpr UINT MB_ICONSTOP = MB_ICONHAND;
inline constexpr UINT MB_ICONWARNING = MB_ICONEXCLAMATION;
inline constexpr UINT MB_ICONINFORMATION = MB_ICONASTERISK;
inline constexpr UINT MB_ICONMASK = 0x000000F0;
// Modality.
inline constexpr UINT MB_APPLMODAL = 0x00000000;
inline constexpr UINT MB_SYSTEMMODAL = 0x00001000;
inline constexpr UINT MB_TASKMODAL = 0x00002000;
inline constexpr UINT MB_MODEMASK = 0x00003000;

// Results.
inline constexpr int IDOK = 1;
inline constexpr int IDCANCEL = 2;
inline constexpr int IDABORT = 3;
inline constexpr int IDRETRY = 4;
inline constexpr int IDIGNORE = 5;
inline constexpr int IDYES = 6;
inline constexpr int IDNO = 7;

// Shows a modal box owned by `owner` (may be null) and returns the button pressed (IDOK ...),
// or 0 when no box could be shown. Callable from any thread: the box is shown by the window
// thread and the caller waits for the answer.
int MessageBoxA(HWND owner, const char* text, const char* caption, UINT style);

// Called when a box shown by MessageBoxNoWait closes, with the button pressed (IDOK ...; the
// answer of a box closed without one, as MessageBoxA gives it; 0 when no box could be shown) and
// the `tag` given with the box. Called exactly once per box: on the window thread, or on the
// calling thread before MessageBoxNoWait returns when no box could be shown.
using MessageBoxClosed = void (*)(std::uintptr_t tag, int result);

// Shows a box like MessageBoxA but never waits for it: the box stays on screen, and the caller
// goes on at once, on whatever thread it runs; no nested message loop runs on that thread.
// `closed` (may be null) hears the box's end. Returns nonzero when the box was asked for, 0 when
// none could be shown (then `closed` has already been called with 0).
BOOL MessageBoxNoWait(HWND owner, const char* text, const char* caption, UINT style,
                      MessageBoxClosed closed, std::uintptr_t tag);

// The short warning sound; `type` 0 is the default beep. Returns nonzero.
BOOL MessageBeep(UINT type);

// Brings `window` to the front. Returns nonzero when it did.
BOOL SetForegroundWindow(HWND window);

// Gives `window` the keyboard focus; returns the window that had it (null when none).
HWND SetFocus(HWND window);

// The system colour `index`; COLOR_BTNFACE is the button face, the clock face's default colour.
inline constexpr int COLOR_BTNFACE = 15;
inline constexpr int COLOR_BTNSHADOW = 16;    // the shadow edge of a raised element
inline constexpr int COLOR_BTNHIGHLIGHT = 20; // the light edge of a raised element
COLORREF GetSysColor(int index);

// Fills `placement` (whose length must be 44) with the window's normal rectangle, flags,
// minimized position and show state. Returns nonzero on success.
BOOL GetWindowPlacement(HWND window, WINDOWPLACEMENT* placement);

// Placement flag: the minimized position of the placement is used.
inline constexpr UINT WPF_SETMINPOSITION = 0x0001;
// The show states of a placement (SW_SHOWNORMAL, SW_SHOWMINIMIZED...) are in
// platform/main_window.h.

// Gives `window` the placement (length 44): its normal rectangle, and the show state it takes
// now. Nonzero on success.
BOOL SetWindowPlacement(HWND window, const WINDOWPLACEMENT* placement);
// Minimises `window`. Nonzero on success.
BOOL CloseWindow(HWND window);
