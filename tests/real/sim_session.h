// A synchronization against quorvane-sim over a real pty, for the end-to-end tests and the
// synchronization benchmark: the simulator as a child process (its record read back as
// events), the engine's own run started by the Synchronization command on the headless window
// thread and waited for, and the virtual clock measured against the simulator's clock to the
// microsecond.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "clock/settings.h"
#include "engine/engine_state.h"
#include "engine/sync_run.h"
#include "link/serial_port.h"
#include "platform/clock.h"
#include "platform/headless/headless_window.h"

namespace simsession {

inline std::int64_t MonoNs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return std::int64_t(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

// ---- the simulator's record ----------------------------------------------------------------

struct Event {
    std::string event;  // "line", "result", "command", "call" ...
    std::string kind;   // line: "time", "banner", "garbage", "partial"
    std::string text;   // line, result, command, data
    std::string what;   // call
    std::string reason; // call end
    std::string mode;   // command
    std::int64_t second = 0;
    std::int64_t monoNs = 0;
    std::int64_t realNs = 0;
    std::int64_t simNs = 0;
};

// The string value of "key" in one JSON line, unescaped ("" when absent).
inline std::string JsonString(const std::string& line, const char* key) {
    std::string pattern = std::string("\"") + key + "\":\"";
    std::size_t at = line.find(pattern);
    if (at == std::string::npos) return "";
    std::string value;
    for (std::size_t i = at + pattern.size(); i < line.size() && line[i] != '"'; ++i) {
        char c = line[i];
        if (c != '\\' || i + 1 >= line.size()) {
            value += c;
            continue;
        }
        char e = line[++i];
        switch (e) {
        case 'n':
            value += '\n';
            break;
        case 'r':
            value += '\r';
            break;
        case 't':
            value += '\t';
            break;
        case 'b':
            value += '\b';
            break;
        case 'f':
            value += '\f';
            break;
        case 'u':
            if (i + 4 < line.size()) {
                value += static_cast<char>(std::stoi(line.substr(i + 1, 4), nullptr, 16));
                i += 4;
            }
            break;
        default:
            value += e;
            break;
        }
    }
    return value;
}

inline std::int64_t JsonInt(const std::string& line, const char* key) {
    std::string pattern = std::string("\"") + key + "\":";
    std::size_t at = line.find(pattern);
    if (at == std::string::npos) return 0;
    return std::strtoll(line.c_str() + at + pattern.size(), nullptr, 10);
}

inline std::vector<Event> ReadRecord(const std::string& path) {
    std::vector<Event> events;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        Event e;
        e.event = JsonString(line, "event");
        e.kind = JsonString(line, "kind");
        e.text = JsonString(line, "text");
        e.what = JsonString(line, "what");
        e.reason = JsonString(line, "reason");
        e.mode = JsonString(line, "mode");
        e.second = JsonInt(line, "second");
        e.monoNs = JsonInt(line, "mono_ns");
        e.realNs = JsonInt(line, "real_ns");
        e.simNs = JsonInt(line, "sim_ns");
        events.push_back(e);
    }
    return events;
}

// The bytes the simulator sent, rebuilt from its record: echoed commands (with their CR),
// result words (CR LF word CR LF) and the lines of the service (CR LF after each, none after
// a cut line). Echo is on throughout (the program never sends ATE0).
inline std::string SentBytes(const std::vector<Event>& events) {
    std::string bytes;
    for (const Event& e : events) {
        if (e.event == "command")
            bytes += e.text + "\r";
        else if (e.event == "result")
            bytes += "\r\n" + e.text + "\r\n";
        else if (e.event == "line")
            bytes += e.kind == "partial" ? e.text : e.text + "\r\n";
    }
    return bytes;
}

// ---- the simulator process -----------------------------------------------------------------

inline std::string SimulatorPath() {
    if (const char* given = std::getenv("QUORVANE_SIM")) return given;
    char self[4096] = {};
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    std::string dir = n > 0 ? std::string(self, static_cast<std::size_t>(n)) : "";
    dir = dir.substr(0, dir.rfind('/'));
    // Test binaries sit in <build>/tests, the benchmark in <build>/tools/bench_sync.
    for (const char* relative :
         {"/../tools/simulator/quorvane-sim", "/../simulator/quorvane-sim"}) {
        std::string candidate = dir + relative;
        if (access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return "";
}

class Simulator {
  public:
    // Starts quorvane-sim with `arguments` (plus --quiet and --record) and waits for its
    // "PTY <path>" line. Ok() tells whether it came.
    Simulator(const std::vector<std::string>& arguments, const std::string& recordPath)
        : recordPath_(recordPath) {
        std::string program = SimulatorPath();
        if (program.empty()) return;
        int out[2];
        if (pipe(out) != 0) return;
        std::vector<std::string> args = {program, "--quiet", "--record", recordPath};
        args.insert(args.end(), arguments.begin(), arguments.end());
        pid_ = fork();
        if (pid_ == 0) {
            dup2(out[1], 1);
            close(out[0]);
            close(out[1]);
            std::vector<char*> argv;
            for (std::string& a : args)
                argv.push_back(a.data());
            argv.push_back(nullptr);
            execv(program.c_str(), argv.data());
            _exit(127);
        }
        close(out[1]);
        std::string first;
        char c = 0;
        while (read(out[0], &c, 1) == 1 && c != '\n')
            first += c;
        close(out[0]);
        if (first.rfind("PTY ", 0) == 0) pty_ = first.substr(4);
    }
    ~Simulator() { Stop(); }
    Simulator(const Simulator&) = delete;
    Simulator& operator=(const Simulator&) = delete;

    bool Ok() const { return !pty_.empty(); }
    const std::string& Pty() const { return pty_; }
    std::vector<Event> Record() const { return ReadRecord(recordPath_); }

    void Stop() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            int status = 0;
            waitpid(pid_, &status, 0);
            pid_ = -1;
        }
    }

  private:
    std::string recordPath_;
    std::string pty_;
    pid_t pid_ = -1;
};

// ---- the engine's run on the headless window thread ---------------------------------------

// The engine as the window procedure leaves it idle: the run handlers in place and the window
// timer running at the display period, on the headless window thread.
inline void StartEngineIdle(HWND window) {
    RunTickHandler = RunTick;
    ConnectedTickHandler = ConnectedTick;
    HeadlessWindowRun([window] {
        SetTimer(window, kWindowTimerId, static_cast<UINT>(settings.displayPeriod));
        Engine.TimerWindow = window;
        Engine.TimerId = kWindowTimerId;
        Engine.TimerMode = settings.displayPeriod;
    });
}

// Stops the window timer, closes the port if a run left it open and takes the run handlers
// away; the window thread still runs.
inline void StopEngine(HWND window) {
    HeadlessWindowRun([window] {
        KillTimer(window, kWindowTimerId);
        ClosePort(window);
    });
    RunTickHandler = nullptr;
    ConnectedTickHandler = nullptr;
}

// The run is over and its port closed, the engine idle again. ClosePort clears Busy as its
// last step, on the window thread.
inline bool RunOver(const ConnectionRecord& record) {
    return Engine.TimerMode == settings.displayPeriod && Engine.PortState == kPortClosed &&
           record.PortOpen == 0 && record.ReaderId == 0 && Engine.Busy == 0;
}

// Polls `done` every 2 ms for at most `timeoutMs`; `each` runs at every poll.
inline bool WaitUntil(const std::function<bool()>& done, int timeoutMs,
                      const std::function<void()>& each = nullptr) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < end) {
        if (each) each();
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return done();
}

// What a run started by the user came to, seen from outside while it ran.
struct UserRunSeen {
    bool over = false;         // RunOver within the time allowed
    bool portOpened = false;   // the port was seen open during the run
    int menuWhileRunning = -1; // the Synchronization command's state just after the start
};

// The Synchronization command on the window thread, then the engine's run left to itself
// until it is over (at most `timeoutMs`); `each` runs at every poll.
inline UserRunSeen RunUserSynchronization(HWND window, const ConnectionRecord& record,
                                          int timeoutMs,
                                          const std::function<void()>& each = nullptr) {
    UserRunSeen seen;
    HeadlessWindowRun([window] { StartManualSynchronization(window); });
    seen.menuWhileRunning = HeadlessMenuItemState(kCommandSynchronization);
    seen.over = WaitUntil([&] { return RunOver(record); }, timeoutMs,
                          [&] {
                              if (record.PortOpen == 1) seen.portOpened = true;
                              if (each) each();
                          });
    return seen;
}

// ---- the virtual clock against the simulator's ---------------------------------------------

// The virtual clock minus CLOCK_MONOTONIC, in nanoseconds, read to about a microsecond: the
// clock shows whole milliseconds, so the moment its millisecond changes is found between two
// monotonic readings. Local time is UTC here.
inline std::int64_t VirtualMinusMonotonicNs() {
    std::vector<std::int64_t> samples;
    for (int round = 0; round < 5; ++round) {
        TimeRecord previous{};
        std::int64_t previousBefore = MonoNs();
        GetLocalTime(&previous);
        for (;;) {
            std::int64_t before = MonoNs();
            TimeRecord now{};
            GetLocalTime(&now);
            std::int64_t after = MonoNs();
            if (now.wMilliseconds != previous.wMilliseconds) {
                tm fields = {};
                fields.tm_year = now.wYear - 1900;
                fields.tm_mon = now.wMonth - 1;
                fields.tm_mday = now.wDay;
                fields.tm_hour = now.wHour;
                fields.tm_min = now.wMinute;
                fields.tm_sec = now.wSecond;
                std::int64_t virtualNs =
                    std::int64_t(timegm(&fields)) * 1'000'000'000 + now.wMilliseconds * 1'000'000LL;
                // The millisecond began between the two readings of the clock, so between
                // `previousBefore` and `after`.
                std::int64_t crossing = previousBefore + (after - previousBefore) / 2;
                if (after - previousBefore < 20'000) // a clean bracket (no preemption)
                    samples.push_back(virtualNs - crossing);
                break;
            }
            previous = now;
            previousBefore = before;
        }
    }
    if (samples.empty()) return 0;
    std::sort(samples.begin(), samples.end());
    return samples[samples.size() / 2];
}

// What one synchronization achieved, from the record and the virtual clock.
struct SetMeasure {
    bool found = false;       // the on-time line was found in the record
    Event onTimeLine;         // the line at whose end the clock was set
    std::int64_t delayNs = 0; // the simulator's stamp of that line's end -> the clock set
    std::int64_t errorNs = 0; // the set clock minus the simulator's clock
};

// The Unix second of a local time (local time is UTC here).
inline std::int64_t SecondOf(const TimeRecord& time) {
    tm fields = {};
    fields.tm_year = time.wYear - 1900;
    fields.tm_mon = time.wMonth - 1;
    fields.tm_mday = time.wDay;
    fields.tm_hour = time.wHour;
    fields.tm_min = time.wMinute;
    fields.tm_sec = time.wSecond;
    return std::int64_t(timegm(&fields));
}

// The clock was set to `target` (whole seconds: the time the on-time line shows) when that
// line ended; `virtualMinusMono` is measured after the set. The virtual clock showed `target`
// exactly at the monotonic time target - virtualMinusMono: that is when it was set.
inline SetMeasure MeasureSet(const std::vector<Event>& events, std::int64_t targetSecond,
                             std::int64_t virtualMinusMono) {
    SetMeasure m;
    for (const Event& e : events) {
        if (e.event != "line" || e.kind != "time" || e.second != targetSecond) continue;
        std::int64_t setMono = targetSecond * 1'000'000'000 - virtualMinusMono;
        m.found = true;
        m.onTimeLine = e;
        m.delayNs = setMono - e.monoNs;
        // Virtual minus simulator clock, the same at every instant after the set.
        m.errorNs = (targetSecond * 1'000'000'000 - e.simNs) - m.delayNs;
    }
    return m;
}

} // namespace simsession
