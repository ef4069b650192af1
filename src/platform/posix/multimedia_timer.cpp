// The multimedia timer of the real platform layer: each timeSetEvent runs a thread of its own
// that sleeps to absolute deadlines on the monotonic clock and calls the timer procedure at
// each one; ticks a delay held back follow at once, so the beat keeps its deadlines (up to a
// second behind). timeKillEvent stops the thread and waits until its procedure has returned.
// Like the system timer thread it stands in for, the thread asks for the lowest real-time
// priority where that is allowed, so that a busy machine delays its ticks as little as possible.
#include <atomic>
#include <cerrno>
#include <ctime>
#include <map>
#include <memory>
#include <mutex>
#include <pthread.h>
#include <sched.h>
#include <system_error>
#include <thread>

#include <unistd.h>

#include "platform/posix/realtime_priority.h"
#include "platform/serial.h"
#include "platform/window.h"

namespace {

constexpr UINT kLongestPeriod = 1000000; // ms, what timeGetDevCaps reports
constexpr long kNanosecondsPerSecond = 1000000000L;
constexpr long kLongestSleepNs = 50L * 1000000L;      // a kill never waits longer than this
constexpr long long kLongestCatchUpNs = 1000000000LL; // behind by more: start the beat afresh

struct TimerEvent {
    UINT id = 0;
    UINT delay = 0;
    LPTIMECALLBACK procedure = nullptr;
    DWORD_PTR user = 0;
    UINT event = TIME_PERIODIC;
    std::atomic<bool> stop{false};
    std::thread thread;
};

// The timers in force. Its destructor, at program exit, stops every timer still running.
struct TimerRegistry {
    std::mutex lock;
    std::map<UINT, std::shared_ptr<TimerEvent>> timers;
    UINT nextId = 1;

    ~TimerRegistry() {
        std::map<UINT, std::shared_ptr<TimerEvent>> left;
        {
            std::lock_guard<std::mutex> hold(lock);
            left.swap(timers);
        }
        for (auto& [id, timer] : left) {
            timer->stop = true;
            if (timer->thread.joinable()) timer->thread.join();
        }
    }
};

TimerRegistry Registry;

timespec Now() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now;
}

// Moves `at` by `ns`, which may be negative.
void AddNs(timespec& at, long long ns) {
    long long total = static_cast<long long>(at.tv_nsec) + ns;
    long long seconds = total / kNanosecondsPerSecond;
    total %= kNanosecondsPerSecond;
    if (total < 0) {
        total += kNanosecondsPerSecond;
        seconds -= 1;
    }
    at.tv_sec += static_cast<time_t>(seconds);
    at.tv_nsec = static_cast<long>(total);
}

bool Before(const timespec& a, const timespec& b) {
    return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec < b.tv_nsec);
}

// Sleeps until `deadline`; returns false when the timer was stopped meanwhile.
bool SleepUntil(const TimerEvent& timer, const timespec& deadline) {
    for (;;) {
        if (timer.stop) return false;
        timespec now = Now();
        if (!Before(now, deadline)) return true;
        timespec slice = now;
        AddNs(slice, kLongestSleepNs);
        const timespec& until = Before(deadline, slice) ? deadline : slice;
        int result;
        do {
            result = clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr);
        } while (result == EINTR);
    }
}

// The lowest real-time priority for the calling timer thread, by the first way the system
// allows (see SetThreadPriority). A program started from a timer procedure runs at normal
// priority again.
void RaiseTimerPriority() {
    RaiseToRealtime(gettid(), PRIORITY_REPORT_TIMER);
}

void RunTimer(std::shared_ptr<TimerEvent> timer) {
    RaiseTimerPriority();
    const long long period = static_cast<long long>(timer->delay) * 1000000LL;
    timespec next = Now();
    AddNs(next, period);
    for (;;) {
        if (!SleepUntil(*timer, next)) return;
        timer->procedure(timer->id, 0, timer->user, 0, 0);
        if (timer->event != TIME_PERIODIC) break;
        // The beat stays on its deadlines: ticks a delay held back follow at once, so the n-th
        // tick after any tick still comes n periods after it, as the correction's tick count
        // assumes. Only a stall of more than a second (a suspended machine) starts it afresh.
        AddNs(next, period);
        timespec limit = Now();
        AddNs(limit, -kLongestCatchUpNs);
        if (Before(next, limit)) next = Now();
    }
    // A one-shot timer ends by itself: it leaves the registry unless a kill took it already.
    std::lock_guard<std::mutex> hold(Registry.lock);
    auto found = Registry.timers.find(timer->id);
    if (found != Registry.timers.end() && found->second == timer) {
        Registry.timers.erase(found);
        timer->thread.detach();
    }
}

} // namespace

MMRESULT timeGetDevCaps(TIMECAPS* caps, UINT size) {
    if (caps == nullptr || size < sizeof(TIMECAPS)) return TIMERR_NOCANDO;
    caps->wPeriodMin = 1;
    caps->wPeriodMax = kLongestPeriod;
    return TIMERR_NOERROR;
}

// The monotonic clock already has the resolution asked for: nothing to request.
MMRESULT timeBeginPeriod(UINT periodMs) {
    return periodMs >= 1 && periodMs <= kLongestPeriod ? TIMERR_NOERROR : TIMERR_NOCANDO;
}

MMRESULT timeEndPeriod(UINT periodMs) {
    return periodMs >= 1 && periodMs <= kLongestPeriod ? TIMERR_NOERROR : TIMERR_NOCANDO;
}

MMRESULT timeSetEvent(UINT delayMs, UINT resolutionMs, LPTIMECALLBACK procedure, DWORD_PTR user,
                      UINT event) {
    (void)resolutionMs; // every deadline is kept as exactly as the system allows
    if (procedure == nullptr || delayMs < 1 || delayMs > kLongestPeriod) return 0;
    auto timer = std::make_shared<TimerEvent>();
    timer->delay = delayMs;
    timer->procedure = procedure;
    timer->user = user;
    timer->event = event == TIME_PERIODIC ? TIME_PERIODIC : TIME_ONESHOT;
    std::lock_guard<std::mutex> hold(Registry.lock);
    UINT id = Registry.nextId++;
    if (Registry.nextId == 0) Registry.nextId = 1;
    timer->id = id;
    try {
        // Started under the lock, so a one-shot timer finds itself registered when it ends.
        timer->thread = std::thread(RunTimer, timer);
    } catch (const std::system_error&) {
        return 0;
    }
    Registry.timers[id] = timer;
    return id;
}

MMRESULT timeKillEvent(UINT timerId) {
    std::shared_ptr<TimerEvent> timer;
    {
        std::lock_guard<std::mutex> hold(Registry.lock);
        auto found = Registry.timers.find(timerId);
        if (found == Registry.timers.end()) return TIMERR_NOCANDO;
        timer = found->second;
        Registry.timers.erase(found);
    }
    timer->stop = true;
    if (timer->thread.get_id() == std::this_thread::get_id()) {
        timer->thread.detach(); // killed from its own procedure: it ends when that returns
    } else if (timer->thread.joinable()) {
        timer->thread.join();
    }
    return TIMERR_NOERROR;
}
