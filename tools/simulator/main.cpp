// quorvane-sim: a Hayes modem with the five telephone time services behind it, on a
// pseudo-terminal or a TCP port, for the tests and the demo. See --help and README.md.
#include "modem.h"
#include "options.h"
#include "output.h"
#include "record.h"
#include "sim_clock.h"
#include "transport.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <poll.h>
#include <sys/prctl.h>

namespace {

volatile sig_atomic_t stopSignal = 0;

constexpr int64_t kApproachNs = 4 * sim::kNsPerMs;

void OnStopSignal(int signal) {
    stopSignal = signal;
}

// SIGTERM and SIGINT stay blocked except inside ppoll, so they can only end a wait.
bool SetUpSignals(sigset_t& waitMask) {
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    if (sigaction(SIGTERM, &action, nullptr) != 0 || sigaction(SIGINT, &action, nullptr) != 0)
        return false;
    signal(SIGPIPE, SIG_IGN);
    sigset_t block;
    sigemptyset(&block);
    sigaddset(&block, SIGTERM);
    sigaddset(&block, SIGINT);
    return sigprocmask(SIG_BLOCK, &block, &waitMask) == 0 &&
           (sigdelset(&waitMask, SIGTERM), sigdelset(&waitMask, SIGINT), true);
}

} // namespace

int main(int argc, char** argv) {
    using namespace sim;
    Options options;
    std::string error;
    switch (ParseOptions(argc, argv, options, error)) {
    case ParseOutcome::Help:
        fputs(HelpText().c_str(), stdout);
        return 0;
    case ParseOutcome::Error:
        fprintf(stderr, "quorvane-sim: %s\n", error.c_str());
        return 2;
    case ParseOutcome::Run:
        break;
    }

    // Wake-ups as close to the second as the kernel allows.
    prctl(PR_SET_TIMERSLACK, 1UL, 0, 0, 0);
    const bool realTime = TakeRealTimePriority();
    sigset_t waitMask;
    if (!SetUpSignals(waitMask)) {
        fprintf(stderr, "quorvane-sim: signals: %s\n", strerror(errno));
        return 1;
    }

    Clock clock;
    clock.offsetNs = options.offsetMs * kNsPerMs;
    Record record;
    record.SetQuiet(options.quiet);
    if (!options.recordPath.empty() && !record.Open(options.recordPath, error)) {
        fprintf(stderr, "quorvane-sim: %s\n", error.c_str());
        return 1;
    }
    Transport transport;
    bool opened =
        options.tcp ? transport.OpenTcp(options.tcpPort, error) : transport.OpenPty(error);
    if (!opened) {
        fprintf(stderr, "quorvane-sim: %s\n", error.c_str());
        return 1;
    }
    printf("%s\n", transport.Describe().c_str());
    fflush(stdout);

    Output output;
    Modem modem(options, clock, output, record);
    JsonLine start("start");
    start.Str("line", transport.Describe())
        .Int("offset_ms", options.offsetMs)
        .Bool("realtime", realTime);
    modem.Log(start);

    while (stopSignal == 0 && !modem.Done()) {
        // A line's end due within the approach is waited for on its instant and written.
        if (transport.Connected() && output.FrontPunctual() &&
            output.NextDueSim() - SimNs(clock) <= kApproachNs &&
            output.NextDueSim() <= modem.NextTimerSim()) {
            WaitUntilSim(clock, output.NextDueSim());
            output.WriteDue(transport, clock);
        }
        int64_t due = std::min(output.NextDueSim(), modem.NextTimerSim());
        int64_t sleepNs = -1; // -1: until something arrives
        if (due != kNever) sleepNs = std::max<int64_t>(0, due - SimNs(clock));
        // ppoll may oversleep by 0.1 % of its time-out: wake a little early from long
        // sleeps and cover the last few milliseconds with a short one.
        if (sleepNs > kApproachNs) sleepNs -= kApproachNs / 2 + sleepNs / 500;
        int64_t cap = transport.MaxSleepNs();
        if (cap >= 0 && (sleepNs < 0 || sleepNs > cap)) sleepNs = cap;

        pollfd fds[2];
        int count = transport.PreparePoll(fds, output.Blocked());
        timespec timeout{sleepNs / kNsPerSec, long(sleepNs % kNsPerSec)};
        int ready = ppoll(fds, nfds_t(count), sleepNs >= 0 ? &timeout : nullptr, &waitMask);
        if (ready < 0 && errno != EINTR) {
            fprintf(stderr, "quorvane-sim: ppoll: %s\n", strerror(errno));
            return 1;
        }
        if (stopSignal != 0) break;
        if (ready < 0) continue;

        Transport::Events events;
        transport.Handle(fds, ready > 0 ? count : 0, events);
        if (events.up) modem.OnLineUp();
        if (!events.data.empty()) modem.OnData(events.data);
        if (events.down) modem.OnLineDown();
        modem.OnTimers();
        if (transport.Connected()) {
            output.WriteDue(transport, clock);
        } else {
            output.Clear(); // nobody on the line: the modem has nothing to say
        }
    }
    JsonLine stop("stop");
    stop.Str("why", stopSignal != 0 ? "signal" : "calls");
    modem.Log(stop);
    return 0;
}
