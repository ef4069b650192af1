// The fake platform's window side: the window timer, the multimedia timer, posted messages,
// invalidation, caption, menu items, sounds and sleeping. Every call is recorded with its
// arguments and the fake time at which it came; minimising and timer failures are scripted.
// Time moves only when the test says so: Run() moves the fake clock millisecond by millisecond
// and delivers, on the test's thread, every window-timer tick, multimedia-timer tick and posted
// message that falls due, to the window procedure the test installed. Sleep() moves the fake
// clock without delivering anything.
// Thread-safe; Reset() between tests (a fixture's SetUp). Reset also resets the fake clock.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "clock/time_record.h"
#include "platform/window.h"

namespace FakeWindow {

enum class CallKind {
    SetTimer,
    KillTimer,
    TimeGetDevCaps,
    TimeBeginPeriod,
    TimeEndPeriod,
    TimeSetEvent,
    TimeKillEvent,
    PostMessage,
    InvalidateRect,
    SetWindowText,
    IsIconic,
    EnableMenuItem,
    CheckMenuItem,
    Sleep,
    PlaySound,
};

// One recorded call. Only the fields of its kind are meaningful.
struct Call {
    CallKind kind;
    TimeRecord at{};       // the fake local time of the call
    std::int64_t tick = 0; // fake milliseconds since Reset()
    HWND window = nullptr; // the window of the window calls
    UINT id = 0;           // SetTimer, KillTimer: the timer id; TimeSetEvent: the id returned
                           // (0 when it failed); TimeKillEvent: the id asked for
    UINT period = 0;       // SetTimer: ms; TimeSetEvent: the delay; TimeBegin/EndPeriod
    UINT resolution = 0;   // TimeSetEvent
    LPTIMECALLBACK procedure = nullptr; // TimeSetEvent
    DWORD_PTR user = 0;                 // TimeSetEvent
    UINT event = 0;                     // TimeSetEvent: TIME_PERIODIC or TIME_ONESHOT
    UINT message = 0;                   // PostMessage
    WPARAM wParam = 0;                  // PostMessage
    LPARAM lParam = 0;                  // PostMessage
    bool wholeWindow = false;           // InvalidateRect: no rectangle given
    Rect rect{};                        // InvalidateRect: the rectangle given
    BOOL erase = 0;                     // InvalidateRect
    std::string text;                   // SetWindowText: the text; PlaySound: the path
    UINT item = 0;                      // EnableMenuItem, CheckMenuItem
    UINT flags = 0;                     // EnableMenuItem, CheckMenuItem; PlaySound: the flags
    DWORD ms = 0;                       // Sleep
    std::int64_t result = 0;            // what the call returned
};

// Everything back to the start: no timers, no calls, nothing posted, not minimised, no
// failures scripted, devcaps {1, 1000000}, sounds play, no window procedure; the fake clock
// is Reset() as well and the fake tick count is 0.
void Reset();

// The window handle tests pass as "the main window" (non-null; never dereferenced).
HWND Window();

std::vector<Call> Calls();
std::vector<Call> CallsOf(CallKind kind);
void ClearCalls(); // forget the recorded calls; timers and posted messages stay

// ---- scripts ----
void SetIconic(bool iconic);
void FailSetTimer(bool fail);     // SetTimer returns 0 while set
void FailTimeSetEvent(bool fail); // timeSetEvent returns 0 while set
void ScriptDevCaps(UINT periodMin, UINT periodMax, bool fails = false);
void ScriptSoundResult(BOOL played); // what sndPlaySoundA returns (default 1)

// ---- state ----
UINT WindowTimerPeriod();                   // period of the running window timer, 0 for none
std::vector<UINT> ActiveMultimediaTimers(); // ids of the multimedia timers running
std::string Caption();                      // the last SetWindowText text ("" before any)
int MenuItemState(UINT item);               // flags last given by EnableMenuItem (MF_ENABLED
                                            // for an item never touched)
int MenuItemCheck(UINT item);               // flags last given by CheckMenuItem
std::vector<Call> Posted();                 // posted messages not delivered yet, in order
std::int64_t Tick();                        // fake milliseconds since Reset()

// ---- driving ----
using WindowProcedure = std::function<void(HWND, UINT, WPARAM, LPARAM)>;
// What Run() delivers WM_TIMER and posted messages to (none: they are dropped when due).
void SetWindowProcedure(WindowProcedure procedure);

// Moves the fake time on by `ms`, one millisecond at a time. After each step, in this order:
// the posted messages are delivered, the window timer ticks when due, each multimedia timer
// calls its procedure when due. A timer that fell behind (a Sleep inside a handler) ticks
// once and then keeps its period from now, as a busy system would.
void Run(std::int64_t ms);
// Delivers the posted messages now, without moving time. Returns how many.
int DeliverPosted();
// Runs the tasks PostWindowTask queued (on the calling thread, standing in for the window
// thread), oldest first. Returns how many.
int RunPostedTasks();

} // namespace FakeWindow
