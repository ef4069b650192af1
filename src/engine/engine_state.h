// The engine's state: one timer whose mode (TimerMode) is also its period, the clock samples the
// ticks take, the display texts of each new second, the schedule of automatic runs and the run
// control of synchronizations and corrections. One instance, `Engine`, lives for the whole
// program. Also the engine's entry points: switching modes, the idle tick, the display refresh,
// the schedule and the dispatch of timer messages.
//
// Threads: the window thread runs the window timer; the multimedia-timer thread runs the
// correction, cool-down and connected ticks when the multimedia timer carries them; the serial
// reader thread runs the modem dialogue, which switches modes itself. Every integer field is
// therefore a std::atomic, read and written whole with its default (sequentially consistent)
// loads and stores. That does not make a sequence of them atomic: a change of several fields
// that two threads can make at once runs under a lock (the stop of the old timer and the arming
// of the new one in SetTimerMode, under ModeLock), a run's result is claimed in one step
// (RunDone from 1 to 2), and data published with a flag has its own lock and release/acquire
// (LogLine and logLinePending, in the history state). Beyond these, a thread may see one
// field's new value together with another's old one. The two clock samples and the status
// word are copied in and out under a tiny lock. The display texts, the day-name table and the
// text geometry belong to the window thread alone.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>

#include "clock/time_record.h"
#include "platform/types.h"
#include "platform/window.h"

// Window commands the engine uses (the rest belong to the main window's command table).
inline constexpr UINT CMD_SYNCHRONIZATION = 256; // Synchronization..., grayed while Busy
inline constexpr UINT CMD_CORRECTION = 257;      // Correction..., grayed while Busy
inline constexpr UINT CMD_SET_TIMER_MODE = 267;  // lParam = the new mode: SetTimerMode

// Timer modes other than the idle one (the idle mode's value is displayPeriod, 100 to 1000).
inline constexpr std::int32_t kModeCoolDown = 3;
inline constexpr std::int32_t kModeCorrection = 4;
inline constexpr std::int32_t kModeConnected = 5;
inline constexpr std::int32_t kModeRun = 99;

// The identifier of the window timer; there is only one.
inline constexpr UINT kWindowTimerId = 1;

// CorrectionTarget while no target tick is set for the current second.
inline constexpr std::int32_t kNoCorrectionTarget = 20000;

// PortState values.
inline constexpr std::int32_t kPortOpen = 0;    // received lines go to the modem dialogue
inline constexpr std::int32_t kPortToClose = 1; // the next new second closes it
inline constexpr std::int32_t kPortClosed = 2;

// RunDone values.
inline constexpr std::int32_t kRunNoResult = 0;
inline constexpr std::int32_t kRunClockSet = 1;
inline constexpr std::int32_t kRunResultHandled = 2;

// A TimeRecord that more than one thread reads and writes: always copied whole under its lock.
struct SharedTimeRecord {
    TimeRecord Load() const {
        std::lock_guard<std::mutex> hold(lock);
        return value;
    }
    void Store(const TimeRecord& record) {
        std::lock_guard<std::mutex> hold(lock);
        value = record;
    }

  private:
    mutable std::mutex lock;
    TimeRecord value{};
};

// The status word: written by the runs on any thread, read by the face and the caption.
struct StatusText {
    static constexpr std::size_t kSize = 24; // up to 23 characters and the NUL

    // Copies at most 23 characters of `text` (null counts as empty).
    void Set(const char* text);
    void Clear() { Set(""); }
    bool IsEmpty() const;
    // Copies the text into `out` (kSize bytes), always NUL-terminated.
    void CopyTo(char* out) const;

  private:
    mutable std::mutex lock;
    char text[kSize] = {};
};

struct EngineState {
    // ---- the timer ----
    // 3 cool-down, 4 correction, 5 connected, 99 run; any other value is the idle mode and
    // equals displayPeriod. It is also the window timer's period in ms.
    std::atomic<std::int32_t> TimerMode{200};
    std::atomic<HWND> TimerWindow{nullptr}; // window of the window timer in force
    std::atomic<UINT> TimerId{0};           // its identifier: 0 none, else always 1
    std::atomic<UINT> MMTimerId{0};         // the multimedia timer in force, 0 for none
    // Copy of settings.mmTimer taken when a run starts: whether modes 4 and 5 of this run use
    // the multimedia timer.
    std::atomic<std::int32_t> MMInUse{0};
    // Multimedia timer resolution in ms: the device's minimum period, at least 1 and at most
    // its maximum (set at start-up; the initial values are those of a 1 ms device).
    std::atomic<std::int32_t> MMResolution{1};
    std::atomic<std::int32_t> CorrectionPeriod{5};    // mode 4 period: 2 x MMResolution, >= 5
    std::atomic<std::int32_t> ConnectPeriod{10};      // mode 5 period: 4 x MMResolution, >= 10
    std::atomic<std::int32_t> MinTicksPerSecond{177}; // 888 / CorrectionPeriod: a steady rate
    // Held by SetTimerMode while it stops the old timer and while it arms the new one (never
    // while a message box is open): two threads switching at once leave one timer in force.
    std::mutex ModeLock;
    // Timers armed by SetTimerMode so far, under ModeLock: tells a switch that let the lock go
    // for the run-finished step whether another switch armed a timer meanwhile.
    std::uint32_t ModeSwitches = 0;

    // ---- clock samples ----
    // Local time sampled at each tick of the idle, run and connected modes.
    SharedTimeRecord NowSample;
    // Time sampled at each tick of the correction and cool-down modes, or decoded from a time
    // service; the clock is set from it.
    SharedTimeRecord ClockSample;

    // ---- tick counting ----
    std::atomic<std::uint16_t> LastSecond{0}; // seconds field of the sample of the last new second
    std::atomic<std::int32_t> TickCount{0};   // ticks since the last new second (mode 3: seconds)
    std::atomic<std::int32_t> TicksLastSecond{0}; // ticks counted in the last complete second
    std::atomic<std::uint16_t> LastMinute{61};    // minute of the last once-a-minute check
    std::atomic<std::int32_t> LastHour{25};       // hour of the last new second
    // A full repaint at the next new second (a new day; after a synchronization).
    std::atomic<std::int32_t> RedrawAll{1};

    // ---- display ----
    StatusText OverrideText;                       // status word shown instead of the time
    std::atomic<std::int32_t> CaptionShowsTime{0}; // the caption carries the time (minimised)
    // The display texts. Real dates fit the sizes the face was designed for (TimeText 9
    // characters, DateText 15, CaptionText 31); the room beyond keeps any 16-bit field whole.
    char TimeText[20] = {};     // "%u:%02u:%02u " of the latest new second (window thread)
    char PrevTimeText[20] = {}; // the previous TimeText (window thread)
    char DateText[20] = {};     // date of the minimised caption
    char CaptionText[40] = {};  // TimeText followed by DateText
    // Day names in slots of four, by day of week. Style 1 cuts a name to two letters in place,
    // and the cut stays (the face reads the same table).
    char DayNameTable[7][4] = {"SUN", "MON", "TUE", "WED", "THU", "FRI", "SAT"};
    // The part of the face repainted each second: top, right and bottom come from the face's
    // layout, left is computed at each new second.
    Rect DirtyRect{0, 0, 0, 0};
    std::int32_t TextLeft = 0;  // x of the first character of the time (face layout)
    std::int32_t CharWidth = 0; // step between the time's characters (face layout)

    // ---- schedule ----
    std::atomic<std::int32_t> ScheduledHour{24};   // hour of the next automatic run, 24 = any
    std::atomic<std::int32_t> ScheduledMinute{60}; // its minute, 60 = any
    // The run in hand was started by an any-hour schedule (start-up, resume from suspend).
    std::atomic<std::int32_t> AnyTimeRun{1};

    // ---- run control ----
    // New seconds counted in the waiting phase; 0 once a synchronization has set the clock.
    std::atomic<std::int32_t> WaitCounter{1};
    // Least TicksLastSecond for a new second to count in the waiting phase (10000 once the
    // attempt has begun, 1000 while the configuration dialog is open).
    std::atomic<std::int32_t> WaitThreshold{8};
    // New seconds to wait before an attempt; 0 marks a run started by the user.
    std::atomic<std::int32_t> RetryWait{0};
    // 0 waiting; 1 to 16 seconds of modem initialisation; 100 once the modem answered the reset.
    std::atomic<std::int32_t> DialStep{0};
    std::atomic<std::int32_t> FailCount{0}; // counted failures of automatic attempts
    // Calls of this automatic run that connected and failed. Each is also a counted failure,
    // and the modem's answer to the reset sets FailCount back to this, not to 0: an answering
    // modem forgives its own silences, never a call that cost money.
    std::atomic<std::int32_t> FailedCalls{0};
    std::atomic<std::int32_t> SkippedSeconds{0}; // new seconds more than one second apart
    std::atomic<std::int32_t> LoadDelayCount{0}; // starts postponed for load
    std::atomic<std::int32_t> SyncRequested{0};  // 1 this run synchronizes, 0 it only corrects
    // 0 no result, 1 the clock was set, 2 the run-finished step has handled the result.
    std::atomic<std::int32_t> RunDone{0};
    // 1 from the start of a run until it ends: the two run commands are grayed meanwhile.
    std::atomic<std::int32_t> Busy{0};
    // 0 open for a run, 1 to be closed at the next new second, 2 closed.
    std::atomic<std::int32_t> PortState{2};
    std::atomic<std::int32_t> ConnectSecond{60};       // second of the minute the watchdog looks at
    std::atomic<std::int32_t> WatchdogArmed{0};        // the watchdog saw ConnectSecond once
    std::atomic<std::int32_t> TdkCountdown{0};         // new seconds until "TELJJY" is sent; 0 off
    std::atomic<std::int32_t> ConnectTicks{0};         // ticks of the connected mode
    std::atomic<std::int32_t> ConnectTicksAtSecond{0}; // ConnectTicks at the last new second
    // Local time minus UTC in seconds, whole minutes, taken when the waiting phase ends.
    std::atomic<std::int32_t> TzOffset{0};

    // ---- correction ----
    // The tick of the current second at which the correction is applied; 20000 = none yet.
    std::atomic<std::int32_t> CorrectionTarget{kNoCorrectionTarget};

    // ---- the external time-setting program ----
    // 0 not started, 1 "S" being started, 2 "S" started (the next finished run calls "G"),
    // 3 "G" called. Never reset while the program runs.
    std::atomic<std::int32_t> TimeSetterStage{0};

    // ---- the end ----
    // Set (on the window thread) when the end-of-program work begins, before it stops the
    // timers and the port: from then on no timer is armed, no port is opened and no result box
    // is shown, so nothing can set the clock after the last save. Never cleared.
    std::atomic<std::int32_t> Ending{0};
};

extern EngineState Engine;

// Puts every field of Engine back to its initial value (a fresh program; used by tests).
void ResetEngineState();

// ---- switching modes ----
// Takes Engine.ModeLock. A thread that finds it held waits in steps of Sleep(1): on the window
// thread the platform's Sleep goes on serving what other threads ask of the window (message
// boxes, timer changes), so a holder that waits for the window thread meanwhile does not
// deadlock with it.
std::unique_lock<std::mutex> TakeModeLock();

// Switches the engine's timer to `kind` (3, 4, 5, 99 or a display period). Returns 1 on success
// or when `kind` is already the mode, 0 when the new timer cannot be made (code 8 is posted).
// The first switch after a run obtained its result shows it and writes history and log.
std::int32_t SetTimerMode(HWND window, std::int32_t kind);

// Command 267: SetTimerMode(window, lParam). The multimedia timer procedures post it so that
// the mode changes on the window thread.
void OnSetTimerModeCommand(HWND window, LPARAM kind);

// WM_TIMER of the window timer: the tick handler of the current TimerMode. In modes 3, 4 and 5
// it does nothing while MMInUse is 1, because the multimedia timer runs the handler then. A
// tick that arrives while a handler runs on the same thread (through a wait inside it) is
// dropped: no handler runs inside itself.
void OnWindowTimer(HWND window);

// The multimedia timer procedures armed by SetTimerMode for modes 4 (and 3) and 5. The user
// value is the window; they call the handlers of the current mode.
void CorrectionTimerProc(UINT timerId, UINT message, DWORD_PTR user, DWORD_PTR, DWORD_PTR);
void ConnectedTimerProc(UINT timerId, UINT message, DWORD_PTR user, DWORD_PTR, DWORD_PTR);

// ---- the idle mode ----
void IdleTick(HWND window);
// The once-a-second display step of the idle and run ticks: time text, repaint, caption.
void RefreshDisplay(HWND window);
// Sets ScheduledHour/ScheduledMinute to the next adjustTime slot after `sample` and returns 1,
// or returns 0 when there is no valid adjustTime or no slot follows.
std::int32_t NextScheduledSlot(const TimeRecord& sample);

// ---- the run handlers ----
// The tick handlers of the run, connected, correction and cool-down modes, written with the
// synchronization and correction runs. OnWindowTimer and the multimedia timer procedures reach
// them only through the pointers below, which stay null ("no handler yet": the tick does
// nothing) until that code assigns them at start-up.
//
// A handler is entered from the window timer only while MMInUse is 0 (modes 3, 4, 5), and from
// the multimedia timer only while MMInUse is 1; so the connected tick knows which variant it
// is by MMInUse. The handlers themselves must not test MMInUse to return early.
void RunTick(HWND window);
void ConnectedTick(HWND window);
void CorrectionTick(HWND window);
void CoolDownTick(HWND window);

using TickHandler = void (*)(HWND window);
extern std::atomic<TickHandler> RunTickHandler;        // mode 99
extern std::atomic<TickHandler> ConnectedTickHandler;  // mode 5
extern std::atomic<TickHandler> CorrectionTickHandler; // mode 4
extern std::atomic<TickHandler> CoolDownTickHandler;   // mode 3

// The external time-setting program: `finish` 0 runs "S", 1 runs "G"; nonzero when it could be
// started. Its code assigns the pointer; while it is null the run-finished step calls nothing.
using TimeSetterRunner = std::int32_t (*)(std::int32_t finish);
extern std::atomic<TimeSetterRunner> RunTimeSetterHandler;
