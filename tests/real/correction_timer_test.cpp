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
#include <vector>

#include "clock/calendar.h"
#include "clock/clock_access.h"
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

// Every correction tick as the timer thread delivered it: when it came and at which
// millisecond of the clock's second.
struct TickSeen {
    std::int64_t monotonicUs;
    int phaseMs;          // read just before the engine's tick reads the clock itself
    bool engineNewSecond; // the engine's own reading began a new second on this tick
};
constexpr int kTicksKept = 8192;
TickSeen Ticks[kTicksKept];
std::atomic<int> TickCountSeen{0};
std::atomic<int> AppliedTick{-1}; // index of the tick that set the clock

void CorrectionTickOnTimer(HWND window) {
    if (HeadlessOnWindowThread()) OffTimerThread = true;
    const int index = TickCountSeen.load(std::memory_order_relaxed);
    TimeRecord now{};
    GetLocalTime(&now);
    timespec mono{};
    clock_gettime(CLOCK_MONOTONIC, &mono);
    const int secondBefore = Engine.LastSecond;
    CorrectionTick(window);
    if (index < kTicksKept) {
        Ticks[index] = {mono.tv_sec * 1000000LL + mono.tv_nsec / 1000, now.wMilliseconds,
                        Engine.LastSecond != secondBefore};
        TickCountSeen.store(index + 1, std::memory_order_relaxed);
    }
    if (Engine.TimerMode == kModeCoolDown && Engine.RunDone == kRunClockSet && index < kTicksKept)
        AppliedTick.store(index, std::memory_order_release);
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
        TickCountSeen = 0;
        AppliedTick = -1;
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
    while (AppliedTick.load(std::memory_order_acquire) < 0 &&
           std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(5ms);
    const int applied = AppliedTick.load(std::memory_order_acquire);
    if (applied < 0) {
        // No correction: right only if no two successive whole seconds had the same count
        // above the floor with the target tick coming in the second after them.
        HeadlessWindowRun([&] { SetTimerMode(window, settings.displayPeriod); });
        std::vector<int> counts;
        int count = 0;
        const int seen = std::min(TickCountSeen.load(), kTicksKept);
        for (int i = 1; i < seen; ++i) {
            ++count;
            if (Ticks[i].phaseMs < Ticks[i - 1].phaseMs) {
                counts.push_back(count);
                count = 0;
            }
        }
        std::string text;
        const int phase = CorrectionPhase(c.pending);
        for (std::size_t i = 1; i < counts.size(); ++i) {
            text += " " + std::to_string(counts[i]);
            if (i + 2 < counts.size() && counts[i] == counts[i + 1] &&
                counts[i] > Engine.MinTicksPerSecond && counts[i + 2] > phase * counts[i] / 100)
                ADD_FAILURE() << "a steady rate of " << counts[i] << " went unused";
        }
        GTEST_SKIP() << "the timer thread never ticked a steady rate within 15 s (ticks a "
                        "second:"
                     << text << ")";
    }
    const double after = VirtualMinusMonotonicUs();
    EXPECT_FALSE(OffTimerThread) << "the correction tick ran on the window thread";

    const double movedMs = (after - before) / 1000.0;
    const int phase = CorrectionPhase(c.pending); // centiseconds into the second
    const int target = Engine.CorrectionTarget;
    const double period = Engine.CorrectionPeriod;
    std::printf("moved %+.3f ms for %+d cs at %d ms into the second (aimed at %d), tick %d of "
                "%d\n",
                movedMs, c.pending, Ticks[applied].phaseMs, phase * 10, target,
                Engine.TicksLastSecond.load());

    // A tick that came after the aimed-at instant sets the clock as of that instant: the clock
    // moved by exactly the pending amount, however late the tick. One that came before it
    // (the count's cut) sets as of itself: the pending amount less how early it came. The
    // tick's clock reading cuts to whole milliseconds: a reading of 1 ms early may be either.
    const double late = Ticks[applied].phaseMs - phase * 10.0;
    const double expected = late >= 0 ? c.pending * 10.0 : c.pending * 10.0 - late;
    EXPECT_LE(movedMs - expected, 0.5);
    EXPECT_GE(movedMs - expected, late >= -1.0 && late < 0 ? -1.5 : -0.5);
    // What was recorded is what the tick count says moved, in whole centiseconds.
    EXPECT_NEAR(Tendency.appliedSinceReference, 0, 1);

    // The set came on the target tick of a second: `target` ticks after the first tick of that
    // second (the tick on which the engine's own reading wrapped round), the target computed
    // from the steady count. The test's reading comes a moment before the engine's, so near a
    // second's end the two may fall on either side of it: the engine's reading decides.
    EXPECT_EQ(target, phase * Engine.TicksLastSecond / 100);
    const int newSecond = applied - target;
    ASSERT_GE(newSecond, 1);
    EXPECT_TRUE(Ticks[newSecond].engineNewSecond) << "not a new second";
    for (int i = newSecond + 1; i <= applied; ++i)
        EXPECT_FALSE(Ticks[i].engineNewSecond) << "a second ended before the set";

    // And that tick is the one within one period after the aimed-at instant, when the timer
    // thread got its ticks on time from the new second to the set. A machine that delays the
    // thread by more than a millisecond there (a busy virtual machine does, even at real-time
    // priority) moves the tick, not the logic; that is reported instead of judged.
    double worstGapMs = 0;
    for (int i = newSecond; i <= applied; ++i)
        worstGapMs = std::max(worstGapMs, (Ticks[i].monotonicUs - Ticks[i - 1].monotonicUs) / 1e3);
    if (worstGapMs <= period + 1.0) {
        // The target tick stands at target x period into the second. With a steady count below
        // the nominal one (ticks lost earlier) the truncated target can fall up to one tick
        // before the aimed-at instant; at the nominal count the two agree.
        // The test's reading of the tick precedes the engine's by up to a millisecond.
        const double early = phase * 10.0 - target * period;
        EXPECT_GE(late, -early - 1.0);
        EXPECT_LE(late, period + 1.0);
        EXPECT_LE(movedMs - c.pending * 10.0, 1.0 + early);
        EXPECT_GE(movedMs - c.pending * 10.0, -(period + 2.0));
    } else {
        std::printf("the timer thread was delayed by up to %.1f ms before the set: the tick's "
                    "timing is not judged\n",
                    worstGapMs - period);
    }
}

INSTANTIATE_TEST_SUITE_P(Timer, TimerTable, ::testing::ValuesIn(kTimerCases),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
