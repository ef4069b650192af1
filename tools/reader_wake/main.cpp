// reader_wake: how late a reader thread, started and raised the way the serial port starts its
// reader (CreateThread suspended, SetThreadPriority TIME_CRITICAL, ResumeThread), wakes after a
// line's end is written to its pty: the writer stamps CLOCK_MONOTONIC just before its write(),
// the reader just after its poll() returns. Writes come at random moments 5-25 ms apart, each
// after the reader took the last one. Prints p50/p99/max, the load average and what the reader
// ran with. The writer runs at real-time priority 2 where allowed (as the simulator does), so
// that the time between its stamp and its write is not what gets measured.
//
//   reader_wake [COUNT] [--normal] [--socket]
//
//   COUNT     lines written (default 1000)
//   --normal  leave the reader at normal priority (no SetThreadPriority), to compare
//   --socket  a unix socket pair instead of the pty: a write there wakes the reader itself,
//             while a pty hands what was written to a kernel worker thread (of normal
//             priority) that passes it on to the reader's side, which shows in the tail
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
    int fd = -1;                 // the pty's slave end, read by the reader
    std::vector<long long> woke; // the reader's stamp of each line
    std::atomic<int> taken{0};   // lines the reader has stamped
    int count = 0;               // lines to take
};

DWORD Reader(void* parameter) {
    Shared& shared = *static_cast<Shared*>(parameter);
    char buffer[256];
    while (shared.taken.load() < shared.count) {
        pollfd watched{shared.fd, POLLIN, 0};
        if (poll(&watched, 1, 1000) <= 0) continue;
        long long at = NowNs();
        ssize_t got = read(shared.fd, buffer, sizeof buffer);
        if (got <= 0) continue;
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
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--normal") == 0)
            normal = true;
        else if (std::strcmp(argv[i], "--socket") == 0)
            socketPair = true;
        else if (std::atoi(argv[i]) > 0)
            shared.count = std::atoi(argv[i]);
        else {
            std::fprintf(stderr, "usage: reader_wake [COUNT] [--normal] [--socket]\n");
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
    std::uniform_int_distribution<int> pause(5000, 25000); // microseconds
    for (int i = 0; i < shared.count; ++i) {
        std::this_thread::sleep_for(std::chrono::microseconds(pause(random)));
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
    std::printf("reader_wake: %d lines over a %s; reader %s; writer %s; load average before: %s\n",
                shared.count, socketPair ? "socket pair" : "pty",
                normal ? "left at normal priority" : report,
                writerRealtime ? "SCHED_FIFO 2" : "normal", load.c_str());
    std::printf("  write -> reader's poll() returned   p50 %7.3f ms  p99 %7.3f ms  max %7.3f ms\n",
                Percentile(ms, 0.5), Percentile(ms, 0.99), Percentile(ms, 1.0));
    return 0;
}
