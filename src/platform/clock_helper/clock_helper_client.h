// The program's side of the clock helper: starts quorvane-clock (posix_spawn, argv only, an
// empty environment, no descriptor but its end of a socket pair on 3 and /dev/null on 0-2) and
// sends it the clock layer's privileged calls. One request at a time; an answer that does not
// come within a few seconds ends that helper (it is killed and reaped) and a later request
// starts a new one. The helper ends when its socket closes, that is when the program ends.
#pragma once

#include <cstdint>
#include <string>

// Which clock the helper serves.
struct ClockHelperChoice {
    bool virtualClock = false; // the virtual clock (the program's memory file of its offset)
    bool virtualRight = true;  // virtual: whether the helper says it holds the right
    int virtualOffsetFd = -1;  // virtual: the sealed memory file of the offset, handed over
};

// The helper file a program at `programDirectory` (with its '/') uses: the installed one in
// <prefix>/libexec/quorvane/ beside <prefix>/bin/, else the one beside the program (a build
// tree). "" when there is none.
std::string FindClockHelper(const std::string& programDirectory);

// Starts the helper `path` for `choice`; false with a sentence in *error. Called once at
// start-up; a second call replaces the helper.
bool StartClockHelper(const std::string& path, const ClockHelperChoice& choice,
                      std::string* error);
// Whether a helper was started (and not given up).
bool ClockHelperStarted();

// The requests. Each returns 0 when done, else an errno value (ETIMEDOUT: no answer in time,
// EPIPE: no helper, or it ended).
int ClockHelperHoldsRight();
int ClockHelperSetByOffset(std::int64_t offsetNs, bool alsoWriteBatteryClock,
                           std::int64_t* appliedMonotonicNs);
int ClockHelperWriteBatteryClock(bool atNextSecond);

// Ends the helper: closes the socket and reaps it. For the end of the program and the tests.
void StopClockHelper();
