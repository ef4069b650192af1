// The clock helper's loop: one request in, one answer out, on the socket the program handed it,
// until the program closes its end. What a request does is the backend's: the machine's clock
// or the virtual one, chosen once at start-up.
#pragma once

#include <cstdint>

// What the helper does for each request; every function returns 0 or an errno value.
struct ClockBackend {
    // Whether the right to set this clock is held (0) or not (EPERM).
    int (*holdsRight)();
    // Adds `offsetNs` to the clock; the CLOCK_MONOTONIC instant of the step in
    // *appliedMonotonicNs. A battery clock asked for too is written by the loop, after the
    // answer, with writeBatteryClock.
    int (*setByOffset)(std::int64_t offsetNs, std::int64_t* appliedMonotonicNs);
    // Writes the battery clock from the clock, at once or at the start of the next second.
    int (*writeBatteryClock)(bool atNextSecond);
    // Takes the descriptor `fd` (the virtual clock's memory file) and closes it whatever the
    // outcome.
    int (*attachVirtual)(int fd);
};

// Serves the requests arriving on `socketFd` (a SOCK_SEQPACKET socket) with `backend` until the
// peer closes its end: 0 then, else the errno value of a failed receive. The backends raise
// CAP_SYS_TIME around their one call on the clock alone.
int ServeClockRequests(int socketFd, const ClockBackend& backend);
