// bench_sync: synchronizes the VIRTUAL clock with quorvane-sim over a pty again and again, for
// each time service asked for, and reports how well each set landed: the error of the set
// clock against the simulator's clock at the instant of the set, the program's delay from the
// simulator's write of the on-time line's end to the set, and the simulator's own lateness
// (how long after the second a line shows its CR went out).
//
//   bench_sync [COUNT] [--service LIST] [--pace BAUD] [--offset-ms MS] [--drift PPM]
//              [--seed N] [--in-process]
//
//   COUNT            synchronizations per service (default 20, at least 1)
//   --service LIST   services to call, comma-separated 0-4 (default 0,1,2,3,4)
//   --pace BAUD      the simulator spreads each line as a line at BAUD would (default: at once)
//   --offset-ms MS   the simulator's clock minus the machine's (default 11820000)
//   --drift PPM      the virtual clock gains PPM parts per million (default 0)
//   --seed N         seed of the random clock phases (default 1), printed so runs repeat
//   --in-process     step the virtual clock in this process instead of through the clock
//                    helper (quorvane-clock) as the program does
//
// Each synchronization is the engine's own run, started as the Synchronization command starts
// it on the headless window thread: the waiting second, port opened, modem reset and
// initialised, the number dialled, the time code read, the clock set, the end-of-call sequence, the
// port closed. Before every call the virtual clock is put at a random distance from the
// simulator's, whole seconds and a sub-second phase, so a set that got the fraction of the second
// wrong cannot pass by inheriting the last call's. The error is taken at the instant the virtual
// clock was set (the virtual clock keeps it), so a drifting clock does not add its drift since. The
// machine's clock is never touched: the program forces QUORVANE_CLOCK=virtual.
//
// The delay from the line's end to the set is split at the reader's wake for the line's end: the
// wake (the simulator's write -> the reader's poll() returned with the port readable, stamped by
// the read shim this benchmark is linked with) and the program's part (that wake -> the set, of
// which the wake -> the read() that brought the line's end returned). The reader thread's
// scheduling policy, as a watcher saw it during the call and as the program reports it, is printed
// beside them.
#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "clock/module_directory.h"
#include "clock/settings.h"
#include "engine/engine_state.h"
#include "engine/errors.h"
#include "link/serial_port.h"
#include "link/time_codes.h"
#include "platform/clock.h"
#include "platform/headless/headless_window.h"
#include "platform/posix/clock_source.h"
#include "platform/serial.h"
#include "pty_pair.h"
#include "read_shim.h"
#include "set_judge.h"
#include "sim_session.h"

namespace {

using namespace simsession;

struct BenchOptions {
    int count = 20;                           // synchronizations per service
    std::vector<int> services{0, 1, 2, 3, 4}; // services called, in this order
    int pace = 0;                             // simulator pace in baud; 0: lines at once
    std::int64_t offsetMs = 11820000;         // simulator clock minus the machine's
    int driftPpm = 0;                         // gain of the virtual clock
    unsigned long seed = 1;                   // seed of the random phases
    bool inProcess = false;                   // no clock helper: the clock stepped here
};

const char kUsage[] = "usage: bench_sync [COUNT] [--service LIST] [--pace BAUD] "
                      "[--offset-ms MS] [--drift PPM] [--seed N] [--in-process]\n";

bool ParseInt(const char* text, long long low, long long high, long long* value) {
    char* end = nullptr;
    errno = 0;
    const long long v = std::strtoll(text, &end, 10);
    if (errno != 0 || end == text || *end != '\0' || v < low || v > high) return false;
    *value = v;
    return true;
}

bool ParseOptions(int argc, char** argv, BenchOptions* options) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
        long long v = 0;
        if (arg == "--service" && value != nullptr) {
            options->services.clear();
            std::string list = value;
            for (std::size_t from = 0; from <= list.size();) {
                std::size_t comma = list.find(',', from);
                if (comma == std::string::npos) comma = list.size();
                if (!ParseInt(list.substr(from, comma - from).c_str(), 0, kTimeServiceCount - 1,
                              &v))
                    return false;
                options->services.push_back(static_cast<int>(v));
                from = comma + 1;
            }
        } else if (arg == "--pace" && value != nullptr && ParseInt(value, 0, 1000000, &v)) {
            options->pace = static_cast<int>(v);
        } else if (arg == "--offset-ms" && value != nullptr &&
                   ParseInt(value, -3'000'000'000'000LL, 3'000'000'000'000LL, &v)) {
            options->offsetMs = v;
        } else if (arg == "--drift" && value != nullptr && ParseInt(value, -500000, 500000, &v)) {
            options->driftPpm = static_cast<int>(v);
        } else if (arg == "--seed" && value != nullptr && ParseInt(value, 0, 1LL << 62, &v)) {
            options->seed = static_cast<unsigned long>(v);
        } else if (arg == "--in-process") {
            options->inProcess = true;
            continue;
        } else if (arg[0] != '-' && ParseInt(arg.c_str(), 1, 1000000, &v)) {
            options->count = static_cast<int>(v);
            continue;
        } else {
            return false;
        }
        ++i; // the option's value
    }
    return !options->services.empty();
}

// Nearest-rank percentile of sorted values.
double Percentile(const std::vector<double>& sorted, double q) {
    if (sorted.empty()) return 0;
    std::size_t rank = static_cast<std::size_t>(q * double(sorted.size()) + 0.999999);
    if (rank < 1) rank = 1;
    return sorted[std::min(rank, sorted.size()) - 1];
}

void Report(const char* name, std::vector<double> values) {
    std::sort(values.begin(), values.end());
    std::printf("  %-42s p50 %8.3f ms  p99 %8.3f ms  max %8.3f ms  (%zu)\n", name,
                Percentile(values, 0.50), Percentile(values, 0.99),
                values.empty() ? 0.0 : values.back(), values.size());
}

// The signed error's extremes: the percentiles of signed values hide the far tail on one side.
void ReportSigned(const char* name, std::vector<double> values) {
    std::sort(values.begin(), values.end());
    std::printf("  %-42s min %8.3f ms  p50 %8.3f ms  max %8.3f ms\n", name,
                values.empty() ? 0.0 : values.front(), Percentile(values, 0.50),
                values.empty() ? 0.0 : values.back());
}

struct Figures {
    std::vector<double> absErrors;         // |set clock - simulator clock| at the set
    std::vector<double> errors;            // set clock - simulator clock at the set
    std::vector<double> delays;            // on-time line's end written -> clock stepped
    std::vector<double> asOf;              // on-time line's end written -> the instant set as of
    std::vector<double> wakes;             // on-time line's end written -> the reader woke
    std::vector<double> afterWake;         // the reader woke -> clock set
    std::vector<double> wakeToRead;        // the reader woke -> the read of the line's end returned
    std::map<std::string, int> scheduling; // reader's scheduling policy -> calls
    std::map<std::string, int> reported;   // the program's report of the reader's -> calls
    std::vector<double> lateness;          // every time-code line: CR written after its second
    int failed = 0;

    void Add(const Figures& other) {
        absErrors.insert(absErrors.end(), other.absErrors.begin(), other.absErrors.end());
        errors.insert(errors.end(), other.errors.begin(), other.errors.end());
        delays.insert(delays.end(), other.delays.begin(), other.delays.end());
        asOf.insert(asOf.end(), other.asOf.begin(), other.asOf.end());
        wakes.insert(wakes.end(), other.wakes.begin(), other.wakes.end());
        afterWake.insert(afterWake.end(), other.afterWake.begin(), other.afterWake.end());
        wakeToRead.insert(wakeToRead.end(), other.wakeToRead.begin(), other.wakeToRead.end());
        for (const auto& [policy, calls] : other.scheduling)
            scheduling[policy] += calls;
        for (const auto& [report, calls] : other.reported)
            reported[report] += calls;
        lateness.insert(lateness.end(), other.lateness.begin(), other.lateness.end());
        failed += other.failed;
    }
    static void PrintCalls(const char* name, const std::map<std::string, int>& calls) {
        std::string text;
        for (const auto& [what, n] : calls)
            text += (text.empty() ? "" : ", ") + what + " (" + std::to_string(n) + " calls)";
        std::printf("  %-42s %s\n", name, text.empty() ? "-" : text.c_str());
    }
    void Print(const char* title, int count) const {
        std::printf("%s: %d synchronizations, %d failed\n", title, count, failed);
        Report("|set clock - simulator clock|", absErrors);
        ReportSigned("set clock - simulator clock", errors);
        Report("line end written -> clock set", delays);
        Report("  wake: line end written -> reader woke", wakes);
        Report("  line end written -> the instant set as of", asOf);
        Report("  program: reader woke -> clock set", afterWake);
        Report("    of it: reader woke -> read returned", wakeToRead);
        PrintCalls("reader's scheduling (seen)", scheduling);
        PrintCalls("reader's priority (the program's report)", reported);
        Report("simulator: CR written after its second", lateness);
    }
};

std::string LoadAverage() {
    std::ifstream in("/proc/loadavg");
    std::string one, five, fifteen;
    in >> one >> five >> fifteen;
    return one + " " + five + " " + fifteen;
}

// CPU time stolen from this (virtual) machine by its host so far, in seconds: the eighth
// figure of /proc/stat's "cpu" line, in clock ticks. A stolen stretch delays whatever runs,
// real-time priority or not, and shows as lateness or delay of milliseconds.
double StolenSeconds() {
    std::ifstream in("/proc/stat");
    std::string cpu;
    long long value = 0, steal = 0;
    in >> cpu;
    for (int i = 1; i <= 8 && (in >> value); ++i)
        if (i == 8) steal = value;
    const long ticks = sysconf(_SC_CLK_TCK);
    return ticks > 0 ? double(steal) / double(ticks) : 0.0;
}

// Puts the virtual clock at a random distance from the simulator's clock: up to 100 s either
// way, in milliseconds, so the fraction of the second differs from call to call.
void RandomizeVirtualClock(std::mt19937_64& random, std::int64_t simOffsetMs) {
    std::uniform_int_distribution<std::int64_t> distance(-100'000, 100'000);
    timespec real{};
    clock_gettime(CLOCK_REALTIME, &real);
    const std::int64_t ms = std::int64_t(real.tv_sec) * 1000 + real.tv_nsec / 1'000'000 +
                            simOffsetMs + distance(random);
    const std::time_t seconds = static_cast<std::time_t>(ms / 1000);
    std::tm tm{};
    gmtime_r(&seconds, &tm); // local time is UTC here
    const TimeRecord target{static_cast<std::uint16_t>(tm.tm_year + 1900),
                            static_cast<std::uint16_t>(tm.tm_mon + 1),
                            0,
                            static_cast<std::uint16_t>(tm.tm_mday),
                            static_cast<std::uint16_t>(tm.tm_hour),
                            static_cast<std::uint16_t>(tm.tm_min),
                            static_cast<std::uint16_t>(tm.tm_sec),
                            static_cast<std::uint16_t>(ms % 1000)};
    SetLocalTime(&target);
}

// One synchronization of service `service`, its figures added to `figures`.
void Synchronize(HWND window, const ConnectionRecord& record, const Simulator& sim, int service,
                 int index, std::mt19937_64& random, std::int64_t simOffsetMs, Figures* figures) {
    settings.country = static_cast<std::uint16_t>(service);
    const std::size_t recordBefore = sim.Record().size();
    benchsync::TakeShimEvents(); // the reads of earlier calls
    RandomizeVirtualClock(random, simOffsetMs);
    const std::int64_t callStart = MonoNs();
    const UserRunSeen seen = RunUserSynchronization(window, record, 40000);
    std::int64_t setMono = 0, setVirtual = 0;
    const bool set = VirtualClockLastSet(&setMono, &setVirtual) && setMono > callStart;
    if (!seen.over || Engine.RunDone == kRunNoResult || !set) {
        ++figures->failed;
        std::fprintf(stderr, "service %d, synchronization %d failed (error %d)\n", service,
                     index + 1, Errors.LastErrorCode.load());
        if (!seen.over) { // leave the next call a closed port and an idle engine
            HeadlessWindowRun([window] {
                Engine.PortState = kPortClosed;
                ClosePort(window);
                SetTimerMode(window, settings.displayPeriod);
            });
        }
        return;
    }
    const std::vector<benchsync::ShimEvent> reads = benchsync::TakeShimEvents();
    char report[160] = "";
    if (GetPriorityReport(PRIORITY_REPORT_SERIAL_READER, report, sizeof report) == 0)
        std::snprintf(report, sizeof report, "%s", "not settled");
    ++figures->reported[report[0] != '\0' ? report : "none"];
    const std::vector<Event> events = sim.Record();
    std::vector<benchsync::LineEnd> lines;
    for (std::size_t i = recordBefore; i < events.size(); ++i) {
        const Event& e = events[i];
        if (e.event != "line" || e.kind != "time") continue;
        figures->lateness.push_back((e.simNs - e.second * 1'000'000'000) / 1e6);
        lines.push_back({e.monoNs, e.simNs, e.second});
    }
    const benchsync::ClockSet clockSet{setMono, setVirtual};
    const std::optional<std::size_t> onTime = benchsync::LineBeforeSet(lines, clockSet);
    if (!onTime) {
        ++figures->failed;
        std::fprintf(stderr, "service %d, synchronization %d: no line ended before the set\n",
                     service, index + 1);
        return;
    }
    const benchsync::LineEnd& line = lines[*onTime];
    const benchsync::SetJudgement judged = benchsync::JudgeSet(line, clockSet);
    figures->errors.push_back(judged.errorNs / 1e6);
    figures->absErrors.push_back(std::abs(judged.errorNs) / 1e6);
    figures->asOf.push_back(judged.delayNs / 1e6);
    // The set took effect when the helper stepped the clock; the virtual clock records the
    // instant the set was made as of. Without a step seen (stepped in this process), that.
    const std::optional<benchsync::ShimEvent> read = benchsync::ReadOfLineEnd(reads, line);
    std::optional<std::int64_t> step;
    if (read) step = benchsync::StepAfterRead(reads, *read);
    const std::int64_t setAt = step ? *step : setMono;
    const double delay = (setAt - line.monoNs) / 1e6;
    figures->delays.push_back(delay);
    char split[80] = "(read not seen)";
    if (read) {
        const std::int64_t woke = benchsync::WakeOfRead(reads, *read, line);
        const double wake = (woke - line.monoNs) / 1e6;
        const double after = (setAt - woke) / 1e6;
        figures->wakes.push_back(wake);
        figures->afterWake.push_back(after);
        figures->wakeToRead.push_back((read->monoNs - woke) / 1e6);
        ++figures->scheduling[benchsync::SchedulingOf(read->tid)];
        std::snprintf(split, sizeof split, "(wake %7.3f + program %7.3f)", wake, after);
    } else {
        ++figures->scheduling["read not seen"];
    }
    std::fprintf(stderr,
                 "service %d %3d  lateness %7.3f ms  delay %7.3f ms %s  as of %+7.3f ms  error "
                 "%+7.3f ms\n",
                 service, index + 1, (line.simNs - line.second * 1'000'000'000) / 1e6, delay, split,
                 judged.delayNs / 1e6, judged.errorNs / 1e6);
}

} // namespace

int main(int argc, char** argv) {
    BenchOptions options;
    if (!ParseOptions(argc, argv, &options)) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    // Never the machine's clock.
    const std::string clock = "virtual:drift=" + std::to_string(options.driftPpm) + "ppm";
    setenv("QUORVANE_CLOCK", clock.c_str(), 1);
    setenv("TZ", "UTC", 1);
    tzset();

    // The program's path to the clock: the helper steps the virtual clock's shared offset.
    if (!options.inProcess) {
        std::string error;
        if (!StartClockHelperForClock(QUORVANE_CLOCK_HELPER, &error)) {
            std::fprintf(stderr, "bench_sync: %s\n", error.c_str());
            return 1;
        }
    }
    ScratchHome home;
    std::vector<std::string> simArguments = {"--offset-ms", std::to_string(options.offsetMs),
                                             "--ring-ms", "100", "--no-banner"};
    if (options.pace > 0) {
        simArguments.push_back("--pace");
        simArguments.push_back(std::to_string(options.pace));
    }
    Simulator sim(simArguments, home.Path() + "/sim-record.jsonl");
    if (!sim.Ok()) {
        std::fprintf(stderr, "bench_sync: quorvane-sim did not start (is it built?)\n");
        return 1;
    }
    home.MapPorts("COM1=" + sim.Pty() + "\n");
    FillModuleDirectory();
    ResetEngineState();
    settings = Settings{};
    std::snprintf(settings.command, sizeof settings.command, "%s", "ATZ");
    std::snprintf(settings.line, sizeof settings.line, "%s", "0,");
    for (int i = 0; i < kHostCount; ++i)
        std::snprintf(settings.host[i], sizeof settings.host[i], "%s",
                      TimeServiceTable[i].DefaultNumber);
    settings.dontSynchronize = 1;
    settings.dontCorrect = 1;
    settings.tdkWait = 0;
    settings.showDialog = 0;
    settings.showError = 0;
    settings.configState = kConfigConfirmed;
    Engine.ScheduledHour = 25; // no hour: no automatic run starts between the calls
    HWND window = HeadlessWindowStart();
    benchsync::StartSchedulingWatch();
    ConnectionRecord record;
    record.PortNumber = 1;
    record.BaudRate = 9600;
    SetConnectionOf(window, &record);
    StartEngineIdle(window);

    std::printf("bench_sync: %d synchronizations per service over a pty; seed %lu; simulator "
                "offset %" PRId64 " ms, pace %s; virtual clock drift %+d ppm, stepped %s\n",
                options.count, options.seed, options.offsetMs,
                options.pace > 0 ? (std::to_string(options.pace) + " baud").c_str() : "none",
                options.driftPpm, options.inProcess ? "in this process" : "by the clock helper");
    std::printf("load average before: %s\n", LoadAverage().c_str());
    const double stolenBefore = StolenSeconds();

    std::mt19937_64 random(options.seed);
    std::vector<Figures> perService;
    for (int service : options.services) {
        Figures figures;
        for (int i = 0; i < options.count; ++i)
            Synchronize(window, record, sim, service, i, random, options.offsetMs, &figures);
        perService.push_back(figures);
    }
    StopEngine(window);
    benchsync::StopSchedulingWatch();
    SetConnectionOf(window, nullptr);
    HeadlessWindowStop();
    sim.Stop();
    // The simulator's first record line says whether it got real-time priority.
    std::string firstRecord;
    std::getline(std::ifstream(home.Path() + "/sim-record.jsonl"), firstRecord);
    std::printf("simulator real-time priority: %s\n",
                firstRecord.find("\"realtime\":true") != std::string::npos ? "yes" : "no");
    // What the serial reader of the last call ran with, and what the multimedia timer got.
    char reader[160] = {};
    char timer[160] = {};
    GetPriorityReport(PRIORITY_REPORT_SERIAL_READER, reader, sizeof reader);
    GetPriorityReport(PRIORITY_REPORT_TIMER, timer, sizeof timer);
    std::printf("serial reader scheduling: %s\n", reader[0] != '\0' ? reader : "(none)");
    std::printf("multimedia timer scheduling: %s\n", timer[0] != '\0' ? timer : "(none)");

    Figures all;
    for (std::size_t i = 0; i < perService.size(); ++i) {
        const int service = options.services[i];
        const std::string title = "service " + std::to_string(service);
        perService[i].Print(title.c_str(), options.count);
        all.Add(perService[i]);
    }
    if (perService.size() > 1)
        all.Print("all services", options.count * static_cast<int>(perService.size()));
    std::printf("load average after: %s; CPU time stolen by the host during the run: %.2f s\n",
                LoadAverage().c_str(), StolenSeconds() - stolenBefore);
    std::printf("targets: |error| p50 <= 0.25 ms; p99 < 1 ms quiet, < 2 ms with both cores "
                "busy\n");
    return all.failed == 0 ? 0 : 1;
}
