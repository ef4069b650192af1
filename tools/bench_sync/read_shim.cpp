// read_shim.cpp: the wrapped read() of bench_sync and the watcher of the readers' scheduling
// (see read_shim.h).
#include "read_shim.h"

#include <poll.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>

extern "C" ssize_t __real_read(int fd, void* buffer, size_t count);
extern "C" int __real_poll(pollfd* fds, nfds_t count, int timeoutMs);
// ClockHelperSetByOffset(std::int64_t, bool, std::int64_t*) of the clock helper's client.
extern "C" int __real__Z22ClockHelperSetByOffsetlbPl(std::int64_t offsetNs, bool battery,
                                                     std::int64_t* appliedMonotonicNs);

namespace benchsync {
namespace {

// Stamped reads: a ring the readers fill and the benchmark's thread empties between calls.
struct ShimState {
    static constexpr std::size_t kSize = 1 << 14;
    ShimEvent ring[kSize];                 // the stamped reads, by sequence number modulo kSize
    std::atomic<std::uint64_t> written{0}; // sequence numbers handed out
    std::atomic<std::uint64_t> done{0};    // reads fully stored (published in order)
    std::uint64_t taken = 0;               // first read not yet taken (benchmark thread only)
    std::atomic<long> lastTid{0};          // the thread of the latest stamped read
    std::mutex policyLock;                 // guards policies
    std::map<long, std::string> policies;  // thread id -> its scheduling, as last seen
    std::atomic<bool> watching{false};     // the watcher runs
    std::thread watcher;                   // notes the scheduling of lastTid
};
ShimState Shim;

thread_local long ThisTid = 0;

std::int64_t MonoNow() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return std::int64_t(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

std::string Describe(long tid) {
    const int policy = sched_getscheduler(pid_t(tid));
    if (policy < 0) return "";
    sched_param param{};
    sched_getparam(pid_t(tid), &param);
    const int base = policy & ~SCHED_RESET_ON_FORK;
    const char* name = base == SCHED_FIFO    ? "SCHED_FIFO"
                       : base == SCHED_RR    ? "SCHED_RR"
                       : base == SCHED_OTHER ? "SCHED_OTHER"
                       : base == SCHED_BATCH ? "SCHED_BATCH"
                       : base == SCHED_IDLE  ? "SCHED_IDLE"
                                             : "SCHED_?";
    if (base == SCHED_FIFO || base == SCHED_RR)
        return std::string(name) + " " + std::to_string(param.sched_priority);
    errno = 0;
    const int nice = getpriority(PRIO_PROCESS, id_t(tid));
    return std::string(name) + " nice " + std::to_string(nice);
}

void Watch() {
    while (Shim.watching.load()) {
        const long tid = Shim.lastTid.load();
        if (tid != 0) {
            const std::string seen = Describe(tid);
            if (!seen.empty()) {
                std::lock_guard<std::mutex> guard(Shim.policyLock);
                Shim.policies[tid] = seen;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

} // namespace

std::vector<ShimEvent> TakeShimEvents() {
    std::vector<ShimEvent> reads;
    const std::uint64_t done = Shim.done.load(std::memory_order_acquire);
    if (done - Shim.taken > ShimState::kSize) Shim.taken = done - ShimState::kSize;
    for (; Shim.taken < done; ++Shim.taken)
        reads.push_back(Shim.ring[Shim.taken % ShimState::kSize]);
    return reads;
}

void StartSchedulingWatch() {
    Shim.watching.store(true);
    Shim.watcher = std::thread(Watch);
}

void StopSchedulingWatch() {
    Shim.watching.store(false);
    if (Shim.watcher.joinable()) Shim.watcher.join();
}

std::string SchedulingOf(long tid) {
    std::lock_guard<std::mutex> guard(Shim.policyLock);
    auto it = Shim.policies.find(tid);
    return it == Shim.policies.end() ? "unknown" : it->second;
}

} // namespace benchsync

namespace benchsync {
namespace {

// Keeps one event of this thread, published in the order the sequence numbers were handed out.
void Keep(std::int64_t now, ShimEvent::Kind kind) {
    if (ThisTid == 0) ThisTid = long(syscall(SYS_gettid));
    const std::uint64_t seq = Shim.written.fetch_add(1);
    Shim.ring[seq % ShimState::kSize] = ShimEvent{now, ThisTid, kind};
    std::uint64_t expected = seq;
    while (!Shim.done.compare_exchange_weak(expected, seq + 1, std::memory_order_release))
        expected = seq;
    Shim.lastTid.store(ThisTid);
}

} // namespace
} // namespace benchsync

// Every read() of the program's code: the instant first, then the checks.
extern "C" ssize_t __wrap_read(int fd, void* buffer, size_t count) {
    using namespace benchsync;
    const ssize_t got = __real_read(fd, buffer, count);
    if (got <= 0) return got;
    const std::int64_t now = MonoNow();
    if (std::memchr(buffer, '\r', size_t(got)) == nullptr) return got;
    const int savedErrno = errno;
    if (isatty(fd)) Keep(now, ShimEvent::kLineEndRead);
    errno = savedErrno;
    return got;
}

// Every poll() of the program's code: a return that found a terminal readable is a wake of
// the reader.
extern "C" int __wrap_poll(pollfd* fds, nfds_t count, int timeoutMs) {
    using namespace benchsync;
    const int ready = __real_poll(fds, count, timeoutMs);
    if (ready <= 0) return ready;
    const std::int64_t now = MonoNow();
    const int savedErrno = errno;
    for (nfds_t i = 0; i < count; ++i)
        if ((fds[i].revents & POLLIN) != 0 && isatty(fds[i].fd)) {
            Keep(now, ShimEvent::kWake);
            break;
        }
    errno = savedErrno;
    return ready;
}

// The step of the virtual clock through the clock helper: the instant the helper applied it
// (its answer says), the moment the set took effect whatever instant it was made as of.
extern "C" int __wrap__Z22ClockHelperSetByOffsetlbPl(std::int64_t offsetNs, bool battery,
                                                     std::int64_t* appliedMonotonicNs) {
    using namespace benchsync;
    std::int64_t applied = 0;
    const int error = __real__Z22ClockHelperSetByOffsetlbPl(offsetNs, battery, &applied);
    if (appliedMonotonicNs != nullptr) *appliedMonotonicNs = applied;
    if (error == 0) Keep(applied != 0 ? applied : MonoNow(), ShimEvent::kStep);
    return error;
}
