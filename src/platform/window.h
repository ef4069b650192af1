// Platform layer: the window side. The main window's timer, posted messages, invalidation,
// caption and menu items, the multimedia timer, sounds and sleeping. The real layer
// serves these from the window thread (Qt, or the headless event loop of the threaded tests);
// the fake layer of the tests records every call.
#pragma once

#include <cstdint>
#include <functional>

#include "platform/types.h"

using DWORD_PTR = std::uintptr_t;
using MMRESULT = UINT;

// A rectangle in client pixels, right and bottom exclusive (RECT of platform/types.h).
using Rect = RECT;

// ---- messages -------------------------------------------------------------------------------
inline constexpr UINT WM_CLOSE = 0x0010;
inline constexpr UINT WM_COMMAND = 0x0111;
inline constexpr UINT WM_TIMER = 0x0113;

// Queues a message for the window; the window thread handles it later. Callable from any
// thread. Returns nonzero when the message was queued. The engine posts WM_COMMAND with
// wParam 267 and lParam = the new timer mode, and WM_CLOSE.
BOOL PostMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// Queues `task` for the window thread, like a posted message: it runs there after the message
// handled now. Callable from any thread; lets work that had to wait elsewhere (for another
// program) finish where windows and boxes belong. Returns nonzero when queued; a task still
// queued when the window goes is dropped without running.
BOOL PostWindowTask(HWND window, std::function<void()> task);

// ---- the window timer -----------------------------------------------------------------------
// Starts (or restarts with a new period) the window's timer `id`; its ticks arrive as WM_TIMER
// on the window thread. Returns `id` (nonzero) on success, 0 on failure. Callable from any
// thread. Changes take effect in the order they were called, whichever threads made them: a
// layer that hands a change to its window thread records the wanted timer at once and lets the
// window thread apply the latest, so an older change never overtakes a newer one.
UINT SetTimer(HWND window, UINT id, UINT periodMs);
// Stops the window's timer `id`. Returns nonzero when such a timer was running.
BOOL KillTimer(HWND window, UINT id);

// ---- painting and caption -------------------------------------------------------------------
// Marks `rect` (the whole client area when null) for repainting; `erase` clears the background.
BOOL InvalidateRect(HWND window, const Rect* rect, BOOL erase);
BOOL SetWindowText(HWND window, const char* text);
// Nonzero while the window is minimised.
BOOL IsIconic(HWND window);

// ---- menu items (menu bar and context menu alike) -------------------------------------------
inline constexpr UINT MF_BYCOMMAND = 0x0000;
inline constexpr UINT MF_ENABLED = 0x0000;
inline constexpr UINT MF_GRAYED = 0x0001;
inline constexpr UINT MF_DISABLED = 0x0002;
inline constexpr UINT MF_UNCHECKED = 0x0000;
inline constexpr UINT MF_CHECKED = 0x0008;
// Enables or grays the menu item with command id `item`. Returns the item's previous state
// (MF_ENABLED or MF_GRAYED | MF_DISABLED bits), or -1 when the window has no such item.
int EnableMenuItem(HWND window, UINT item, UINT flags);
// Checks or unchecks the menu item with command id `item`; returns the previous check state
// (MF_CHECKED or MF_UNCHECKED), or -1 when the window has no such item.
int CheckMenuItem(HWND window, UINT item, UINT flags);

// ---- the multimedia timer -------------------------------------------------------------------
struct TIMECAPS {
    UINT wPeriodMin; // shortest period the timer supports, ms
    UINT wPeriodMax; // longest period, ms
};
inline constexpr UINT TIME_ONESHOT = 0;
inline constexpr UINT TIME_PERIODIC = 1;
inline constexpr MMRESULT TIMERR_NOERROR = 0;
inline constexpr MMRESULT TIMERR_NOCANDO = 97;

// The procedure a multimedia timer calls on its own thread: the timer's id, a message (always
// 0 here), the user value given to timeSetEvent and two reserved values.
using LPTIMECALLBACK = void (*)(UINT timerId, UINT message, DWORD_PTR user, DWORD_PTR reserved1,
                                DWORD_PTR reserved2);

// Fills `caps` (of `size` bytes, 8). TIMERR_NOERROR on success.
MMRESULT timeGetDevCaps(TIMECAPS* caps, UINT size);
MMRESULT timeBeginPeriod(UINT periodMs);
MMRESULT timeEndPeriod(UINT periodMs);
// Starts a timer that calls `procedure` every `delayMs` (TIME_PERIODIC) or once (TIME_ONESHOT)
// on a thread of its own. Returns the timer's id, nonzero, or 0 when it cannot be made.
MMRESULT timeSetEvent(UINT delayMs, UINT resolutionMs, LPTIMECALLBACK procedure, DWORD_PTR user,
                      UINT event);
// Stops the timer; once it returns, the procedure is not running and is not called again
// (unless it is called from the timer's own procedure). TIMERR_NOERROR, or TIMERR_NOCANDO for
// an unknown id.
MMRESULT timeKillEvent(UINT timerId);

// ---- sounds, sleeping, ticks (the beep, MessageBeep, is in platform/message_box.h) ---------

inline constexpr UINT SND_SYNC = 0x0000;
inline constexpr UINT SND_ASYNC = 0x0001;
inline constexpr UINT SND_NODEFAULT = 0x0002;
inline constexpr UINT SND_NOSTOP = 0x0010;
// Plays the wave file `path`; with SND_SYNC returns when it has been played. Returns nonzero
// when it was played, 0 when there was no file or no device (then silently nothing).
BOOL sndPlaySoundA(const char* path, UINT flags);

// Suspends the calling thread for `ms` milliseconds. On the window thread, requests that other
// threads hand to the window thread (message boxes) are still served meanwhile.
void Sleep(DWORD ms);

// Milliseconds since an arbitrary start, wrapping at 2^32.
DWORD GetTickCount();
