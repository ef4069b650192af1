// The boxes a run shows outside the error codes: a host log that cannot be created, a write to
// the port that fails, a reader without its event, a missing ZIZODI, and the question about a
// high CPU load. They come from inside a run's steps, on the window, timer and reader threads,
// so none of them holds the thread that shows it: the box stays on screen while the run goes
// on with the answer a box left alone gives (OK). While a notice's box is open the same notice
// is not shown again, so a run that meets the same failure every second, or every retry, adds
// no second box.
#pragma once

#include <atomic>

#include "platform/types.h"

enum class RunNotice : int {
    HostLogNotCreated = 0, // "Can't Create 'ZODAZUZI.LOG'.", caption "Quorvane"
    PortWriteFailed,       // "Can't write a COM port.", caption "Quorvane"
    ReaderEventFailed,     // "Failed to create event for thread!", caption "NUV Error!", unowned
    TimeSetterMissing,     // "Can't find ZIZODI.EXE. ...", caption "Quorvane"
    LoadTooHigh,           // the load question, OK and Cancel, caption "NUV Warning!"
    Count
};

struct RunNoticeStates {
    // Per notice, true while its box is open (set when it is shown, cleared by its end).
    std::atomic<bool> Open[static_cast<int>(RunNotice::Count)] = {};
};

extern RunNoticeStates RunNotices;

// Shows the box of `notice`, owned by `owner` (ignored for an unowned notice), without waiting
// for it, and returns IDOK, the answer of a box left alone. Returns 0 and shows nothing while
// the notice's box is still open, or when no box could be shown.
int ShowRunNotice(HWND owner, RunNotice notice);
