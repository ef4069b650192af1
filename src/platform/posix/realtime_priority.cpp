// The ways to real-time priority, tried in order for one thread: SCHED_FIFO directly, else the
// best nice the process may take, then RealtimeKit on the system bus from a helper thread. What
// the thread ends up with is read back from the kernel and kept per kind of thread; it is
// written once to standard error whenever it differs from what was last written for that kind.
#include "platform/posix/realtime_priority.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <sched.h>
#include <sys/resource.h>
#include <system_error>
#include <thread>

#include "platform/posix/rtkit_client.h"
#include "platform/serial.h"

namespace {

constexpr int kKinds = 2;
constexpr int kRtkitTimeoutMs = 1000;        // the longest RealtimeKit may take to answer
constexpr rlim_t kRealtimeBudgetUs = 200000; // CPU time a real-time thread may use unblocked

// What each kind of thread got; the lock guards every field.
struct PriorityReports {
    std::mutex lock;
    std::string text[kKinds];            // the report of the last thread of each kind
    bool settled[kKinds] = {true, true}; // false while RealtimeKit is being asked
    unsigned long asks[kKinds] = {0, 0}; // raises so far: an older ask's late answer is dropped
    std::string written[kKinds];         // what was last written to standard error
};

PriorityReports Reports;

const char* KindName(int kind) {
    return kind == PRIORITY_REPORT_TIMER ? "the multimedia timer" : "the serial reader";
}

// The thread's policy and priority as the kernel has them, with how they came.
std::string Describe(pid_t tid, const std::string& how) {
    int policy = sched_getscheduler(tid);
    if (policy < 0) return "ended (" + how + ")";
    policy &= ~SCHED_RESET_ON_FORK;
    sched_param parameters{};
    sched_getparam(tid, &parameters);
    char text[96];
    if (policy == SCHED_FIFO || policy == SCHED_RR) {
        std::snprintf(text, sizeof text, "%s %d", policy == SCHED_FIFO ? "SCHED_FIFO" : "SCHED_RR",
                      parameters.sched_priority);
    } else {
        errno = 0;
        int nice = getpriority(PRIO_PROCESS, static_cast<id_t>(tid));
        std::snprintf(text, sizeof text, "SCHED_OTHER nice %d", errno == 0 ? nice : 0);
    }
    return std::string(text) + " (" + how + ")";
}

void Record(int kind, unsigned long ask, const std::string& text, bool settled) {
    std::lock_guard<std::mutex> hold(Reports.lock);
    if (Reports.asks[kind] != ask) return;
    Reports.text[kind] = text;
    Reports.settled[kind] = settled;
    if (settled && Reports.written[kind] != text) {
        Reports.written[kind] = text;
        std::fprintf(stderr, "quorvane: %s runs %s\n", KindName(kind), text.c_str());
    }
}

// The lowest nice RLIMIT_NICE lets this process take, when it is below the thread's own.
void TakeBestNice(pid_t tid) {
    rlimit limit{};
    if (getrlimit(RLIMIT_NICE, &limit) != 0 || limit.rlim_cur == 0) return;
    int lowest = limit.rlim_cur >= 40 || limit.rlim_cur == RLIM_INFINITY
                     ? -20
                     : 20 - static_cast<int>(limit.rlim_cur);
    errno = 0;
    int current = getpriority(PRIO_PROCESS, static_cast<id_t>(tid));
    if (errno == 0 && lowest < current) setpriority(PRIO_PROCESS, static_cast<id_t>(tid), lowest);
}

// RealtimeKit hands out real-time priority only to a process whose hard RLIMIT_RTTIME is at
// most its budget: a thread that runs that long without blocking is stopped, so a runaway
// cannot hold the machine. The readers and timers here block after every event.
bool BoundRealtimeBudget() {
    rlimit limit{};
    if (getrlimit(RLIMIT_RTTIME, &limit) != 0) return false;
    if (limit.rlim_max != RLIM_INFINITY && limit.rlim_max <= kRealtimeBudgetUs) return true;
    limit.rlim_cur = kRealtimeBudgetUs;
    limit.rlim_max = kRealtimeBudgetUs;
    return setrlimit(RLIMIT_RTTIME, &limit) == 0;
}

} // namespace

bool RaiseToRealtime(pid_t tid, int kind) {
    if (kind < 0 || kind >= kKinds) kind = PRIORITY_REPORT_SERIAL_READER;
    unsigned long ask = 0;
    {
        std::lock_guard<std::mutex> hold(Reports.lock);
        ask = ++Reports.asks[kind];
    }
    sched_param parameters{};
    parameters.sched_priority = sched_get_priority_min(SCHED_FIFO);
    // A program the thread starts (ZIZODI after a set) runs at normal priority again.
    if (sched_setscheduler(tid, SCHED_FIFO | SCHED_RESET_ON_FORK, &parameters) == 0) {
        Record(kind, ask, Describe(tid, "direct"), true);
        return true;
    }
    std::string refused = std::string("refused: ") + (errno == EPERM ? "EPERM" : strerror(errno));
    TakeBestNice(tid);
    if (!BoundRealtimeBudget()) {
        Record(kind, ask, Describe(tid, refused + "; rtkit: RLIMIT_RTTIME not settable"), true);
        return false;
    }
    Record(kind, ask, Describe(tid, refused + "; rtkit: asking"), false);
    std::string address = rtkit::SystemBusAddress();
    std::uint32_t priority = static_cast<std::uint32_t>(parameters.sched_priority);
    try {
        std::thread([tid, kind, ask, address, priority, refused] {
            std::string why = rtkit::MakeThreadRealtime(address, static_cast<std::uint64_t>(tid),
                                                        priority, kRtkitTimeoutMs);
            Record(kind, ask, Describe(tid, why.empty() ? "rtkit" : refused + "; rtkit: " + why),
                   true);
        }).detach();
    } catch (const std::system_error&) {
        Record(kind, ask, Describe(tid, refused + "; rtkit: no thread to ask from"), true);
    }
    return false;
}

std::string PriorityReport(int kind, bool* settled) {
    if (kind < 0 || kind >= kKinds) kind = PRIORITY_REPORT_SERIAL_READER;
    std::lock_guard<std::mutex> hold(Reports.lock);
    if (settled != nullptr) *settled = Reports.settled[kind];
    return Reports.text[kind];
}

BOOL GetPriorityReport(int kind, char* text, DWORD size) {
    bool settled = true;
    std::string report = PriorityReport(kind, &settled);
    if (text != nullptr && size > 0) std::snprintf(text, size, "%s", report.c_str());
    return settled ? kTrue : kFalse;
}
