// reader_wake: how late a reader thread, started and raised the way the serial port starts its
// reader (CreateThread suspended, SetThreadPriority TIME_CRITICAL, ResumeThread), wakes after a
// line's end is written to its pty: the writer stamps CLOCK_MONOTONIC just before its write(),
// the reader just after its poll() returns (or its spin sees the bytes). Writes come at random
// moments 5-25 ms apart (or as --gap-ms says), each after the reader took the last one. Prints
// p50/p99/max, the load average and what the reader ran with. The writer runs at real-time
// priority 2 where allowed (as the simulator does), so that the time between its stamp and its
// write is not what gets measured.
//
//   reader_wake [COUNT] [--normal] [--socket] [--gap-ms MS] [--spin-us US]
//
//   COUNT        lines written (default 1000)
//   --normal     leave the reader at normal priority (no SetThreadPriority), to compare
//   --socket     a unix socket pair instead of the pty: a write there wakes the reader itself,
//                while a pty hands what was written to a kernel worker thread (of normal
//                priority) that passes it on to the reader's side, which shows in the tail
//   --gap-ms MS  writes MS/2 to 3MS/2 ms apart instead of 5-25 ms (1000: a time code's lines)
//   --spin-us US the reader, told when the next write is planned, stops sleeping US before it
//                and spins on FIONREAD until the bytes are there (at most 20 ms past the plan,
//                then it polls again): whether staying awake beats the idle CPU's wake-up
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <pthread.h>
#include <pty.h>
#include <random>
#include <string>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "platform/serial.h"

namespace {

long long NowNs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

// What the reader and the writer share.
struct Shared {
    int fd = -1;                       // the pty's slave end, read by the reader
    std::vector<long long> woke;       // the reader's stamp of each line
    std::atomic<int> taken{0};         // lines the reader has stamped
    int count = 0;                     // lines to take
    long long spinNs = -1;             // --spin-us in ns, or -1: the reader sleeps in poll()
    std::atomic<long long> planned{0}; // the writer's planned instant of the next write, or 0
};

// Waits for the reader's descriptor to be readable: sleeping in poll(), or, told the planned
// instant of the next write, sleeping until `spinNs` before it and then spinning on FIONREAD.
// False when nothing came within a second (or the spin's bound).
bool AwaitBytes(Shared& shared) {
    const long long plan = shared.planned.load();
    if (shared.spinNs >= 0 && plan > 0) {
        const long long now = NowNs();
        if (now < plan - shared.spinNs) {
            pollfd watched{shared.fd, POLLIN, 0};
            const int ms = static_cast<int>((plan - shared.spinNs - now) / 1000000);
            if (ms > 0) return poll(&watched, 1, ms) > 0;
        }
        for (;;) {
            int queued = 0;
            if (ioctl(shared.fd, FIONREAD, &queued) == 0 && queued > 0) return true;
            if (NowNs() > plan + 20000000LL) break;
        }
    }
    pollfd watched{shared.fd, POLLIN, 0};
    return poll(&watched, 1, 1000) > 0;
}

DWORD Reader(void* parameter) {
    Shared& shared = *static_cast<Shared*>(parameter);
    char buffer[256];
    while (shared.taken.load() < shared.count) {
        if (!AwaitBytes(shared)) continue;
        long long at = NowNs();
        ssize_t got = read(shared.fd, buffer, sizeof buffer);
        if (got <= 0) continue;
        shared.planned.store(0);
        shared.woke[static_cast<std::size_t>(shared.taken.load())] = at;
        shared.taken.fetch_add(1);
    }
    return 0;
}

void MakeRaw(int fd) {
    termios t{};
    tcgetattr(fd, &t);
    cfmakeraw(&t);
    tcsetattr(fd, TCSANOW, &t);
}

double Percentile(std::vector<double> values, double p) {
    std::sort(values.begin(), values.end());
    std::size_t at = static_cast<std::size_t>(p * static_cast<double>(values.size() - 1) + 0.5);
    return values[at];
}

} // namespace

int main(int argc, char** argv) {
    Shared shared;
    shared.count = 1000;
    bool normal = false;
    bool socketPair = false;
    int gapMs = 0; // 0: 5-25 ms
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--normal") == 0)
            normal = true;
        else if (std::strcmp(argv[i], "--socket") == 0)
            socketPair = true;
        else if (std::strcmp(argv[i], "--gap-ms") == 0 && i + 1 < argc &&
                 std::atoi(argv[i + 1]) > 0)
            gapMs = std::atoi(argv[++i]);
        else if (std::strcmp(argv[i], "--spin-us") == 0 && i + 1 < argc &&
                 std::atoi(argv[i + 1]) >= 0)
            shared.spinNs = std::atoll(argv[++i]) * 1000LL;
        else if (std::atoi(argv[i]) > 0)
            shared.count = std::atoi(argv[i]);
        else {
            std::fprintf(stderr, "usage: reader_wake [COUNT] [--normal] [--socket] [--gap-ms MS] "
                                 "[--spin-us US]\n");
            return 2;
        }
    }
    int master = -1;
    if (socketPair) {
        int ends[2];
        if (socketpair(AF_UNIX, SOCK_STREAM, 0, ends) != 0) {
            std::perror("socketpair");
            return 1;
        }
        master = ends[0];
        shared.fd = ends[1];
    } else {
        if (openpty(&master, &shared.fd, nullptr, nullptr, nullptr) != 0) {
            std::perror("openpty");
            return 1;
        }
        MakeRaw(master);
        MakeRaw(shared.fd);
    }
    shared.woke.assign(static_cast<std::size_t>(shared.count), 0);
    std::vector<long long> written(static_cast<std::size_t>(shared.count), 0);

    HTHREAD reader = CreateThread(Reader, &shared, CREATE_SUSPENDED, nullptr);
    if (reader == nullptr) return 1;
    if (!normal) SetThreadPriority(reader, THREAD_PRIORITY_TIME_CRITICAL);
    ResumeThread(reader);
    // RealtimeKit may still be answering: wait for what the reader gets before measuring.
    char report[160] = {};
    for (int i = 0;
         i < 300 && !GetPriorityReport(PRIORITY_REPORT_SERIAL_READER, report, sizeof report); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::string load;
    std::getline(std::ifstream("/proc/loadavg"), load);

    sched_param writerPriority{};
    writerPriority.sched_priority = 2;
    bool writerRealtime = pthread_setschedparam(pthread_self(), SCHED_FIFO, &writerPriority) == 0;

    std::mt19937 random(1);
    std::uniform_int_distribution<int> pause(gapMs > 0 ? gapMs * 500 : 5000,
                                             gapMs > 0 ? gapMs * 1500 : 25000); // microseconds
    for (int i = 0; i < shared.count; ++i) {
        const long long plan = NowNs() + 1000LL * pause(random);
        shared.planned.store(plan);
        const timespec at{static_cast<time_t>(plan / 1000000000LL),
                          static_cast<long>(plan % 1000000000LL)};
        clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr);
        written[static_cast<std::size_t>(i)] = NowNs();
        if (write(master, "\r\n", 2) != 2) return 1;
        while (shared.taken.load() <= i)
            std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
    WaitForThread(reader, 5000);
    CloseHandle(reader);

    std::vector<double> ms;
    for (int i = 0; i < shared.count; ++i)
        ms.push_back(static_cast<double>(shared.woke[static_cast<std::size_t>(i)] -
                                         written[static_cast<std::size_t>(i)]) /
                     1e6);
    std::printf(
        "reader_wake: %d lines over a %s, %s apart; reader %s; writer %s; load "
        "average before: %s\n",
        shared.count, socketPair ? "socket pair" : "pty",
        gapMs > 0
            ? (std::to_string(gapMs / 2) + "-" + std::to_string(gapMs * 3 / 2) + " ms").c_str()
            : "5-25 ms",
        normal ? "left at normal priority" : report, writerRealtime ? "SCHED_FIFO 2" : "normal",
        load.c_str());
    if (shared.spinNs >= 0)
        std::printf("  the reader spun on FIONREAD from %lld us before each planned write\n",
                    shared.spinNs / 1000);
    std::printf("  write -> reader woke (poll/spin)   p50 %7.3f ms  p99 %7.3f ms  max %7.3f ms\n",
                Percentile(ms, 0.5), Percentile(ms, 0.99), Percentile(ms, 1.0));
    return 0;
}
