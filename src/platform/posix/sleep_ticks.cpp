// Sleeping and the millisecond tick count of the real platform layer.
#include <atomic>
#include <cerrno>
#include <ctime>
#include <sched.h>

#include "platform/posix/window_thread_wait.h"
#include "platform/window.h"

namespace {

// Null until the window layer registers one; atomic so a registration made on another thread is
// seen by every later Sleep.
std::atomic<WindowThreadSleep> Sleeper{nullptr};
std::atomic<WindowThreadWait> Waiter{nullptr};

// Suspends the calling thread for `ms` milliseconds, also across signals.
void SuspendFor(DWORD ms) {
    // A zero wait only gives up the processor.
    if (ms == 0) {
        sched_yield();
        return;
    }
    timespec until{};
    // An absolute monotonic deadline: a sleep restarted after a signal ends at the same moment
    // instead of sleeping the whole time again.
    clock_gettime(CLOCK_MONOTONIC, &until);
    until.tv_sec += static_cast<time_t>(ms / 1000);
    until.tv_nsec += static_cast<long>(ms % 1000) * 1000000L;
    // Carry into seconds: 0.9 s of nanoseconds plus 250 ms gives 1.15 s, so the seconds rise by
    // one and 0.15 s stay.
    if (until.tv_nsec >= 1000000000L) {
        until.tv_sec += 1;
        until.tv_nsec -= 1000000000L;
    }
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) {
    }
}

} // namespace

void SetWindowThreadSleep(WindowThreadSleep sleeper) {
    Sleeper.store(sleeper);
}

void SetWindowThreadWait(WindowThreadWait wait) {
    Waiter.store(wait);
}

bool WaitServingWindowThread(const std::function<bool()>& done, DWORD timeoutMs) {
    WindowThreadWait wait = Waiter.load();
    return wait != nullptr && wait(done, timeoutMs);
}

void Sleep(DWORD ms) {
    WindowThreadSleep sleeper = Sleeper.load();
    // A sleeper that declines (false) leaves the plain suspension to do the waiting.
    if (sleeper != nullptr && sleeper(ms)) return;
    SuspendFor(ms);
}

DWORD GetTickCount() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    unsigned long long ms = static_cast<unsigned long long>(now.tv_sec) * 1000ULL +
                            static_cast<unsigned long long>(now.tv_nsec / 1000000L);
    return static_cast<DWORD>(ms); // wraps at 2^32 like the original
}
