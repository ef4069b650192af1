// The correction on the real multimedia timer thread with the virtual clock: a pending
// correction is applied at the tick whose instant makes the whole-second set right, so the
// virtual clock moves by the pending amount to within one correction period, whatever phase
// the clock's seconds had against the timer's ticks.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <string>
#include <thread>

#include "clock/calendar.h"
#include "clock/module_directory.h"
#include "clock/settings.h"
#include "clock/tendency.h"
#include "engine/correction_run.h"
#include "engine/engine_state.h"
#include "engine/errors.h"
#include "platform/clock.h"
#include "platform/headless/headless_window.h"

namespace {

using namespace std::chrono_literals;

std::atomic<bool> OffTimerThread{false};

void CorrectionTickOnTimer(HWND window) {
    if (HeadlessOnWindowThread()) OffTimerThread = true;
    CorrectionTick(window);
}

// The virtual clock minus the monotonic clock, in microseconds. GetLocalTime cuts to whole
// milliseconds, so the largest of many readings is taken (within a fraction of a ms).
double VirtualMinusMonotonicUs() {
    double best = -1e300;
    for (int i = 0; i < 200; ++i) {
        TimeRecord t{};
        GetLocalTime(&t);
        timespec mono{};
        clock_gettime(CLOCK_MONOTONIC, &mono);
        const double virtualUs =
            (((DayNumberOf(DateNumberOf(t)) * 24.0 + t.wHour) * 60 + t.wMinute) * 60 + t.wSecond) *
                1e6 +
            t.wMilliseconds * 1e3;
        const double monoUs = mono.tv_sec * 1e6 + mono.tv_nsec / 1e3;
        best = std::max(best, virtualUs - monoUs);
        std::this_thread::sleep_for(20us);
    }
    return best;
}

class CorrectionTimerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        char pattern[] = "/tmp/quorvane-correction-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        directory = pattern;
        std::snprintf(ModuleDirectory, sizeof ModuleDirectory, "%s/", directory.c_str());
        ResetEngineState();
        settings = Settings{};
        settings.machine = Others;
        settings.mmTimer = 1;
        settings.showDialog = 0;
        ClearAllErrors();
        CorrectionTickHandler = CorrectionTickOnTimer;
        CoolDownTickHandler = CoolDownTick;
        OffTimerThread = false;
        window = HeadlessWindowStart();
        ASSERT_NE(window, nullptr);
    }
    void TearDown() override {
        HeadlessWindowRun([&] {
            Engine.RunDone = kRunResultHandled;
            SetTimerMode(window, settings.displayPeriod);
        });
        HeadlessWindowStop();
        CorrectionTickHandler = nullptr;
        CoolDownTickHandler = nullptr;
        std::error_code ignored;
        std::filesystem::remove_all(directory, ignored);
    }

    // Noon of a plain day with the given milliseconds, and `d` centiseconds pending all day.
    static void Prepare(std::int32_t d, int ms) {
        TimeRecord noon{2024, 6, 0, 12, 12, 0, 0, static_cast<std::uint16_t>(ms)};
        ASSERT_TRUE(SetLocalTime(&noon));
        Tendency.referenceDate = 20240612;
        Tendency.referenceTime = 0;
        Tendency.tendency = 1000000;
        Tendency.appliedSinceReference = -d;
        Tendency.clockPhase = 0;
    }

    std::string directory;
    HWND window = nullptr;
};

struct TimerCase {
    const char* name;
    std::int32_t pending; // centiseconds
    // The clock's milliseconds when the command comes. The timer is armed a fraction of a
    // millisecond later, so its ticks fall about 2 ms into each 5 ms of the clock's second: no
    // tick sits where a little lateness would move it into the next second (ticks that do make
    // the counts alternate, and the correction waits for a steady rate).
    int startMs;
};

const TimerCase kTimerCases[] = {
    {"Plus37", 37, 2},
    {"Plus37OtherPhase", 37, 617},
    {"Minus35", -35, 272},
    {"Plus300OnTheFirstTick", 300, 857},
};

class TimerTable : public CorrectionTimerTest, public ::testing::WithParamInterface<TimerCase> {};

TEST_P(TimerTable, TheWholeSecondSetMovesTheClockByThePendingAmount) {
    const TimerCase& c = GetParam();
    Prepare(c.pending, c.startMs);
    const double before = VirtualMinusMonotonicUs();
    ASSERT_TRUE(HeadlessWindowRun([&] { StartManualCorrection(window); }));
    ASSERT_EQ(Engine.TimerMode, kModeCorrection);
    ASSERT_NE(Engine.MMTimerId, 0u);

    // Two equal seconds normally come within 3 s; a loaded machine may need longer.
    const auto until = std::chrono::steady_clock::now() + 15s;
    while (Engine.RunDone != kRunClockSet && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(5ms);
    ASSERT_EQ(Engine.RunDone, kRunClockSet) << "no steady tick rate within 15 s";
    const double after = VirtualMinusMonotonicUs();

    // Set late by the tick's phase within its period: moved a little less than asked, never
    // more. One period (5 ms) is the bound; 1 ms more for reading the two clocks.
    const double errorMs = (after - before) / 1000.0 - c.pending * 10.0;
    const double period = Engine.CorrectionPeriod;
    std::printf("moved %+.3f ms for %+d cs: error %+.3f ms, %d ticks a second, target %d\n",
                (after - before) / 1000.0, c.pending, errorMs, Engine.TicksLastSecond.load(),
                Engine.CorrectionTarget.load());
    EXPECT_LE(errorMs, 1.0);
    EXPECT_GE(errorMs, -(period + 1.0));
    EXPECT_FALSE(OffTimerThread) << "the correction tick ran on the window thread";
    // What was recorded is what moved, in whole centiseconds of the phase really used.
    EXPECT_NEAR(Tendency.appliedSinceReference, 0, 1);
}

INSTANTIATE_TEST_SUITE_P(Timer, TimerTable, ::testing::ValuesIn(kTimerCases),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
