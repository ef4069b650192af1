// The program's side of the clock helper: starts quorvane-clock (posix_spawn, argv only, an
// empty environment, no descriptor but its end of a socket pair on 3 and /dev/null on 0-2) and
// sends it the clock layer's privileged calls. One request at a time; an answer that does not
// come within a few seconds ends that helper (it is killed and reaped) and a later request
// starts a new one. The helper ends when its socket closes, that is when the program ends.
#pragma once

#include <cstdint>
#include <string>

#include "platform/types.h"

// Which clock the helper serves.
struct ClockHelperChoice {
    bool virtualClock = false; // the virtual clock (the program's memory file of its offset)
    bool virtualRight = true;  // virtual: whether the helper says it holds the right
    int virtualOffsetFd = -1;  // virtual: the sealed memory file of the offset, handed over
};

// Starts the helper `path` for `choice`; false with a sentence in *error. Called once at
// start-up; a second call replaces the helper.
bool StartClockHelper(const std::string& path, const ClockHelperChoice& choice, std::string* error);
// Whether the clock is set through a helper: one was started (it may have been ended since, and
// the next request starts another).
bool ClockHelperStarted();
// The running helper's process id, -1 without one. For the tests.
int ClockHelperProcess();

// The requests. Each returns 0 when done, else an errno value (ETIMEDOUT: no answer in time,
// EPIPE: no helper, or it ended).
int ClockHelperHoldsRight();
int ClockHelperSetByOffset(std::int64_t offsetNs, bool alsoWriteBatteryClock,
                           std::int64_t* appliedMonotonicNs);
int ClockHelperWriteBatteryClock(bool atNextSecond);

// The last error of a clock call for a request's errno value: EINVAL an impossible set,
// ETIMEDOUT no answer in time (the helper was ended; whether a step it was taking landed is not
// known), anything else (EPERM, EPIPE, EIO) the right not to be had.
DWORD ClockHelperError(int error);

// Ends the helper: closes the socket and reaps it. For the end of the program and the tests.
void StopClockHelper();
