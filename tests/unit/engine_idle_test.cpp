// The idle mode: the display refresh of each new second (partial and full repaints, the
// minimised caption), the once-a-minute schedule check that starts automatic runs, the
// AdjustTime slots, the automatic exit's count-down and closing the port of an ended run.
#include <string>
#include <vector>

#include "engine_test_fixture.h"
#include "link/serial_port.h"

namespace {

using FakeWindow::CallKind;

class IdleTest : public EngineTest {
  protected:
    void SetUp() override {
        EngineTest::SetUp();
        // The face's layout: time from x 100 in steps of 20, repaint area up to 500 x 120.
        Engine.TextLeft = 100;
        Engine.CharWidth = 20;
        Engine.DirtyRect = Rect{0, 10, 500, 120};
        Engine.RedrawAll = 0;
        // No run due unless a test says so.
        Engine.ScheduledHour = 23;
        Engine.ScheduledMinute = 59;
        Engine.TimerMode = 200;
        // As if an idle tick had already run: any first sample is a new second of the same day.
        Engine.LastSecond = 60;
        Engine.LastHour = 0;
    }

    // One idle tick at the given local time.
    void TickAt(int hour, int minute, int second, int year = 2026, int month = 12, int day = 6) {
        FakeClock::Set(FakeClock::Time(year, month, day, hour, minute, second));
        IdleTick(window);
    }

    static std::vector<FakeWindow::Call> Invalidations() {
        return FakeWindow::CallsOf(CallKind::InvalidateRect);
    }
};

// ---- display refresh ------------------------------------------------------------------------

struct RepaintCase {
    const char* name;
    int fromHour, fromMinute, fromSecond;
    int toHour, toMinute, toSecond;
    bool whole; // whole window with erasing, else DirtyRect without erasing
    LONG left;  // DirtyRect.left for a partial repaint
};

const RepaintCase kRepaintCases[] = {
    // Two-digit hours share "1" and nothing more: repaint from the second character.
    {"TwelveFiftyNineToThirteen", 12, 59, 59, 13, 0, 0, false, 100 + 20},
    // One-digit hour: half a character in, then "9:59:5" shared.
    {"OneDigitHourNextSecond", 9, 59, 58, 9, 59, 59, false, 100 + 10 + 6 * 20},
    {"TenPastTheMinute", 10, 4, 59, 10, 5, 0, false, 100 + 4 * 20},
    // Nothing shared at all: the first character already differs.
    {"NineToEightOclock", 9, 0, 0, 8, 59, 59, false, 100 + 10},
    // The hour's digit count changes: everything moves.
    {"NineToTen", 9, 59, 59, 10, 0, 0, true, 0},
    {"MidnightBackToOneDigit", 23, 59, 59, 0, 0, 0, true, 0},
};

class RepaintTable : public IdleTest, public ::testing::WithParamInterface<RepaintCase> {};

TEST_P(RepaintTable, RepaintsTheChangedTailOrTheWholeFace) {
    const RepaintCase& c = GetParam();
    TickAt(c.fromHour, c.fromMinute, c.fromSecond);
    Engine.RedrawAll = 0;
    FakeWindow::ClearCalls();

    TickAt(c.toHour, c.toMinute, c.toSecond);

    auto invalidations = Invalidations();
    ASSERT_EQ(invalidations.size(), 1u);
    if (c.whole) {
        EXPECT_TRUE(invalidations[0].wholeWindow);
        EXPECT_EQ(invalidations[0].erase, 1);
    } else {
        EXPECT_FALSE(invalidations[0].wholeWindow);
        EXPECT_EQ(invalidations[0].erase, 0);
        EXPECT_EQ(invalidations[0].rect.left, c.left);
        EXPECT_EQ(invalidations[0].rect.top, 10);
        EXPECT_EQ(invalidations[0].rect.right, 500);
        EXPECT_EQ(invalidations[0].rect.bottom, 120);
    }
    char expected[20];
    std::snprintf(expected, sizeof expected, "%d:%02d:%02d ", c.toHour, c.toMinute, c.toSecond);
    EXPECT_STREQ(Engine.TimeText, expected);
    EXPECT_STREQ(Engine.PrevTimeText, expected);
}

INSTANTIATE_TEST_SUITE_P(Seconds, RepaintTable, ::testing::ValuesIn(kRepaintCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(IdleTest, RedrawAllForcesOneFullRepaint) {
    TickAt(12, 0, 0);
    Engine.RedrawAll = 1;
    FakeWindow::ClearCalls();
    TickAt(12, 0, 1);
    TickAt(12, 0, 2);
    auto invalidations = Invalidations();
    ASSERT_EQ(invalidations.size(), 2u);
    EXPECT_TRUE(invalidations[0].wholeWindow);
    EXPECT_EQ(invalidations[0].erase, 1);
    EXPECT_FALSE(invalidations[1].wholeWindow);
    EXPECT_EQ(Engine.RedrawAll, 0);
}

TEST_F(IdleTest, AnHourGoingBackwardsRepaintsEverythingAtTheNextSecond) {
    TickAt(13, 59, 59);
    FakeWindow::ClearCalls();
    TickAt(12, 0, 0); // the clock was set back: same digit count, a partial repaint
    EXPECT_EQ(Engine.RedrawAll, 1);
    TickAt(12, 0, 1);
    auto invalidations = Invalidations();
    ASSERT_EQ(invalidations.size(), 2u);
    EXPECT_FALSE(invalidations[0].wholeWindow);
    EXPECT_TRUE(invalidations[1].wholeWindow);
    EXPECT_EQ(Engine.RedrawAll, 0);
}

TEST_F(IdleTest, TheSameSecondDoesNothingMore) {
    TickAt(12, 0, 0);
    FakeWindow::ClearCalls();
    TickAt(12, 0, 0);
    EXPECT_TRUE(Invalidations().empty());
    EXPECT_TRUE(FakeWindow::CallsOf(CallKind::IsIconic).empty());
}

TEST_F(IdleTest, AStatusWordSuppressesTheRepaint) {
    TickAt(12, 0, 0);
    Engine.RedrawAll = 1;
    Engine.OverrideText.Set("MODEM");
    FakeWindow::ClearCalls();
    TickAt(12, 0, 1);
    EXPECT_TRUE(Invalidations().empty());
    EXPECT_EQ(Engine.RedrawAll, 0); // the full repaint was spent all the same
    EXPECT_STREQ(Engine.TimeText, "12:00:01 ");
}

struct CaptionCase {
    const char* name;
    int style;
    std::uint16_t country;
    const char* caption;
    const char* mondayAfter; // the table's slot for Monday afterwards
};

// Monday 1 March 1999, 9:05:07.
const CaptionCase kCaptionCases[] = {
    {"StyleOneUsa", 1, 0, "9:05:07 MO 3/01/99 ", "MO"},
    {"StyleTwoUsa", 2, 0, "9:05:07 MON 3/01/99 ", "MON"},
    {"StyleTwoGermany", 2, 3, "9:05:07 MON 1/03/99 ", "MON"},
    {"NoDayNameNetherlands", 0, 1, "9:05:07 1/03/99 ", "MON"},
    {"NoDayNameUsa", 0, 0, "9:05:07 3/01/99 ", "MON"},
};

class CaptionTable : public IdleTest, public ::testing::WithParamInterface<CaptionCase> {};

TEST_P(CaptionTable, TheMinimisedCaptionCarriesTimeAndDate) {
    const CaptionCase& c = GetParam();
    settings.dayOfWeekStyle = c.style;
    settings.country = c.country;
    FakeWindow::SetIconic(true);

    TickAt(9, 5, 7, 1999, 3, 1);

    EXPECT_EQ(FakeWindow::Caption(), c.caption);
    EXPECT_STREQ(Engine.DayNameTable[1], c.mondayAfter);
    EXPECT_EQ(Engine.CaptionShowsTime, 1);
    EXPECT_TRUE(Invalidations().empty());
}

INSTANTIATE_TEST_SUITE_P(Styles, CaptionTable, ::testing::ValuesIn(kCaptionCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(IdleTest, TheCutDayNameStaysCutAndTheCaptionReturnsWhenRestored) {
    settings.dayOfWeekStyle = 1;
    FakeWindow::SetIconic(true);
    TickAt(9, 5, 7, 1999, 3, 1);
    settings.dayOfWeekStyle = 2; // switched back: the table keeps the cut
    TickAt(9, 5, 8, 1999, 3, 1);
    EXPECT_EQ(FakeWindow::Caption(), "9:05:08 MO 3/01/99 ");
    TickAt(9, 5, 9, 1999, 3, 2); // Tuesday was never cut
    EXPECT_EQ(FakeWindow::Caption(), "9:05:09 TUE 3/02/99 ");

    FakeWindow::SetIconic(false);
    FakeWindow::ClearCalls();
    TickAt(9, 5, 10, 1999, 3, 2);
    EXPECT_EQ(FakeWindow::Caption(), "Quorvane");
    EXPECT_EQ(Engine.CaptionShowsTime, 0);
    EXPECT_EQ(Invalidations().size(), 1u);

    FakeWindow::ClearCalls();
    TickAt(9, 5, 11, 1999, 3, 2);
    EXPECT_TRUE(FakeWindow::CallsOf(CallKind::SetWindowText).empty());
}

TEST_F(IdleTest, AStatusWordKeepsTheMinimisedCaption) {
    settings.dayOfWeekStyle = 0;
    FakeWindow::SetIconic(true);
    Engine.OverrideText.Set("CORRECT");
    TickAt(9, 5, 7, 1999, 3, 1);
    EXPECT_TRUE(FakeWindow::CallsOf(CallKind::SetWindowText).empty());
    EXPECT_EQ(Engine.CaptionShowsTime, 1);
    EXPECT_STREQ(Engine.DateText, "3/01/99 ");
}

TEST_F(IdleTest, InRtcModeTheIdleTickReadsTheBatteryClock) {
    settings.machine = IbmAt;
    settings.os = Win95;
    settings.dayOfWeekStyle = 2;
    FakeWindow::SetIconic(true);
    TimeRecord before = FakeClock::Time(1999, 2, 28, 23, 0, 0);
    before.wDayOfWeek = 1; // the battery clock has no day of week: the sample keeps its own
    Engine.NowSample.Store(before);
    FakeClock::Set(FakeClock::Time(2026, 12, 6, 10, 20, 30)); // the system time differs
    FakeClock::ScriptRtcDate(RtcDate{0x1999, 0x03, 0x01});
    FakeClock::ScriptRtcTime(RtcTime{0x09, 0x05, 0x07});
    const int readsBefore = FakeClock::LocalTimeReads();

    IdleTick(window);

    const TimeRecord now = Engine.NowSample.Load();
    EXPECT_EQ(now.wYear, 1999);
    EXPECT_EQ(now.wMonth, 3);
    EXPECT_EQ(now.wDay, 1);
    EXPECT_EQ(now.wDayOfWeek, 1);
    EXPECT_EQ(Engine.LastSecond, 7);
    EXPECT_EQ(FakeWindow::Caption(), "9:05:07 MON 3/01/99 ");
    EXPECT_EQ(FakeClock::LocalTimeReads(), readsBefore);
}

// ---- the schedule ---------------------------------------------------------------------------

TEST_F(IdleTest, TheFirstIdleSecondStartsAnAnyTimeRun) {
    ResetEngineState(); // as at start-up: any hour, any minute, LastMinute 61
    Engine.TimerMode = 200;
    settings.adjustTime = 0;
    settings.adjustInt = 12;
    settings.wait = 45;
    settings.interval = 7;
    Errors.LastErrorCode = ErrorNoCarrier;
    Engine.DialStep = 100;
    Engine.RunDone = kRunResultHandled;
    Engine.LoadDelayCount = 9;
    Modem.ModemState = Finished;

    TickAt(14, 30, 5);

    EXPECT_EQ(Engine.TimerMode, 99);
    EXPECT_EQ(FakeWindow::WindowTimerPeriod(), 99u);
    EXPECT_EQ(Engine.AnyTimeRun, 1);
    EXPECT_EQ(Engine.ScheduledHour, 2); // 14 + 12 hours
    EXPECT_EQ(Engine.ScheduledMinute, 30);
    EXPECT_EQ(Engine.RetryWait, 45);
    EXPECT_EQ(Engine.WaitCounter, 1);
    EXPECT_EQ(Engine.WaitThreshold, 8);
    EXPECT_EQ(Engine.DialStep, 0);
    EXPECT_EQ(Engine.RunDone, kRunNoResult);
    EXPECT_EQ(Engine.LoadDelayCount, 0);
    EXPECT_EQ(Engine.SyncRequested, 1); // nothing recorded yet: due
    EXPECT_EQ(Errors.LastErrorCode, 0);
    EXPECT_EQ(Modem.ModemState, AwaitResetOk);
}

TEST_F(IdleTest, AScheduledRunRightAfterTheConfigurationWaitsFiveSeconds) {
    Engine.ScheduledHour = 24;
    Engine.ScheduledMinute = 60;
    settings.configState = kConfigConfirmed;
    settings.dontSynchronize = 1;
    TickAt(8, 0, 0);
    EXPECT_EQ(Engine.RetryWait, 5);
    EXPECT_EQ(settings.configState, kConfigComplete);
    EXPECT_EQ(Engine.SyncRequested, 0);
}

TEST_F(IdleTest, TheMinuteCheckStartsTheRunAtTheScheduledMinuteOnly) {
    settings.adjustTime = 1230;
    settings.adjustInt = 12;
    Engine.ScheduledHour = 12;
    Engine.ScheduledMinute = 30;

    TickAt(12, 29, 58);
    TickAt(12, 29, 59);
    EXPECT_EQ(Engine.TimerMode, 200);

    TickAt(12, 30, 0);
    EXPECT_EQ(Engine.TimerMode, 99);
    EXPECT_EQ(Engine.AnyTimeRun, 0);
    EXPECT_EQ(Engine.ScheduledHour, 0); // the next slot: 00:30
    EXPECT_EQ(Engine.ScheduledMinute, 30);
}

TEST_F(IdleTest, TheMinuteIsCheckedOncePerMinute) {
    Engine.ScheduledHour = 24;
    Engine.ScheduledMinute = 31;
    TickAt(10, 30, 0);
    Engine.ScheduledMinute = 30; // now it would match, but this minute was checked already
    TickAt(10, 30, 1);
    EXPECT_EQ(Engine.TimerMode, 200);
    EXPECT_EQ(Engine.LastMinute, 30);
}

TEST_F(IdleTest, ARejectedAdjustTimeSchedulesAdjustIntHoursLater) {
    settings.adjustTime = 2460; // minutes 60: rejected, kept
    settings.adjustInt = 6;
    Engine.ScheduledHour = 24;
    Engine.ScheduledMinute = 60;
    TickAt(20, 15, 0);
    EXPECT_EQ(Engine.TimerMode, 99);
    EXPECT_EQ(Engine.ScheduledHour, 2);
    EXPECT_EQ(Engine.ScheduledMinute, 15);
    EXPECT_EQ(settings.adjustTime, 2460);
}

struct SlotCase {
    std::int32_t adjustTime;
    std::int32_t adjustInt;
    int hour, minute;
    std::int32_t result;
    std::int32_t scheduledHour, scheduledMinute; // when result is 1
    std::int32_t adjustTimeAfter;
};

TEST_F(IdleTest, NextScheduledSlot) {
    const SlotCase cases[] = {
        {1230, 12, 8, 0, 1, 12, 30, 1230},
        {1230, 12, 12, 30, 1, 0, 30, 1230}, // the slot itself is not "next"
        {1230, 12, 13, 0, 1, 0, 30, 1230},
        {15, 1, 23, 50, 1, 0, 15, 15}, // across midnight
        {15, 1, 0, 15, 1, 1, 15, 15},
        {700, 5, 6, 0, 1, 7, 0, 700}, // slots 7, 12, 17, 22 and 3
        {700, 5, 22, 30, 1, 3, 0, 700},
        {700, 7, 21, 40, 1, 4, 0, 700},     // slots 7, 14, 21 and 4
        {2460, 12, 8, 0, 0, -1, -1, 2460},  // minutes 60: rejected
        {2530, 12, 8, 0, 0, -1, -1, 0},     // hours 25: rejected and cleared
        {-30, 12, 8, 0, 0, -1, -1, -30},    // negative minutes: rejected
        {0, 12, 8, 0, 0, -1, -1, 0},        // no anchor
        {1230, 0, 8, 0, 1, 12, 30, 1230},   // no repeat: once a day at the anchor
        {1230, 0, 12, 30, 1, 12, 30, 1230}, // ... tomorrow
    };
    for (const SlotCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.adjustTime << " every " << c.adjustInt << "h at "
                                        << c.hour << ":" << c.minute);
        settings.adjustTime = c.adjustTime;
        settings.adjustInt = c.adjustInt;
        Engine.ScheduledHour = -1;
        Engine.ScheduledMinute = -1;
        EXPECT_EQ(NextScheduledSlot(FakeClock::Time(2026, 12, 6, c.hour, c.minute, 0)), c.result);
        EXPECT_EQ(Engine.ScheduledHour, c.scheduledHour);
        EXPECT_EQ(Engine.ScheduledMinute, c.scheduledMinute);
        EXPECT_EQ(settings.adjustTime, c.adjustTimeAfter);
    }
}

// ---- automatic exit -------------------------------------------------------------------------

TEST_F(IdleTest, TheAutomaticExitCountsMinutesAndPostsCloseAtZero) {
    settings.autoCloseCountdown = 2;
    TickAt(10, 0, 0);
    EXPECT_EQ(settings.autoCloseCountdown, 1);
    TickAt(10, 0, 30);
    EXPECT_EQ(settings.autoCloseCountdown, 1);
    EXPECT_TRUE(FakeWindow::Posted().empty());
    TickAt(10, 1, 0);
    EXPECT_EQ(settings.autoCloseCountdown, 0);
    auto posted = FakeWindow::Posted();
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0].message, WM_CLOSE);
    EXPECT_EQ(posted[0].window, window);
    TickAt(10, 2, 0);
    EXPECT_EQ(FakeWindow::Posted().size(), 1u); // off at 0
}

TEST_F(IdleTest, TheAutomaticExitWaitsWhileAMessageIsShowingOrARunStarts) {
    settings.autoCloseCountdown = 1;
    Errors.ErrorState[ErrorNoCarrier] = ErrorShowing;
    TickAt(10, 0, 0);
    EXPECT_EQ(settings.autoCloseCountdown, 1);

    Errors.ErrorState[ErrorNoCarrier] = ErrorClear;
    Engine.ScheduledHour = 10;
    Engine.ScheduledMinute = 1;
    TickAt(10, 1, 1); // the run starts instead of the count
    EXPECT_EQ(settings.autoCloseCountdown, 1);
    EXPECT_EQ(Engine.TimerMode, 99);
    EXPECT_TRUE(FakeWindow::Posted().empty());
}

// ---- closing the port of an ended run -------------------------------------------------------

TEST_F(IdleTest, APortToBeClosedIsClosedAtTheNextNewSecond) {
    ConnectionRecord record;
    SetConnectionOf(window, &record);
    TickAt(10, 0, 0);
    EXPECT_EQ(Engine.PortState, kPortClosed); // as it starts: nothing to close

    // The reader's line cutter marks the port once the dialogue has ended.
    Engine.PortState = kPortToClose;
    TickAt(10, 0, 0); // the same second closes nothing
    EXPECT_EQ(Engine.PortState, kPortToClose);
    TickAt(10, 0, 1);
    EXPECT_EQ(Engine.PortState, kPortClosed);
    SetConnectionOf(window, nullptr);
}

TEST_F(IdleTest, ClosingWaitsForAnOpenMessageAndIsRetriedWhenItFails) {
    Engine.PortState = kPortToClose;
    Errors.ErrorState[ErrorRequestedLine] = ErrorShowing;
    TickAt(10, 0, 0);
    EXPECT_EQ(Engine.PortState, kPortToClose);

    Errors.ErrorState[ErrorRequestedLine] = ErrorClear;
    SetConnectionOf(window, nullptr); // no record: ClosePort fails
    TickAt(10, 0, 1);
    EXPECT_EQ(Engine.PortState, kPortToClose);

    ConnectionRecord record;
    SetConnectionOf(window, &record);
    TickAt(10, 0, 2);
    EXPECT_EQ(Engine.PortState, kPortClosed);
    SetConnectionOf(window, nullptr);
}

} // namespace
