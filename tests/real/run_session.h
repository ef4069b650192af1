// The engine's own runs against quorvane-sim over a real pty, with real threads, for the
// end-to-end tests of the runs: the simulator on COM1, the program's files in a scratch home,
// the engine's run handlers, the headless window thread with the engine idle on its window
// timer, and the VIRTUAL clock measured against the simulator's.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "clock/history.h"
#include "clock/module_directory.h"
#include "clock/settings.h"
#include "clock/tendency.h"
#include "engine/engine_state.h"
#include "engine/errors.h"
#include "engine/sync_run.h"
#include "link/modem.h"
#include "link/serial_port.h"
#include "link/time_codes.h"
#include "platform/clock.h"
#include "platform/headless/headless_window.h"
#include "pty_pair.h"
#include "sim_session.h"
#include "test_support.h"

// These runs always synchronize; a run that only corrects never reaches here.
__attribute__((weak)) void DecideCorrection(HWND window) {
    ADD_FAILURE() << "no correction was expected";
    SetTimerMode(window, settings.displayPeriod);
}

namespace runsession {

using namespace simsession;

inline constexpr std::int64_t kSimOffsetMs = (3 * 60 + 17) * 60 * 1000; // +3 h 17 min

class RunEndToEndTest : public ::testing::Test {
  protected:
    void SetUp() override {
        setenv("TZ", "UTC", 1);
        tzset();
        ASSERT_FALSE(SimulatorPath().empty()) << "quorvane-sim is not built";
    }

    void TearDown() override {
        if (window != nullptr) {
            StopEngine(window);
            SetConnectionOf(window, nullptr);
            HeadlessWindowStop();
        }
        RunTickHandler = nullptr;
        ConnectedTickHandler = nullptr;
        delete record;
        sim.reset();
    }

    // The simulator with `arguments` on COM1, the program's files in the scratch home, default
    // settings with a short `wait`, the engine's run handlers, and the headless window thread
    // with the engine idle on its window timer. No automatic run starts unless `automatic`.
    void Start(const std::vector<std::string>& arguments, bool automatic, int country = 0) {
        std::vector<std::string> args = {"--offset-ms", std::to_string(kSimOffsetMs), "--ring-ms",
                                         "300"};
        args.insert(args.end(), arguments.begin(), arguments.end());
        sim = std::make_unique<Simulator>(args, home.Path() + "/sim-record.jsonl");
        ASSERT_TRUE(sim->Ok());
        home.MapPorts("COM1=" + sim->Pty() + "\n");
        ASSERT_EQ(FillModuleDirectory(), 1);
        ResetEngineState();
        settings = Settings{};
        settings.country = static_cast<uint16_t>(country);
        std::snprintf(settings.command, sizeof settings.command, "%s", "ATZ");
        std::snprintf(settings.line, sizeof settings.line, "%s", "0,");
        for (int i = 0; i < kHostCount; ++i)
            std::snprintf(settings.host[i], sizeof settings.host[i], "%s",
                          TimeServiceTable[i].DefaultNumber);
        settings.wait = 10;                      // the least the settings allow
        settings.configState = kConfigConfirmed; // the first automatic attempt waits 5 s
        settings.dontCorrect = 1;
        ClearAllErrors();
        Errors.LastErrorCode = 0;
        SetLogLine("");
        History.logLinePending = 0;
        ClearTendency(); // no synchronization recorded: one is due
        Modem.ModemState = AwaitResetOk;
        window = HeadlessWindowStart();
        Errors.OwnerWindow = window;
        record = new ConnectionRecord;
        record->PortNumber = 1;
        record->BaudRate = 9600;
        record->ServiceIndex = country;
        SetConnectionOf(window, record);
        if (!automatic) {
            Engine.ScheduledHour = 25; // no hour: the minute check never finds a run due
            Engine.ScheduledMinute = 0;
        }
        StartEngineIdle(window);
    }

    // A fresh simulator and engine for the next row of a table of user runs, the home kept but
    // for the last call's DEVO.LOG and DEVO.HIS.
    void Restart(const std::vector<std::string>& arguments, int country = 0) {
        if (window != nullptr) TearDown();
        record = nullptr;
        window = nullptr;
        for (const char* name : {"/DEVO.LOG", "/DEVO.HIS"}) // one call's files each time
            std::remove((home.Path() + name).c_str());
        Start(arguments, false, country);
        settings.tdkWait = 0; // no "TELJJY": the code comes at once
    }

    // Polls `done` every 2 ms for at most `timeoutMs`; `each` runs at every poll.
    static bool WaitFor(const std::function<bool()>& done, int timeoutMs,
                        const std::function<void()>& each = nullptr) {
        return WaitUntil(done, timeoutMs, each);
    }

    // The run is over and its port closed, the engine idle again.
    bool RunOver() const { return simsession::RunOver(*record); }

    std::vector<std::string> BoxTexts() const {
        std::vector<std::string> texts;
        for (const HeadlessBox& box : HeadlessRecentBoxes())
            texts.push_back(box.text);
        return texts;
    }

    static int CountOf(const std::vector<std::string>& texts, const std::string& text) {
        return static_cast<int>(std::count(texts.begin(), texts.end(), text));
    }

    ScratchHome home;
    std::unique_ptr<Simulator> sim;
    HWND window = nullptr;
    ConnectionRecord* record = nullptr;
};

inline std::vector<std::string> Texts(const std::vector<Event>& events, const char* kind) {
    std::vector<std::string> texts;
    for (const Event& e : events)
        if (e.event == kind) texts.push_back(e.text);
    return texts;
}

inline int Dials(const std::vector<Event>& events) {
    int n = 0;
    for (const std::string& command : Texts(events, "command"))
        if (command.rfind("ATD", 0) == 0) ++n;
    return n;
}

// Puts the virtual clock at the next instant after now + 1 s whose second of the minute is
// `second` and whose millisecond is `ms`.
inline void MoveVirtualClockTo(int second, int ms) {
    TimeRecord now{};
    GetLocalTime(&now);
    std::int64_t target = SecondOf(now) + 2;
    while (target % 60 != second)
        ++target;
    time_t t = static_cast<time_t>(target);
    tm f = {};
    gmtime_r(&t, &f);
    TimeRecord set{};
    set.wYear = static_cast<WORD>(f.tm_year + 1900);
    set.wMonth = static_cast<WORD>(f.tm_mon + 1);
    set.wDay = static_cast<WORD>(f.tm_mday);
    set.wHour = static_cast<WORD>(f.tm_hour);
    set.wMinute = static_cast<WORD>(f.tm_min);
    set.wSecond = static_cast<WORD>(f.tm_sec);
    set.wMilliseconds = static_cast<WORD>(ms);
    ASSERT_TRUE(SetLocalTime(&set));
}

// Moves the virtual clock on by one second.
inline void MoveVirtualClockOnASecond() {
    TimeRecord now{};
    GetLocalTime(&now);
    time_t t = static_cast<time_t>(SecondOf(now) + 1);
    tm f = {};
    gmtime_r(&t, &f);
    TimeRecord set{static_cast<WORD>(f.tm_year + 1900),
                   static_cast<WORD>(f.tm_mon + 1),
                   0,
                   static_cast<WORD>(f.tm_mday),
                   static_cast<WORD>(f.tm_hour),
                   static_cast<WORD>(f.tm_min),
                   static_cast<WORD>(f.tm_sec),
                   now.wMilliseconds};
    ASSERT_TRUE(SetLocalTime(&set));
}

// How far the timings may stray. The logged offset is measured in ticks of the connected
// mode: on the multimedia timer its period is 10 ms, and on a busy machine a few late ticks
// are the measure's grain (up to 4 seen with both cores loaded); the 5 ms window timer comes
// as the window thread gets to it, with no promise of regularity, and is allowed more. Either
// bound still tells a real measurement from a saturated or whole-second figure. Under
// ThreadSanitizer every thread runs many times slower, the simulator's lines come late and the
// ticks irregular: there the runs are checked for their races and their results, and the timing
// only to well within the second.
#if defined(__SANITIZE_THREAD__)
inline constexpr std::int64_t kSetErrorBoundNs = 300'000'000;
inline constexpr double kOffsetBoundMultimedia = 0.3;
inline constexpr double kOffsetBoundWindowTimer = 0.3;
#else
inline constexpr std::int64_t kSetErrorBoundNs = 5'000'000;
inline constexpr double kOffsetBoundMultimedia = 0.06;
inline constexpr double kOffsetBoundWindowTimer = 0.1;
#endif

// VirtualMinusMonotonicNs, which gives 0 when no reading bracketed a change of millisecond
// closely enough (a slow or loaded machine): asked again until it measures.
inline std::int64_t MeasuredVirtualMinusMonotonicNs() {
    std::int64_t value = 0;
    for (int round = 0; round < 50 && value == 0; ++round)
        value = VirtualMinusMonotonicNs();
    return value;
}

// The run's clock set, against the simulator's clock, and its account in DEVO.LOG: the set
// within 5 ms of the simulator's clock (or, when `againstSimulatorClock` is false, of the
// instant the line's CR was due, leaving out how late the simulator wrote it on a busy
// machine), and the logged offset the one really measured, that is the simulator's clock
// minus the virtual clock before the set (`virtualMinusMonoBefore`), to a few ticks of the
// timer that carried the connected mode (MMInUse).
inline void ExpectSynchronized(const Simulator& sim, const std::string& log,
                               std::int64_t virtualMinusMonoBefore, bool againstSimulatorClock) {
    const double offsetBound =
        Engine.MMInUse == 1 ? kOffsetBoundMultimedia : kOffsetBoundWindowTimer;
    ASSERT_NE(virtualMinusMonoBefore, 0);
    std::vector<Event> events = sim.Record();
    std::int64_t virtualMinusMono = MeasuredVirtualMinusMonotonicNs();
    ASSERT_NE(virtualMinusMono, 0);
    SetMeasure m = MeasureSet(events, SecondOf(Engine.ClockSample.Load()), virtualMinusMono);
    ASSERT_TRUE(m.found) << "no time-code line shows the time the clock was set to";
    // How late the simulator wrote the line's CR after the second the line shows.
    const std::int64_t lateNs =
        m.onTimeLine.simNs - SecondOf(Engine.ClockSample.Load()) * 1'000'000'000;
    std::printf("clock set %.3f ms after the line's end; error %+.3f ms; simulator late %.3f ms\n",
                m.delayNs / 1e6, m.errorNs / 1e6, lateNs / 1e6);
    if (againstSimulatorClock) {
        EXPECT_LT(std::llabs(m.errorNs), kSetErrorBoundNs)
            << "error " << m.errorNs << " ns, delay " << m.delayNs << " ns";
    } else {
        EXPECT_LT(std::llabs(m.errorNs + lateNs), kSetErrorBoundNs)
            << "error " << m.errorNs << " ns, simulator late " << lateNs << " ns";
    }

    std::smatch parts;
    ASSERT_TRUE(std::regex_match(
        log, parts, std::regex("[0-9/]{8} [0-9:]{8}  ([+-][0-9]+\\.[0-9][0-9]) Synchronization\n")))
        << log;
    const double logged = std::stod(parts[1].str());
    const double measured =
        double(m.onTimeLine.simNs - m.onTimeLine.monoNs - virtualMinusMonoBefore) / 1e9;
    EXPECT_NEAR(logged, measured, offsetBound) << log;
    std::printf("offset logged %+.2f s, measured %+.4f s\n", logged, measured);
}

} // namespace runsession
