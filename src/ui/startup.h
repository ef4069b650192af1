// Start-up and shutdown of the main window: what WM_CREATE does (files, settings, the
// connection record, placement, the refusals, the engine's timer), and the end-of-program work
// that runs exactly once whether the window closes, the session ends, or both.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/main_window.h"
#include "platform/types.h"

inline constexpr const char* kMarkerName = "This is a NUV atom";

// The program's exit status after a start that failed or was refused (a second copy, no right
// to set the clock, the first use left unfinished, a data directory whose name is too long).
inline constexpr int kStartFailedStatus = 2;

struct StartupGlobals {
    // Set when the end-of-program work begins: it runs at most once per process. Read and set
    // on the window thread; atomic because the session's end arrives from a signal's hand-off.
    std::atomic<std::int32_t> ShutdownDone{0};
    // The status the program exits with: 0, or kStartFailedStatus once FailStart was called.
    std::atomic<int> ExitStatus{0};
};
extern StartupGlobals Startup;

// A start that cannot go on: `reason` as one line on stderr ("quorvane: <reason>") and the
// failed start's exit status. The box, when there is one, is the caller's. FailStart leaves the
// ending to the caller (a window creation that fails, a close already asked for); RefuseStart
// also asks the message loop to end.
void FailStart(const char* reason);
void RefuseStart(const char* reason);

struct TIMECAPS;
// The multimedia timer's figures from the device's caps: MMResolution = the minimum period (at
// least 1, at most the maximum), CorrectionPeriod = 2x (at least 5), ConnectPeriod = 4x (at
// least 10), MinTicksPerSecond = 888 / CorrectionPeriod.
void SetMultimediaTimerFigures(const TIMECAPS& caps);

// WM_CREATE: -1 when the connection record or its events cannot be made, else 1 (also when
// the start was refused: a quit request is then pending).
LRESULT OnCreate(HWND window);
// WM_DESTROY: the end-of-program work when not done yet, then "Can't Create a file." when its
// save failed; posts the quit request with Startup.ExitStatus. 0.
LRESULT OnDestroy(HWND window);
// WM_QUERYENDSESSION, the real end of the session (a signal, the session manager's end, the
// display gone): the end-of-program work when not done yet, without a box. Always 1.
LRESULT OnQueryEndSession(HWND window);
// Marks the end (Engine.Ending) and stops what can set the clock: the window timer, the
// multimedia timer (waiting for its procedure) and the port (waiting for the reader).
void StopRunsForEnd(HWND window);
// Stops the runs, saves the settings, writes history and log, releases everything. Returns
// what SaveHistoryAndLog returned; a failure is also said on stderr.
int ShutdownWork(HWND window);
// Gives up the marker, closes the port, frees the record, stops the timers. 1.
int ReleaseResources(HWND window);
