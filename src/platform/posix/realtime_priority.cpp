// The ways to real-time priority, tried in order for one thread: SCHED_FIFO directly, else the
// best nice the process may take, then RealtimeKit on the system bus from a helper thread. What
// the thread ends up with is read back from the kernel and kept per kind of thread; it is
// written to standard error ("quorvane scheduling: ...", apart from the program's own
// "quorvane: " messages) whenever it differs from what was last written for that kind.
// A real-time thread that runs RLIMIT_RTTIME's soft limit without blocking (a peer flooding
// the port keeps poll() returning at once) is dropped to SCHED_OTHER by the SIGXCPU handler,
// well before the hard limit would have the kernel kill the program.
#include "platform/posix/realtime_priority.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <system_error>
#include <thread>
#include <unistd.h>

#include "platform/posix/rtkit_client.h"
#include "platform/serial.h"

namespace {

constexpr int kKinds = 2;
constexpr int kRtkitTimeoutMs = 1000;        // the longest RealtimeKit may take to answer
constexpr rlim_t kRealtimeBudgetUs = 200000; // CPU time a real-time thread may use unblocked
constexpr rlim_t kRealtimeSoftUs = 150000;   // ... before SIGXCPU drops it to SCHED_OTHER

// What each kind of thread got; the lock guards every field. Allocated once and never
// destroyed: a RealtimeKit answer may still come in on its own thread while the program exits.
struct PriorityReports {
    std::mutex lock;
    std::string text[kKinds];            // the report of the last thread of each kind
    std::string how[kKinds];             // how that thread came by its scheduling
    bool settled[kKinds] = {true, true}; // false while RealtimeKit is being asked
    unsigned long asks[kKinds] = {0, 0}; // raises so far: an older ask's late answer is dropped
    std::string written[kKinds];         // what was last written to standard error
};

PriorityReports& Reports = *new PriorityReports;

// The threads the SIGXCPU handler drops from real-time (lock-free: read in the handler).
struct RealtimeThreads {
    std::atomic<pid_t> tid[kKinds] = {0, 0};            // the last thread of each kind raised
    std::atomic<bool> demoted[kKinds] = {false, false}; // dropped since it was raised
    std::atomic<rlim_t> softUs{0}; // the soft RLIMIT_RTTIME set, put back after each SIGXCPU
};

RealtimeThreads Realtime;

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

void Record(int kind, unsigned long ask, pid_t tid, const std::string& how, bool settled) {
    const std::string text = Describe(tid, how);
    std::lock_guard<std::mutex> hold(Reports.lock);
    if (Reports.asks[kind] != ask) return;
    Reports.text[kind] = text;
    Reports.how[kind] = how;
    Reports.settled[kind] = settled;
    if (settled && Reports.written[kind] != text) {
        Reports.written[kind] = text;
        std::fprintf(stderr, "quorvane scheduling: %s runs %s\n", KindName(kind), text.c_str());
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

// Writes `text` to standard error from a signal handler.
void WriteFromHandler(const char* text) {
    ssize_t ignored = write(STDERR_FILENO, text, std::strlen(text));
    (void)ignored;
}

// SIGXCPU: a real-time thread ran the soft RLIMIT_RTTIME without blocking. Every thread raised
// here goes back to SCHED_OTHER (which one ran on is not told), the program goes on, and the
// soft limit the kernel moved a second on is put back. Only system calls: async-signal-safe.
void OnRealtimeBudgetSpent(int) {
    const int savedErrno = errno;
    for (int kind = 0; kind < kKinds; ++kind) {
        const pid_t tid = Realtime.tid[kind].load();
        if (tid <= 0) continue;
        const int policy = sched_getscheduler(tid);
        if (policy < 0 || ((policy & ~SCHED_RESET_ON_FORK) != SCHED_FIFO &&
                           (policy & ~SCHED_RESET_ON_FORK) != SCHED_RR))
            continue;
        sched_param normal{};
        if (sched_setscheduler(tid, SCHED_OTHER, &normal) != 0) continue;
        Realtime.demoted[kind].store(true);
        WriteFromHandler(kind == PRIORITY_REPORT_TIMER
                             ? "quorvane scheduling: the multimedia timer ran its real-time "
                               "budget out and now runs SCHED_OTHER\n"
                             : "quorvane scheduling: the serial reader ran its real-time "
                               "budget out and now runs SCHED_OTHER\n");
    }
    const rlim_t soft = Realtime.softUs.load();
    rlimit limit{};
    if (soft != 0 && getrlimit(RLIMIT_RTTIME, &limit) == 0 && limit.rlim_max != RLIM_INFINITY &&
        soft < limit.rlim_max) {
        limit.rlim_cur = soft;
        setrlimit(RLIMIT_RTTIME, &limit);
    }
    errno = savedErrno;
}

// With a hard RLIMIT_RTTIME (the program's own, or one its service unit set) the soft limit
// stays a quarter below it, so SIGXCPU comes before the kernel's SIGKILL; the handler for it
// is put in place once.
void KeepSoftBelowHard() {
    static std::once_flag installed;
    std::call_once(installed, [] {
        struct sigaction action {};
        action.sa_handler = OnRealtimeBudgetSpent;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        sigaction(SIGXCPU, &action, nullptr);
    });
    rlimit limit{};
    if (getrlimit(RLIMIT_RTTIME, &limit) != 0 || limit.rlim_max == RLIM_INFINITY) return;
    const rlim_t soft = limit.rlim_max - limit.rlim_max / 4;
    if (limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur > soft) {
        limit.rlim_cur = soft;
        if (setrlimit(RLIMIT_RTTIME, &limit) != 0) return;
    }
    Realtime.softUs.store(limit.rlim_cur);
}

// RealtimeKit hands out real-time priority only to a process whose hard RLIMIT_RTTIME is at
// most its budget: a thread that runs that long without blocking is stopped, so a runaway
// cannot hold the machine. The readers and timers here block after every event.
bool BoundRealtimeBudget() {
    rlimit limit{};
    if (getrlimit(RLIMIT_RTTIME, &limit) != 0) return false;
    if (limit.rlim_max == RLIM_INFINITY || limit.rlim_max > kRealtimeBudgetUs) {
        limit.rlim_cur = kRealtimeSoftUs;
        limit.rlim_max = kRealtimeBudgetUs;
        if (setrlimit(RLIMIT_RTTIME, &limit) != 0) return false;
    }
    KeepSoftBelowHard();
    return true;
}

} // namespace

bool RaiseToRealtime(pid_t tid, int kind) {
    if (kind < 0 || kind >= kKinds) kind = PRIORITY_REPORT_SERIAL_READER;
    unsigned long ask = 0;
    {
        std::lock_guard<std::mutex> hold(Reports.lock);
        ask = ++Reports.asks[kind];
    }
    Realtime.demoted[kind].store(false);
    Realtime.tid[kind].store(tid);
    KeepSoftBelowHard();
    sched_param parameters{};
    parameters.sched_priority = sched_get_priority_min(SCHED_FIFO);
    // A program the thread starts (ZIZODI after a set) runs at normal priority again.
    if (sched_setscheduler(tid, SCHED_FIFO | SCHED_RESET_ON_FORK, &parameters) == 0) {
        Record(kind, ask, tid, "direct", true);
        return true;
    }
    std::string refused = std::string("refused: ") + (errno == EPERM ? "EPERM" : strerror(errno));
    TakeBestNice(tid);
    if (!BoundRealtimeBudget()) {
        Record(kind, ask, tid, refused + "; rtkit: RLIMIT_RTTIME not settable", true);
        return false;
    }
    Record(kind, ask, tid, refused + "; rtkit: asking", false);
    std::string address = rtkit::SystemBusAddress();
    std::uint32_t priority = static_cast<std::uint32_t>(parameters.sched_priority);
    try {
        std::thread([tid, kind, ask, address, priority, refused] {
            std::string why = rtkit::MakeThreadRealtime(address, static_cast<std::uint64_t>(tid),
                                                        priority, kRtkitTimeoutMs);
            Record(kind, ask, tid, why.empty() ? "rtkit" : refused + "; rtkit: " + why, true);
        }).detach();
    } catch (const std::system_error&) {
        Record(kind, ask, tid, refused + "; rtkit: no thread to ask from", true);
    }
    return false;
}

std::string PriorityReport(int kind, bool* settled) {
    if (kind < 0 || kind >= kKinds) kind = PRIORITY_REPORT_SERIAL_READER;
    std::lock_guard<std::mutex> hold(Reports.lock);
    if (settled != nullptr) *settled = Reports.settled[kind];
    // Dropped by the SIGXCPU handler: what the thread runs now, and why.
    if (Realtime.demoted[kind].load() && Reports.settled[kind]) {
        const std::string text =
            Describe(Realtime.tid[kind].load(), Reports.how[kind] + "; real-time budget spent");
        if (Reports.written[kind] != text) {
            Reports.written[kind] = text;
            std::fprintf(stderr, "quorvane scheduling: %s runs %s\n", KindName(kind), text.c_str());
        }
        return text;
    }
    return Reports.text[kind];
}

BOOL GetPriorityReport(int kind, char* text, DWORD size) {
    bool settled = true;
    std::string report = PriorityReport(kind, &settled);
    if (text != nullptr && size > 0) std::snprintf(text, size, "%s", report.c_str());
    return settled ? kTrue : kFalse;
}
