// The correction run through the fake platform: the target tick found from two equal seconds
// above the floor and the clock set on it so that the whole-second result moves the clock by
// exactly the pending amount, the phase really used recorded, the cool-down lengths after a
// correction, a "FAIL" and a failed set, the automatic decision with its code 13, and the
// Correction command.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "clock/clock_access.h"
#include "engine/correction_run.h"
#include "engine_test_fixture.h"
#include "fake/fake_process.h"
#include "ui/time_setter.h"

namespace {

using FakeWindow::CallKind;

constexpr std::int32_t kIdle = 200; // settings.displayPeriod by default

std::int64_t MsOfDay(const TimeRecord& t) {
    return ((t.wHour * 60 + t.wMinute) * 60 + t.wSecond) * 1000LL + t.wMilliseconds;
}

class CorrectionRunTest : public EngineTest {
  protected:
    void SetUp() override {
        EngineTest::SetUp();
        FakeProcess::Reset();
        CorrectionTickHandler = CorrectionTick;
        CoolDownTickHandler = CoolDownTick;
        RunTimeSetterHandler = RunTimeSetter;
        FakeWindow::SetWindowProcedure([](HWND w, UINT message, WPARAM wParam, LPARAM lParam) {
            if (message == WM_TIMER) OnWindowTimer(w);
            if (message == WM_COMMAND && wParam == CMD_SET_TIMER_MODE)
                OnSetTimerModeCommand(w, lParam);
        });
        settings.machine = Others;
        // The engine as the idle mode leaves it at 12:00:00.
        FakeClock::Set(FakeClock::Time(2000, 1, 1, 12, 0, 0, 0));
        Engine.LastSecond = 0;
        StartIn(kIdle, 0);
    }

    // A pending correction of `d` centiseconds that stays the same for hours: the reference is
    // today's midnight, the tendency too slow to add anything today, and the applied sum -d.
    static void Pending(std::int32_t d) {
        Tendency.referenceDate = 20000101;
        Tendency.referenceTime = 0;
        Tendency.tendency = 1000000;
        Tendency.appliedSinceReference = -d;
    }

    // Runs the fake time until the engine is idle again (at most `limitMs`).
    static bool RunUntilIdle(std::int64_t limitMs = 20000) {
        for (std::int64_t ms = 0; ms < limitMs; ++ms) {
            FakeWindow::Run(1);
            if (Engine.TimerMode == kIdle) return true;
        }
        return false;
    }
};

// ---- where the clock is set ------------------------------------------------------------------

struct TargetCase {
    const char* name;
    std::int32_t pending;    // centiseconds
    std::int32_t mmTimer;    // 1: 5 ms multimedia timer (200 a second); 0: 4 ms window timer
    std::int32_t startMs;    // milliseconds of 12:00:00 at which the command comes
    std::int32_t target;     // CorrectionTarget of the steady second
    std::int32_t recorded;   // centiseconds RecordCorrection counts as applied
    std::int32_t jumpErrMax; // |clock jump - pending| in ms, at most
};

const TargetCase kTargetCases[] = {
    // 200 ticks a second, the new second seen on its first millisecond.
    {"Plus35At130Of200", 35, 1, 0, 130, 35, 0},
    {"Minus35At70Of200", -35, 1, 0, 70, -35, 0},
    {"Plus300OnTheFirstTick", 300, 1, 0, 0, 300, 0},
    {"Plus37At126Of200", 37, 1, 0, 126, 37, 0},
    // The ticks fall 2 ms into each second: the set is late by those 2 ms, less than a tick.
    {"Plus37OffGrid", 37, 1, 337, 126, 37, 2},
    // 250 ticks a second: 65 x 250 / 100 = 162 (162.5 cut), set at 0.648 s: 0.36 moved.
    {"WindowTimerPlus35", 35, 0, 0, 162, 36, 2},
};

class TargetTable : public CorrectionRunTest, public ::testing::WithParamInterface<TargetCase> {};

TEST_P(TargetTable, TheClockIsSetOnTheTargetTickOfASteadySecondAndWhatMovedIsRecorded) {
    const TargetCase& c = GetParam();
    settings.mmTimer = c.mmTimer;
    FakeWindow::Run(c.startMs);
    Pending(c.pending);

    StartManualCorrection(window);
    EXPECT_EQ(Engine.TimerMode, kModeCorrection);
    const std::int64_t startTick = FakeWindow::Tick();
    const std::int64_t startClock = MsOfDay(FakeClock::Now());

    for (int ms = 0; ms < 6000 && FakeClock::Sets().empty(); ++ms)
        FakeWindow::Run(1);
    ASSERT_EQ(FakeClock::Sets().size(), 1u);
    EXPECT_EQ(Engine.TimerMode, kModeCoolDown);
    EXPECT_EQ(Engine.CorrectionTarget, c.target);

    // The whole-second set moved the clock by the pending amount (to within the tick).
    const std::int64_t moved =
        MsOfDay(FakeClock::Now()) - startClock - (FakeWindow::Tick() - startTick);
    EXPECT_LE(std::abs(moved - c.pending * 10LL), c.jumpErrMax) << moved;
    EXPECT_EQ(FakeClock::Sets()[0].wMilliseconds, 0);
    // The privilege was taken for the set and given back.
    EXPECT_FALSE(FakeClock::PrivilegeEnabled());
    EXPECT_FALSE(FakeClock::CallsOf(FakeClock::CallKind::AdjustTokenPrivileges).empty());

    // What was recorded: the amount the clock really moved.
    EXPECT_EQ(Tendency.appliedSinceReference, -c.pending + c.recorded);
    char line[200];
    CopyLogLine(line, sizeof line);
    char amount[32];
    std::snprintf(amount, sizeof amount, "%+.2lf", c.recorded * 0.01);
    EXPECT_NE(std::string(line).find(std::string("  ") + amount + " Correction"), std::string::npos)
        << line;
    char status[StatusText::kSize];
    Engine.OverrideText.CopyTo(status);
    EXPECT_STREQ(status, amount);
    EXPECT_EQ(Engine.RunDone, kRunClockSet);
}

INSTANTIATE_TEST_SUITE_P(Targets, TargetTable, ::testing::ValuesIn(kTargetCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- the steady rate -------------------------------------------------------------------------

// Delivers the correction ticks by hand: `counts[i]` ticks evenly spread over second i, the
// first of them on the second's first millisecond.
void TickSeconds(HWND window, const std::vector<int>& counts) {
    for (int count : counts) {
        std::int64_t done = 0;
        for (int k = 0; k < count && Engine.TimerMode == kModeCorrection; ++k) {
            const std::int64_t at = k * 1000LL / count;
            FakeClock::Advance(at - done);
            done = at;
            CorrectionTick(window);
        }
        FakeClock::Advance(1000 - done);
    }
}

struct SteadyCase {
    const char* name;
    std::int32_t mmInUse;
    std::vector<int> counts;
    bool corrects;
};

const SteadyCase kSteadyCases[] = {
    {"AlternatingCountsNeverStart", 1, {199, 200, 199, 200, 199, 200, 199}, false},
    {"TwoEqualSecondsStart", 1, {199, 200, 199, 200, 200, 200}, true},
    {"EqualButAtTheMultimediaFloor", 1, {177, 177, 177, 177}, false},
    {"EqualJustAboveTheMultimediaFloor", 1, {178, 178, 178, 178}, true},
    {"WindowTimerTenTicksNeverStart", 0, {10, 10, 10, 10, 10}, false},
    {"WindowTimerElevenTicksStart", 0, {11, 11, 11, 11}, true},
};

class SteadyTable : public CorrectionRunTest, public ::testing::WithParamInterface<SteadyCase> {};

TEST_P(SteadyTable, OnlyTwoSuccessiveEqualCountsAboveTheFloorStartTheCorrection) {
    const SteadyCase& c = GetParam();
    Pending(35);
    Engine.MMInUse = c.mmInUse;
    Engine.TimerMode = kModeCorrection;
    Engine.CorrectionTarget = kNoCorrectionTarget;
    TickSeconds(window, c.counts);
    EXPECT_EQ(FakeClock::Sets().size(), c.corrects ? 1u : 0u);
    EXPECT_EQ(Engine.TimerMode, c.corrects ? kModeCoolDown : kModeCorrection);
}

INSTANTIATE_TEST_SUITE_P(Steady, SteadyTable, ::testing::ValuesIn(kSteadyCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The target tick may come late (the timer thread woke late, or was held): the set is made as
// of the instant it was aimed at, so the clock moves by exactly the pending amount and that is
// what is recorded. A tick early by the count's cut cannot be set as of a later instant: it
// sets as of itself, and records the phase it came at.
struct LateTickCase {
    const char* name;
    std::int32_t pending;    // centiseconds
    std::int32_t ticks;      // ticks a second, evenly spread from the second's first millisecond
    std::int32_t lateMs;     // how much later than its place the target tick comes (less than
                             // a tick: the ticks after it keep their places)
    std::int64_t movedMs;    // what the clock moved by
    std::int32_t recorded;   // centiseconds recorded as applied
    std::int64_t asOfBackMs; // how far before the set its instant lies
};

const LateTickCase kLateTickCases[] = {
    {"OnTime", 37, 200, 0, 370, 37, 0},
    {"ThreeMsLate", 37, 200, 3, 370, 37, 3},
    {"MinusFourMsLate", -35, 200, 4, -350, -35, 4},
    {"WholeSecondsFourMsLate", 300, 200, 4, 3000, 300, 4},
    // 250 ticks: 65 x 250 / 100 = 162 (162.5 cut), due at 648 ms, 2 ms before 650.
    {"EarlyByTheCut", 35, 250, 0, 352, 36, 0},
};

class LateTickTable : public CorrectionRunTest,
                      public ::testing::WithParamInterface<LateTickCase> {};

TEST_P(LateTickTable, ALateTargetTickSetsTheClockAsOfTheInstantItWasAimedAt) {
    const LateTickCase& c = GetParam();
    Pending(c.pending);
    Engine.MMInUse = 0; // the window timer's floor: any of these rates is steady
    Engine.TimerMode = kModeCorrection;
    Engine.CorrectionTarget = kNoCorrectionTarget;
    const std::int32_t target = CorrectionPhase(c.pending) * c.ticks / 100;
    const std::int64_t before = FakeClock::LocalNanoseconds() - FakeClock::Monotonic();
    for (int second = 0; second < 6 && FakeClock::Sets().empty(); ++second) {
        std::int64_t done = 0;
        for (int k = 0; k < c.ticks && FakeClock::Sets().empty(); ++k) {
            std::int64_t at = k * 1000LL / c.ticks;
            if (k == target) at += c.lateMs; // late in every second: the set's one among them
            FakeClock::Advance(at - done);
            done = at;
            CorrectionTick(window);
        }
        FakeClock::Advance(1000 - done);
    }
    ASSERT_EQ(FakeClock::Sets().size(), 1u);
    const FakeClock::Call set = FakeClock::CallsOf(FakeClock::CallKind::SetLocalTime)[0];
    EXPECT_EQ(set.elapsedNs, c.asOfBackMs * 1'000'000);
    const std::int64_t moved = FakeClock::LocalNanoseconds() - FakeClock::Monotonic() - before;
    EXPECT_EQ(moved, c.movedMs * 1'000'000);
    EXPECT_EQ(Tendency.appliedSinceReference, -c.pending + c.recorded);
}

INSTANTIATE_TEST_SUITE_P(LateTicks, LateTickTable, ::testing::ValuesIn(kLateTickCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A whole-second correction moves the clock across a second at which the pending amount steps
// on (the elapsed time it is counted from moved with the clock): what is recorded is still the
// amount the clock was set by, not the pending amount read after the set.
struct WholeSecondCase {
    const char* name;
    std::int32_t tendency; // hour units per centisecond; the reference is 2000-01-01 12:00:00
    TimeRecord start;      // the first steady second is the third: the set comes there
    std::int64_t movedMs;  // what the clock moved by
};

const WholeSecondCase kWholeSecondCases[] = {
    // 12:14:23: 242397 hour units, 100 pending; set to 12:14:24 (242400: 101 pending).
    {"AdvancedIntoTheNextStep", 2400, FakeClock::Time(2000, 1, 2, 12, 14, 21), 1000},
    // 12:00:00: 240000 hour units, -100 pending; set to 11:59:59 (239997: -99 pending).
    {"RetardedIntoThePreviousStep", -2400, FakeClock::Time(2000, 1, 2, 11, 59, 58), -1000},
};

class WholeSecondTable : public CorrectionRunTest,
                         public ::testing::WithParamInterface<WholeSecondCase> {};

TEST_P(WholeSecondTable, TheAmountSetIsRecordedWhenTheSetStepsThePendingAmount) {
    const WholeSecondCase& c = GetParam();
    Tendency.referenceDate = 20000101;
    Tendency.referenceTime = 120000;
    Tendency.tendency = c.tendency;
    Tendency.appliedSinceReference = 0;
    FakeClock::Set(c.start);
    Engine.MMInUse = 1;
    Engine.TimerMode = kModeCorrection;
    Engine.CorrectionTarget = kNoCorrectionTarget;
    Engine.TickCount = 0;
    Engine.TicksLastSecond = 0;
    const std::int64_t before = FakeClock::LocalNanoseconds() - FakeClock::Monotonic();
    TickSeconds(window, {200, 200, 200, 200});
    ASSERT_EQ(FakeClock::Sets().size(), 1u);
    const std::int64_t moved = FakeClock::LocalNanoseconds() - FakeClock::Monotonic() - before;
    EXPECT_EQ(moved, c.movedMs * 1'000'000);
    EXPECT_EQ(Tendency.appliedSinceReference, c.movedMs / 10);
    char status[StatusText::kSize];
    Engine.OverrideText.CopyTo(status);
    char amount[32];
    std::snprintf(amount, sizeof amount, "%+.2lf", static_cast<double>(c.movedMs) / 1000);
    EXPECT_STREQ(status, amount);
}

INSTANTIATE_TEST_SUITE_P(WholeSeconds, WholeSecondTable, ::testing::ValuesIn(kWholeSecondCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(CorrectionRunTest, ATargetThatDidNotComeInItsSecondIsLookedForAgain) {
    Pending(35); // 65 centiseconds into the second
    Engine.MMInUse = 1;
    Engine.TimerMode = kModeCorrection;
    Engine.CorrectionTarget = kNoCorrectionTarget;
    // Steady at 200: target 130. Then a second of only 120 ticks: the target never comes.
    TickSeconds(window, {200, 200, 120});
    EXPECT_EQ(Engine.CorrectionTarget, 130);
    EXPECT_TRUE(FakeClock::Sets().empty());
    TickSeconds(window, {190});
    EXPECT_EQ(Engine.CorrectionTarget, kNoCorrectionTarget);
    // 190 twice: 65 x 190 / 100 = 123, applied.
    TickSeconds(window, {190, 190});
    EXPECT_EQ(Engine.CorrectionTarget, 123);
    EXPECT_EQ(FakeClock::Sets().size(), 1u);
}

// ---- the cool-down ---------------------------------------------------------------------------

TEST_F(CorrectionRunTest, AfterACorrectionTheResultStaysUntilTheFifthNewSecondThenIdle) {
    settings.mmTimer = 1;
    Pending(35);
    std::ofstream(directory + "/DEVO.WAV") << "RIFF"; // the read-only files are looked up here
    StartManualCorrection(window);
    ASSERT_TRUE(RunUntilIdle());

    ASSERT_EQ(FakeClock::Sets().size(), 1u);
    const TimeRecord set = FakeClock::Sets()[0]; // the whole second the clock was set to
    auto posts = FakeWindow::CallsOf(CallKind::PostMessage);
    ASSERT_GE(posts.size(), 1u);
    EXPECT_EQ(posts[0].wParam, CMD_SET_TIMER_MODE);
    EXPECT_EQ(posts[0].lParam, kIdle);
    // The set itself is the first new second; the fifth comes four seconds later.
    EXPECT_EQ(MsOfDay(posts[0].at) / 1000 - MsOfDay(set) / 1000, 4);

    // The sound, played to its end, from the program's directory.
    auto sounds = FakeWindow::CallsOf(CallKind::PlaySound);
    ASSERT_EQ(sounds.size(), 1u);
    EXPECT_EQ(sounds[0].text, directory + "/DEVO.WAV");
    EXPECT_EQ(sounds[0].flags, SND_SYNC | SND_NODEFAULT | SND_NOSTOP);

    // Back to idle: the correction timer stopped, the commands enabled, the result handled.
    EXPECT_TRUE(FakeWindow::ActiveMultimediaTimers().empty());
    EXPECT_EQ(FakeWindow::WindowTimerPeriod(), static_cast<UINT>(kIdle));
    EXPECT_EQ(Engine.Busy, 0);
    EXPECT_EQ(FakeWindow::MenuItemState(CMD_SYNCHRONIZATION), MF_ENABLED);
    EXPECT_EQ(FakeWindow::MenuItemState(CMD_CORRECTION), MF_ENABLED);
    EXPECT_EQ(Engine.RunDone, kRunResultHandled);
    EXPECT_TRUE(std::filesystem::exists(directory + "/DEVO.HIS"));
    ASSERT_FALSE(FakeMessageBox::Boxes().empty()); // showDialog: the result's box
    EXPECT_NE(FakeMessageBox::Boxes()[0].text.find("+0.35 Correction"), std::string::npos);
}

TEST_F(CorrectionRunTest, APhaseThatTurnsNegativeShowsFailWithABeepUntilTheFourthNewSecond) {
    Pending(35);
    StartManualCorrection(window);
    FakeWindow::Run(1500);              // seconds 0 and 1 counted, not yet steady
    Tendency.appliedSinceReference = 0; // nothing pending any more: phase -2
    for (int ms = 0; ms < 3000 && Engine.TimerMode == kModeCorrection; ++ms)
        FakeWindow::Run(1);
    ASSERT_EQ(Engine.TimerMode, kModeCoolDown);
    const TimeRecord failedAt = FakeClock::Now();
    char status[StatusText::kSize];
    Engine.OverrideText.CopyTo(status);
    EXPECT_STREQ(status, "FAIL");
    EXPECT_EQ(FakeMessageBox::Beeps(), 1);
    EXPECT_LT(Engine.CorrectionTarget, 0);

    ASSERT_TRUE(RunUntilIdle());
    auto posts = FakeWindow::CallsOf(CallKind::PostMessage);
    ASSERT_GE(posts.size(), 1u);
    EXPECT_EQ(MsOfDay(posts[0].at) / 1000 - MsOfDay(failedAt) / 1000, 4);
    EXPECT_TRUE(FakeClock::Sets().empty());
    EXPECT_TRUE(FakeWindow::CallsOf(CallKind::PlaySound).empty());
    EXPECT_EQ(Engine.RunDone, kRunNoResult);
}

TEST_F(CorrectionRunTest, ASetThatFailsEndsAtTheSecondNewSecondWithoutSoundOrResult) {
    Pending(35);
    FakeClock::FailSetLocalTime();
    StartManualCorrection(window);
    for (int ms = 0; ms < 6000 && FakeClock::Sets().empty(); ++ms)
        FakeWindow::Run(1);
    ASSERT_EQ(FakeClock::Sets().size(), 1u); // tried once
    const TimeRecord triedAt = FakeClock::Now();
    EXPECT_EQ(Engine.TimerMode, kModeCoolDown);
    EXPECT_FALSE(FakeClock::PrivilegeEnabled());

    ASSERT_TRUE(RunUntilIdle());
    auto posts = FakeWindow::CallsOf(CallKind::PostMessage);
    ASSERT_GE(posts.size(), 1u);
    EXPECT_EQ(MsOfDay(posts[0].at) / 1000 - MsOfDay(triedAt) / 1000, 2);
    EXPECT_TRUE(FakeWindow::CallsOf(CallKind::PlaySound).empty());
    EXPECT_EQ(Engine.RunDone, kRunNoResult);
    EXPECT_EQ(Tendency.appliedSinceReference, -35); // nothing recorded
    EXPECT_FALSE(std::filesystem::exists(directory + "/DEVO.HIS"));
}

// ---- the automatic decision ------------------------------------------------------------------

struct DecideCase {
    const char* name;
    MachineKind machine;
    std::int32_t anyTimeRun;
    std::int32_t correct;
    std::int32_t showDialog;
    std::int32_t dontCorrect;
    std::int32_t pending;
    bool corrects;         // the correction mode begins
    const char* abortText; // code 13 pending with this text; null: code 13 not posted
};

const DecideCase kDecideCases[] = {
    {"SmallCorrectionOnOtherMachineAborts", Others, 1, 5, 1, 0, 42, false,
     "Abort 420ms correction."},
    {"SmallNegativeCorrectionAborts", Others, 1, 5, 1, 0, -42, false, "Abort -420ms correction."},
    {"AbortWithoutShowDialogIsSilent", Others, 1, 5, 0, 0, 42, false, nullptr},
    {"AtTheThresholdCorrects", Others, 1, 5, 1, 0, 50, true, nullptr},
    {"IbmAtAnyTimeRunIgnoresTheThreshold", IbmAt, 1, 5, 1, 0, 42, true, nullptr},
    {"IbmAtScheduledRunAborts", IbmAt, 0, 5, 1, 0, 42, false, "Abort 420ms correction."},
    {"CorrectZeroNeverAborts", Others, 0, 0, 1, 0, 1, true, nullptr},
    {"NothingPendingGoesIdleSilently", Others, 0, 0, 1, 0, 0, false, nullptr},
    {"ADayOrMoreGoesIdle", Others, 1, 0, 1, 0, 8640000, false, nullptr},
    {"DontCorrectGoesIdle", Others, 1, 0, 1, 1, 500, false, nullptr},
};

class DecideTable : public CorrectionRunTest, public ::testing::WithParamInterface<DecideCase> {};

TEST_P(DecideTable, TheEndOfTheWaitingPhaseCorrectsOrGoesIdle) {
    const DecideCase& c = GetParam();
    settings.machine = c.machine;
    settings.os = Win95; // no ZIZODI here
    settings.correct = c.correct;
    settings.showDialog = c.showDialog;
    settings.dontCorrect = c.dontCorrect;
    settings.showError = 0;
    Engine.AnyTimeRun = c.anyTimeRun;
    Engine.RetryWait = 30; // an automatic run: pending codes wait
    Pending(c.pending);
    StartIn(kModeRun, 1);

    DecideCorrection(window);

    EXPECT_EQ(Engine.TimerMode, c.corrects ? kModeCorrection : kIdle);
    EXPECT_EQ(Engine.Busy, c.corrects ? 1 : 0);
    char status[StatusText::kSize];
    Engine.OverrideText.CopyTo(status);
    EXPECT_STREQ(status, c.corrects ? "CORRECT" : "");
    if (c.corrects) {
        EXPECT_EQ(Engine.CorrectionTarget, kNoCorrectionTarget);
        EXPECT_EQ(FakeWindow::MenuItemState(CMD_CORRECTION), MF_GRAYED | MF_DISABLED);
    }
    if (c.abortText != nullptr) {
        EXPECT_EQ(Errors.ErrorState[ErrorCantCorrect], ErrorPending);
        char text[kErrorMessageSize];
        CopyErrorMessage(ErrorCantCorrect, text, sizeof text);
        EXPECT_STREQ(text, c.abortText);
    } else {
        EXPECT_EQ(Errors.ErrorState[ErrorCantCorrect], ErrorClear);
    }
    EXPECT_TRUE(FakeProcess::Starts().empty());
}

INSTANTIATE_TEST_SUITE_P(Decide, DecideTable, ::testing::ValuesIn(kDecideCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- the Correction command ------------------------------------------------------------------

TEST_F(CorrectionRunTest, TheCommandRefusesWhenNothingCanBeCorrected) {
    for (std::int32_t pending : {0, 8640000, -8640000}) {
        FakeMessageBox::Reset();
        Pending(pending);
        StartManualCorrection(window);
        EXPECT_EQ(Engine.TimerMode, kIdle);
        EXPECT_EQ(Engine.Busy, 0);
        ASSERT_EQ(FakeMessageBox::Boxes().size(), 1u);
        const auto box = FakeMessageBox::Boxes()[0];
        EXPECT_EQ(box.text, "Can't correct your system time.");
        EXPECT_EQ(box.caption, "Quorvane");
        EXPECT_EQ(box.style, MB_OK | MB_ICONEXCLAMATION);
        EXPECT_EQ(box.owner, window);
        EXPECT_EQ(FakeMessageBox::Beeps(), 1);
    }
}

TEST_F(CorrectionRunTest, TheCommandStartsAtOnceIgnoringThresholdAndDontCorrect) {
    settings.correct = 9;
    settings.dontCorrect = 1;
    settings.mmTimer = 1;
    Engine.RunDone = kRunResultHandled;
    Pending(3);
    StartManualCorrection(window);
    EXPECT_EQ(Engine.TimerMode, kModeCorrection);
    EXPECT_EQ(Engine.MMInUse, 1);
    EXPECT_EQ(FakeWindow::ActiveMultimediaTimers().size(), 1u);
    EXPECT_EQ(Engine.Busy, 1);
    EXPECT_EQ(Engine.RunDone, kRunNoResult);
    EXPECT_EQ(FakeWindow::MenuItemState(CMD_SYNCHRONIZATION), MF_GRAYED | MF_DISABLED);
    char status[StatusText::kSize];
    Engine.OverrideText.CopyTo(status);
    EXPECT_STREQ(status, "CORRECT");
    EXPECT_FALSE(FakeWindow::CallsOf(CallKind::InvalidateRect).empty());
}

// A correction whose timer cannot be made (either timer) does not start: the run commands stay
// free, so the next press can start it.
TEST_F(CorrectionRunTest, TheCommandWhoseTimerCannotBeMadeLeavesTheCommandsFree) {
    for (int mmTimer : {0, 1}) {
        SCOPED_TRACE(mmTimer);
        TearDown();
        SetUp();
        settings.mmTimer = mmTimer;
        Pending(35);
        FakeWindow::FailSetTimer(true);
        FakeWindow::FailTimeSetEvent(true);
        StartManualCorrection(window);
        FakeWindow::FailSetTimer(false);
        FakeWindow::FailTimeSetEvent(false);
        EXPECT_NE(Engine.TimerMode, kModeCorrection);
        EXPECT_EQ(Engine.Busy, 0);
        EXPECT_EQ(FakeWindow::MenuItemState(CMD_SYNCHRONIZATION) & MF_GRAYED, 0);
        StartManualCorrection(window);
        EXPECT_EQ(Engine.TimerMode, kModeCorrection);
        EXPECT_EQ(Engine.Busy, 1);

        // The same at the end of an automatic run's waiting phase.
        TearDown();
        SetUp();
        settings.mmTimer = mmTimer;
        settings.os = Win95; // no ZIZODI here
        Engine.RetryWait = 30;
        Pending(35);
        StartIn(kModeRun, 1);
        FakeWindow::FailSetTimer(true);
        FakeWindow::FailTimeSetEvent(true);
        DecideCorrection(window);
        FakeWindow::FailSetTimer(false);
        FakeWindow::FailTimeSetEvent(false);
        EXPECT_NE(Engine.TimerMode, kModeCorrection);
        EXPECT_EQ(Engine.Busy, 0);
        EXPECT_EQ(FakeWindow::MenuItemState(CMD_CORRECTION) & MF_GRAYED, 0);
    }
}

TEST_F(CorrectionRunTest, MinimisedTheStatusWordsGoToTheCaption) {
    FakeWindow::SetIconic(true);
    Pending(35);
    StartManualCorrection(window);
    EXPECT_EQ(FakeWindow::Caption(), "CORRECT");
    FakeWindow::Run(1500);
    Tendency.appliedSinceReference = 0;
    FakeWindow::Run(2000);
    EXPECT_EQ(FakeWindow::Caption(), "FAIL");
}

} // namespace
