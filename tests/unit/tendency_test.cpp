// The error tendency model on the fake clock: learning the drift from synchronizations more
// than 24 hours apart, the pending correction, whether a synchronization is due, and
// recording a correction.
#include <gtest/gtest.h>
#include <string>

#include "clock/calendar.h"
#include "clock/clock_access.h"
#include "clock/history.h"
#include "clock/settings.h"
#include "clock/tendency.h"
#include "comma_locale.h"
#include "engine/engine_state.h"
#include "engine/errors.h"
#include "fake/fake_clock.h"
#include "fake/fake_window.h"
#include "test_support.h"

namespace {

using FakeClock::Time;

std::string LogLineText() {
    char text[kLogLineSize];
    CopyLogLine(text, sizeof text);
    return text;
}

std::string OverrideText() {
    char text[StatusText::kSize];
    Engine.OverrideText.CopyTo(text);
    return text;
}

class TendencyTest : public ::testing::Test {
  protected:
    void SetUp() override {
        FakeWindow::Reset(); // resets the fake clock too
        FakeClock::Reset();
        settings = Settings{};
        settings.country = 1;
        ClearTendency();
        SetLogLine("");
        History.logLinePending = 0;
        ClearAllErrors();
        Errors.LastErrorCode = 0;
        Engine.OverrideText.Clear();
        Engine.TimerWindow = nullptr;
    }
    void TearDown() override { settings = Settings{}; }

    static void Reference(std::int32_t date, std::int32_t time, std::int32_t tendency = 0,
                          std::int32_t applied = 0) {
        Tendency.referenceDate = date;
        Tendency.referenceTime = time;
        Tendency.tendency = tendency;
        Tendency.appliedSinceReference = applied;
    }

    // A synchronization that sets the clock to newTime, which the local clock showed as
    // oldTime (plus ticks of ticksPerSecond) just before.
    static std::int32_t Synchronize(const TimeRecord& newTime, const TimeRecord& oldTime,
                                    std::int32_t ticks = 0, std::int32_t ticksPerSecond = 0) {
        FakeClock::Set(newTime);
        return UpdateTendency(newTime, oldTime, ticks, ticksPerSecond);
    }
};

// The worked example: reference at 12:00:00 on day D, nothing applied; a synchronization at
// 12:00:00 on D + 2 finds the clock 2.00 s slow: tendency 2400. A day later 1.00 s is
// pending; once a correction run applied it, nothing is pending until more time passes.
TEST_F(TendencyTest, WorkedExample) {
    Reference(20000101, 120000);
    EXPECT_EQ(Synchronize(Time(2000, 1, 3, 12, 0, 0), Time(2000, 1, 3, 11, 59, 58)), 200);
    EXPECT_EQ(Tendency.tendency, 2400);
    EXPECT_EQ(Tendency.referenceDate, 20000103);
    EXPECT_EQ(Tendency.referenceTime, 120000);
    EXPECT_EQ(Tendency.appliedSinceReference, 0);

    FakeClock::Set(Time(2000, 1, 4, 12, 0, 0));
    EXPECT_EQ(PendingCorrection(), 100);
    EXPECT_EQ(DateNumberOf(Engine.NowSample.Load()), 20000104); // the reading is kept

    // The correction run: the moment of the set, the set, the record.
    const std::int32_t pending = PendingCorrection();
    ASSERT_EQ(CorrectionPhase(pending), 0);
    Engine.ClockSample.Store(FakeClock::Now());
    ASSERT_EQ(SetClockByOffset(pending), 1);
    EXPECT_EQ(RecordCorrection(0, pending), 1);
    EXPECT_EQ(Tendency.appliedSinceReference, 100);
    EXPECT_EQ(PendingCorrection(), 0);
    EXPECT_EQ(LogLineText(), "04/01/00 12:00:01  +1.00 Correction");
    EXPECT_EQ(OverrideText(), "+1.00");
    EXPECT_EQ(History.logLinePending, 1);
}

TEST_F(TendencyTest, FirstSynchronizationOnlySetsTheReference) {
    EXPECT_EQ(Synchronize(Time(2000, 5, 6, 7, 30, 0), Time(2000, 5, 6, 7, 29, 0)), 6000);
    EXPECT_EQ(Tendency.tendency, 0);
    EXPECT_EQ(Tendency.referenceDate, 20000506);
    EXPECT_EQ(Tendency.referenceTime, 75000);
}

TEST_F(TendencyTest, WithinADayTheReferenceMovesAndTheTendencyStays) {
    Reference(20000101, 120000, 1234, 55);
    // 23 hours later, and exactly 24 hours later (not more than 24 hours)
    for (const TimeRecord& when : {Time(2000, 1, 2, 11, 0, 0), Time(2000, 1, 2, 12, 0, 0)}) {
        Reference(20000101, 120000, 1234, 55);
        TimeRecord before = when;
        before.wSecond = 10; // the clock was 10 s fast
        Synchronize(when, before);
        EXPECT_EQ(Tendency.tendency, 1234);
        EXPECT_EQ(Tendency.referenceDate, 20000102);
        EXPECT_EQ(Tendency.referenceTime, HourUnitsOfDay(when));
        EXPECT_EQ(Tendency.appliedSinceReference, 0);
    }
}

TEST_F(TendencyTest, ElapsedSinceReferenceInHourUnits) {
    EXPECT_EQ(ElapsedSinceReference(Time(2000, 1, 3, 12, 10, 0)), 0); // no reference
    Reference(20000101, 120000);
    EXPECT_EQ(ElapsedSinceReference(Time(2000, 1, 3, 12, 10, 0)), 481666);
    EXPECT_EQ(ElapsedSinceReference(Time(2000, 1, 1, 12, 0, 0, 999)), 0);
    EXPECT_EQ(ElapsedSinceReference(Time(2000, 1, 1, 11, 0, 0)), -10000);
    EXPECT_EQ(ElapsedSinceReference(Time(2000, 3, 1, 12, 0, 0)), 60 * 240000); // leap day
    // more than 32 bits of hour units stop at the limit instead of wrapping
    Reference(19890101, 0);
    EXPECT_EQ(ElapsedSinceReference(Time(2099, 12, 31, 12, 0, 0)), INT32_MAX);
}

// A history file with nonsense in it: what it predicts stops at the 32-bit limits instead of
// wrapping round to a small amount, so the correction is refused rather than applied wrongly.
TEST_F(TendencyTest, ACorruptHistoryGivesLimitsNotWrappedAmounts) {
    Reference(19890101, 0, 1, INT32_MIN);
    FakeClock::Set(Time(2099, 12, 31, 12, 0, 0));
    EXPECT_EQ(PendingCorrection(), INT32_MAX);
    EXPECT_EQ(CorrectionPhase(PendingCorrection()), -1);

    // a synchronization puts the reference right again
    Synchronize(Time(2099, 12, 31, 12, 0, 0), Time(2099, 12, 31, 11, 59, 59));
    EXPECT_EQ(Tendency.referenceDate, 20991231);
    EXPECT_EQ(Tendency.referenceTime, 120000);
    EXPECT_EQ(Tendency.appliedSinceReference, 0);
    FakeClock::Set(Time(2099, 12, 31, 13, 0, 0));
    EXPECT_EQ(ElapsedSinceReference(FakeClock::Now()), 10000);
}

TEST_F(TendencyTest, GoodAberrationLimitsWhatUpdatesTheTendency) {
    const TimeRecord newTime = Time(2000, 1, 3, 12, 10, 0); // 481666 hour units after
    struct Case {
        std::int32_t goodAberration;
        TimeRecord oldTime;
        std::int32_t ticks, ticksPerSecond;
        std::int32_t residual;
        bool updated;
    } cases[] = {
        {1, Time(2000, 1, 3, 12, 8, 59), 99, 100, 6001, false}, // 60.01 s over one minute
        {1, Time(2000, 1, 3, 12, 9, 0), 0, 100, 6000, true},    // 60.00 s is within it
        {1, Time(2000, 1, 3, 12, 11, 1), 1, 100, -6101, false}, // fast counts the same
        {2, Time(2000, 1, 3, 12, 7, 59), 99, 100, 12001, false},
        {0, Time(2000, 1, 3, 12, 1, 40), 0, 100, 50000, true}, // 0: no limit
    };
    for (const Case& c : cases) {
        SetUp();
        settings.goodAberration = c.goodAberration;
        Reference(20000101, 120000);
        EXPECT_EQ(Synchronize(newTime, c.oldTime, c.ticks, c.ticksPerSecond), c.residual);
        EXPECT_EQ(Tendency.referenceDate, 20000103); // the reference moves either way
        EXPECT_EQ(Tendency.referenceTime, HourUnitsOfDay(newTime));
        if (c.updated) {
            EXPECT_EQ(Tendency.tendency, 481666 / c.residual) << c.residual;
            EXPECT_EQ(Errors.LastErrorCode, 0);
        } else {
            EXPECT_EQ(Tendency.tendency, 0) << c.residual;
            EXPECT_EQ(Errors.LastErrorCode, ErrorTendencyStale);
            EXPECT_EQ(Errors.ErrorState[ErrorTendencyStale], ErrorPending);
        }
    }
}

TEST_F(TendencyTest, ATinyTotalDriftMeansNoTendency) {
    struct Case {
        std::int32_t ticks; // of 100 per second, with the clock one second behind
        std::int32_t total;
        std::int32_t tendency;
    } cases[] = {
        {97, 3, 0}, {100, 0, 0}, {103, -3, 0}, {104, -4, 480000 / -4}, {96, 4, 480000 / 4},
    };
    for (const Case& c : cases) {
        SetUp();
        Reference(20000101, 120000);
        Tendency.tendency = 0;
        EXPECT_EQ(
            Synchronize(Time(2000, 1, 3, 12, 0, 0), Time(2000, 1, 3, 11, 59, 59), c.ticks, 100),
            c.total);
        EXPECT_EQ(Tendency.tendency, c.tendency) << c.total;
    }
}

TEST_F(TendencyTest, AnyTendencyIsReplacedByTheNewMeasurement) {
    Reference(20000101, 120000, 555);
    // the drift over the whole span, what was applied included, gives the new tendency
    FakeClock::Set(Time(2000, 1, 3, 12, 0, 0));
    const std::int32_t pending = PendingCorrection(); // 480000 / 555
    Tendency.appliedSinceReference = pending;         // everything predicted was applied
    Synchronize(Time(2000, 1, 3, 12, 0, 0), Time(2000, 1, 3, 11, 59, 59), 97, 100);
    EXPECT_EQ(Tendency.tendency, 480000 / (pending + 3));
}

TEST_F(TendencyTest, SubSecondFractionOfTheMarker) {
    struct Case {
        std::int32_t ticks, ticksPerSecond, residual;
    } cases[] = {
        {30, 0, 200},   // no tick rate: no fraction
        {30, 120, 175}, // 30 * 100 / 120 = 25
        {0, 100, 200},
        {119, 120, 101}, // 99 truncated
    };
    for (const Case& c : cases) {
        SetUp();
        EXPECT_EQ(Synchronize(Time(2000, 1, 3, 12, 0, 0), Time(2000, 1, 3, 11, 59, 58), c.ticks,
                              c.ticksPerSecond),
                  c.residual);
    }
}

TEST_F(TendencyTest, ThePendingCorrectionCountsAsApplied) {
    Reference(20000101, 120000, 2400, 40);
    // three days on: 300 predicted, 40 applied, so 260 were due; the clock was 1.00 s slow
    EXPECT_EQ(Synchronize(Time(2000, 1, 4, 12, 0, 0), Time(2000, 1, 4, 11, 59, 59)), 100 - 260);
    EXPECT_EQ(Tendency.tendency, 720000 / (300 - 160));
    EXPECT_EQ(Tendency.appliedSinceReference, 0);
}

TEST_F(TendencyTest, RtcModeCarriesTheBatteryClockPhase) {
    settings.machine = IbmAt;
    settings.os = Win95;
    Tendency.clockPhase = 30;
    EXPECT_EQ(Synchronize(Time(2000, 1, 3, 12, 0, 0), Time(2000, 1, 3, 11, 59, 58), 50, 100),
              200 - 50 + 30);
    EXPECT_EQ(Tendency.clockPhase, 50);

    settings.os = NT; // not RTC mode: the phase is left alone
    EXPECT_EQ(Synchronize(Time(2000, 1, 3, 13, 0, 0), Time(2000, 1, 3, 12, 59, 58), 20, 100), 180);
    EXPECT_EQ(Tendency.clockPhase, 50);
}

TEST_F(TendencyTest, PendingCorrectionTable) {
    struct Case {
        std::int32_t tendency, applied;
        TimeRecord now;
        std::int32_t pending;
    } cases[] = {
        {0, 0, Time(2000, 1, 9, 12, 0, 0), 0},        // no tendency: nothing
        {2400, 0, Time(2000, 1, 1, 12, 0, 0), 0},     // no time elapsed
        {2400, 0, Time(2000, 1, 1, 11, 0, 0), 0},     // before the reference
        {2400, 0, Time(2000, 1, 2, 12, 0, 0), 100},   // one second a day
        {2400, 30, Time(2000, 1, 2, 12, 0, 0), 70},   // less what was applied
        {2400, 150, Time(2000, 1, 2, 12, 0, 0), -50}, // more applied than predicted
        {-2400, 0, Time(2000, 1, 2, 12, 0, 0), -100}, // a fast clock
        {2400, 0, Time(2000, 1, 1, 13, 0, 0), 4},     // 10000 / 2400, truncated
    };
    for (const Case& c : cases) {
        SetUp();
        Reference(20000101, 120000, c.tendency, c.applied);
        FakeClock::Set(c.now);
        EXPECT_EQ(PendingCorrection(), c.pending) << c.tendency << " " << c.applied;
        EXPECT_EQ(FakeClock::LocalTimeReads(), c.tendency == 0 ? 0 : 1);
    }
}

TEST_F(TendencyTest, SynchronizationDueTable) {
    struct Case {
        std::int32_t days;
        std::int32_t referenceDate;
        TimeRecord today;
        std::int32_t dontSynchronize;
        int due;
    } cases[] = {
        {7, 20000101, Time(2000, 1, 4, 12, 0, 0), 0, 0}, // three days after
        {7, 20000101, Time(2000, 1, 9, 12, 0, 0), 0, 1}, // eight days after
        {7, 20000101, Time(2000, 1, 8, 0, 0, 0), 0, 1},  // exactly seven
        {7, 20000101, Time(2000, 1, 9, 12, 0, 0), 1, 0}, // don't synchronize
        {0, 20000101, Time(2000, 1, 1, 12, 0, 0), 0, 1}, // 0 ignores the date
        {0, 20000101, Time(2000, 1, 1, 12, 0, 0), 1, 0},
        {7, 0, Time(2000, 1, 1, 12, 0, 0), 0, 1},       // never synchronized
        {1, 19991231, Time(2000, 1, 1, 0, 0, 0), 0, 1}, // across the year
    };
    for (const Case& c : cases) {
        SetUp();
        Tendency.referenceDate = c.referenceDate;
        settings.dontSynchronize = c.dontSynchronize;
        FakeClock::Set(c.today);
        EXPECT_EQ(SynchronizationDue(c.days), c.due)
            << c.days << " " << DateNumberOf(c.today) << " " << c.dontSynchronize;
    }
}

TEST_F(TendencyTest, RecordCorrectionWithNothingPendingRecordsNothing) {
    Reference(20000101, 120000, 2400, 100);
    FakeClock::Set(Time(2000, 1, 2, 12, 0, 0)); // the 100 due were applied
    SetLogLine("02/01/00 12:00:00");
    EXPECT_EQ(RecordCorrection(0, PendingCorrection()), 0);
    EXPECT_EQ(Tendency.appliedSinceReference, 100);
    EXPECT_EQ(LogLineText(), "02/01/00 12:00:00");
    EXPECT_EQ(History.logLinePending, 0);
}

TEST_F(TendencyTest, RecordCorrectionCountsWhatTheClockReallyMoved) {
    settings.machine = IbmAt;
    settings.os = Win95;
    Reference(20000101, 120000, 2400);
    FakeClock::Set(Time(2000, 1, 2, 12, 0, 0, 600)); // 100 pending, phase 0
    // set 3 centiseconds late: the clock moved 0.97 s; no LogLine, so nothing is shown
    EXPECT_EQ(RecordCorrection(3, PendingCorrection()), 1);
    EXPECT_EQ(Tendency.appliedSinceReference, 97);
    EXPECT_EQ(Tendency.clockPhase, 3);
    EXPECT_EQ(OverrideText(), "");
    EXPECT_EQ(History.logLinePending, 0);
}

TEST_F(TendencyTest, RecordCorrectionShowsTheAmountInTheMinimizedCaption) {
    Engine.TimerWindow = FakeWindow::Window();
    for (bool iconic : {false, true}) {
        Reference(20000101, 120000, -2400, 0);
        FakeClock::Set(Time(2000, 1, 2, 12, 0, 0)); // -100 pending, phase 0
        FakeWindow::SetIconic(iconic);
        FakeWindow::ClearCalls();
        SetLogLine("02/01/00 11:59:59");
        EXPECT_EQ(RecordCorrection(0, PendingCorrection()), 1);
        EXPECT_EQ(LogLineText(), "02/01/00 11:59:59  -1.00 Correction");
        EXPECT_EQ(OverrideText(), "-1.00");
        EXPECT_EQ(History.logLinePending, 1);
        const auto captions = FakeWindow::CallsOf(FakeWindow::CallKind::SetWindowText);
        ASSERT_EQ(captions.size(), iconic ? 1u : 0u);
        if (iconic) {
            EXPECT_EQ(captions[0].text, "-1.00");
        }
    }
}

TEST_F(TendencyTest, RecordCorrectionKeepsThePointUnderACommaLocale) {
    CommaLocale locale;
    REQUIRE_COMMA_LOCALE(locale);
    Reference(20000101, 120000, -2400, 0);
    FakeClock::Set(Time(2000, 1, 2, 12, 0, 0)); // -100 pending, phase 0
    SetLogLine("02/01/00 11:59:59");
    EXPECT_EQ(RecordCorrection(5, PendingCorrection()),
              1); // set 5 centiseconds late: the clock moved -1.05 s
    EXPECT_EQ(LogLineText(), "02/01/00 11:59:59  -1.05 Correction");
    EXPECT_EQ(OverrideText(), "-1.05");
}

} // namespace
