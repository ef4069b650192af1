// Calendar arithmetic and clock sampling, on the fake clock.
#include <gtest/gtest.h>

#include "clock/calendar.h"
#include "clock/settings.h"
#include "fake/fake_clock.h"
#include "platform/common/time_fields.h"

namespace {

using FakeClock::Time;

class CalendarTest : public ::testing::Test {
  protected:
    void SetUp() override {
        FakeClock::Reset();
        settings = Settings{};
    }
    void TearDown() override { settings = Settings{}; }

    static void UseRtcMode() {
        settings.machine = IbmAt;
        settings.os = Win95;
    }
};

TEST_F(CalendarTest, DayNumbersOfKnownDates) {
    struct Case {
        std::int32_t date;
        std::int32_t day;
    } cases[] = {
        {19900101, 1},
        {19891231, 0},
        {19920229, 790},
        {19920301, 791},
        {20000301, 3713},
        {19890101, -364},
        {20991231, 40177},
        // the month and day are checked only against 1-12 and 1-31
        {19991301, -1},
        {19990100, -1},
        {19990132, -1},
        {19990001, -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DayNumberOf(c.date), c.day) << c.date;
}

TEST_F(CalendarTest, DateNumbersOfKnownDays) {
    struct Case {
        std::int32_t day;
        std::int32_t date;
    } cases[] = {
        {0, 19891231},
        {1, 19900101},
        {1461, 19931231},
        {1462, 19940101},
        {790, 19920229},
        {791, 19920301},
        {3713, 20000301},
        {3712, 20000229},
        {365, 19901231},
        {366, 19910101},
        {1096, 19921231},
        {1097, 19930101},
        {40177, 20991231},
        // far outside the calendar the date number stops at the 32-bit limits
        {INT32_MAX, INT32_MAX},
        {INT32_MIN, INT32_MIN},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DateNumberFromDay(c.day), c.date) << c.day;
}

// Every date from 1989 to 2099 against a real calendar: the day number counts the days, and
// the date number of that day gives the date back, across every leap day and year end.
TEST_F(CalendarTest, DayAndDateNumbersAgreeWithTheCalendarFrom1989To2099) {
    const std::int64_t dayZero = DaysFromCivil(1989, 12, 31);
    for (std::int64_t days = DaysFromCivil(1989, 1, 1); days <= DaysFromCivil(2099, 12, 31);
         ++days) {
        std::int64_t y = 0;
        unsigned m = 0, d = 0;
        CivilFromDays(days, &y, &m, &d);
        const std::int32_t date = static_cast<std::int32_t>(y * 10000 + m * 100 + d);
        const std::int32_t dayNumber = DayNumberOf(date);
        ASSERT_EQ(dayNumber, days - dayZero) << date;
        if (dayNumber >= 0) {
            ASSERT_EQ(DateNumberFromDay(dayNumber), date) << dayNumber;
        }
        // stepping by one day, as the time-code parsers do
        if (dayNumber >= 1) {
            std::int64_t py = 0;
            unsigned pm = 0, pd = 0;
            CivilFromDays(days - 1, &py, &pm, &pd);
            ASSERT_EQ(DateNumberFromDay(dayNumber - 1), py * 10000 + pm * 100 + pd);
        }
    }
}

TEST_F(CalendarTest, DateNumberIsTheFormattedDateReadBack) {
    EXPECT_EQ(DateNumberOf(Time(1999, 12, 31, 0, 0, 0)), 19991231);
    EXPECT_EQ(DateNumberOf(Time(2000, 2, 29, 23, 59, 59)), 20000229);
    // a two-digit year is formatted as it stands
    EXPECT_EQ(DateNumberOf(Time(99, 1, 2, 0, 0, 0)), 990102);
    // a three-digit month widens the text instead of carrying into the year
    EXPECT_EQ(DateNumberOf(Time(2000, 100, 1, 0, 0, 0)), 200010001);
    // text beyond 32 bits stops at the limit instead of overflowing
    EXPECT_EQ(DateNumberOf(Time(65535, 65535, 65535, 0, 0, 0)), INT32_MAX);
}

TEST_F(CalendarTest, SecondsBetweenCountsWholeSecondsWithSign) {
    struct Case {
        TimeRecord later, earlier;
        std::int32_t seconds;
    } cases[] = {
        {Time(2000, 1, 1, 0, 0, 1), Time(1999, 12, 31, 23, 59, 59), 2},
        {Time(1999, 12, 31, 23, 59, 59), Time(2000, 1, 1, 0, 0, 1), -2},
        {Time(2000, 3, 1, 0, 0, 0), Time(2000, 2, 28, 23, 59, 59), 86401},
        {Time(2000, 1, 1, 10, 0, 0, 999), Time(2000, 1, 1, 9, 59, 59, 0), 1}, // ms ignored
        {Time(2000, 1, 3, 12, 0, 0), Time(2000, 1, 1, 12, 0, 0), 172800},
        {Time(2000, 1, 1, 12, 0, 0), Time(2000, 1, 1, 12, 0, 0), 0},
        // 68 years is the most 32 bits hold; a longer span stops at the limit, not wrapped
        {Time(2058, 1, 1, 0, 0, 0), Time(1990, 1, 1, 0, 0, 0), 2145916800},
        {Time(2099, 12, 31, 23, 59, 59), Time(1989, 1, 1, 0, 0, 0), INT32_MAX},
        {Time(1989, 1, 1, 0, 0, 0), Time(2099, 12, 31, 23, 59, 59), INT32_MIN},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SecondsBetween(c.later, c.earlier), c.seconds)
            << DateNumberOf(c.later) << " " << c.later.wHour;
}

TEST_F(CalendarTest, HourUnitsOfDayTruncate) {
    EXPECT_EQ(HourUnitsOfDay(Time(2000, 1, 1, 12, 30, 0)), 125000);
    EXPECT_EQ(HourUnitsOfDay(Time(2000, 1, 1, 23, 59, 59, 999)), 239997);
    EXPECT_EQ(HourUnitsOfDay(Time(2000, 1, 1, 0, 0, 1)), 2); // 100 / 36
    EXPECT_EQ(HourUnitsOfDay(Time(2000, 1, 1, 0, 0, 0)), 0);
}

TEST_F(CalendarTest, PackedBcdValues) {
    EXPECT_EQ(BcdByteValue(0x00), 0);
    EXPECT_EQ(BcdByteValue(0x59), 59);
    EXPECT_EQ(BcdByteValue(0x99), 99);
    EXPECT_EQ(BcdByteValue(0x23), 23);
    EXPECT_EQ(BcdWordValue(0x1999), 1999);
    EXPECT_EQ(BcdWordValue(0x2000), 2000);
    EXPECT_EQ(BcdWordValue(0x0101), 101);
    EXPECT_EQ(BcdWordValue(0x0000), 0);
}

TEST_F(CalendarTest, SampleClockReadsTheLocalTimeOutsideRtcMode) {
    FakeClock::Set(Time(2001, 9, 8, 7, 6, 5, 432));
    for (MachineKind machine : {Unset, IbmAt, Others}) {
        settings.machine = machine;
        settings.os = machine == IbmAt ? NT : Win95; // RTC mode needs both
        TimeRecord sample{};
        SampleClock(&sample);
        EXPECT_EQ(sample.wYear, 2001);
        EXPECT_EQ(sample.wSecond, 5);
        EXPECT_EQ(sample.wMilliseconds, 432);
        EXPECT_EQ(sample.wDayOfWeek, 6); // a Saturday: the platform fills it
    }
    EXPECT_TRUE(FakeClock::CallsOf(FakeClock::CallKind::ReadRtcDate).empty());
    EXPECT_EQ(FakeClock::LocalTimeReads(), 3);
}

TEST_F(CalendarTest, SampleClockInRtcModeReadsDateThenTimeInBcd) {
    UseRtcMode();
    FakeClock::ScriptRtcDate(RtcDate{0x1999, 0x12, 0x31});
    FakeClock::ScriptRtcTime(RtcTime{0x23, 0x59, 0x58});
    TimeRecord sample = Time(1, 1, 1, 1, 1, 1, 777);
    sample.wDayOfWeek = 4;
    SampleClock(&sample);

    EXPECT_EQ(DateNumberOf(sample), 19991231);
    EXPECT_EQ(sample.wHour, 23);
    EXPECT_EQ(sample.wMinute, 59);
    EXPECT_EQ(sample.wSecond, 58);
    EXPECT_EQ(sample.wMilliseconds, 0);
    EXPECT_EQ(sample.wDayOfWeek, 4); // left as it was
    EXPECT_EQ(FakeClock::LocalTimeReads(), 0);
    const auto calls = FakeClock::Calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].kind, FakeClock::CallKind::ReadRtcDate);
    EXPECT_EQ(calls[1].kind, FakeClock::CallKind::ReadRtcTime);
}

TEST_F(CalendarTest, SampleClockInRtcModeReadsOnceMoreAtMidnightOnly) {
    UseRtcMode();
    struct Case {
        RtcTime first, second;
        int reads;             // date-and-time pairs read
        std::int32_t date;     // the date of the sample
        std::uint16_t second_; // its seconds
    } cases[] = {
        // 00:00:00 read with the old date: the second pass brings the new date
        {{0x00, 0x00, 0x00}, {0x00, 0x00, 0x01}, 2, 20000101, 1},
        // still 00:00:00 the second time: no third pass
        {{0x00, 0x00, 0x00}, {0x00, 0x00, 0x00}, 2, 20000101, 0},
        // any other time is read once
        {{0x00, 0x00, 0x01}, {0x12, 0x00, 0x00}, 1, 19991231, 1},
        {{0x12, 0x00, 0x00}, {0x00, 0x00, 0x00}, 1, 19991231, 0},
    };
    for (const Case& c : cases) {
        FakeClock::Reset();
        FakeClock::ScriptRtcDate(RtcDate{0x1999, 0x12, 0x31});
        FakeClock::ScriptRtcDate(RtcDate{0x2000, 0x01, 0x01});
        FakeClock::ScriptRtcTime(c.first);
        FakeClock::ScriptRtcTime(c.second);
        TimeRecord sample{};
        SampleClock(&sample);
        const auto calls = FakeClock::Calls();
        ASSERT_EQ(calls.size(), 2u * c.reads);
        for (std::size_t i = 0; i < calls.size(); ++i)
            EXPECT_EQ(calls[i].kind, i % 2 == 0 ? FakeClock::CallKind::ReadRtcDate
                                                : FakeClock::CallKind::ReadRtcTime);
        EXPECT_EQ(DateNumberOf(sample), c.date);
        EXPECT_EQ(sample.wSecond, c.second_);
    }
}

TEST_F(CalendarTest, SampleClockKeepsTheFieldsOfAFailedRtcRead) {
    UseRtcMode();
    FakeClock::Set(Time(2003, 4, 5, 6, 7, 8));
    FakeClock::FailRtc(true, false);
    TimeRecord sample = Time(1999, 1, 2, 3, 4, 5, 6);
    SampleClock(&sample);
    EXPECT_EQ(DateNumberOf(sample), 19990102); // date read failed: kept
    EXPECT_EQ(sample.wHour, 6);                // time read: the battery clock's
    EXPECT_EQ(sample.wSecond, 8);

    FakeClock::FailRtc(false, true);
    sample = Time(1999, 1, 2, 0, 0, 0, 6);
    SampleClock(&sample);
    EXPECT_EQ(DateNumberOf(sample), 20030405);
    EXPECT_EQ(sample.wHour, 0); // time read failed: kept, and no second pass for it
    EXPECT_EQ(sample.wMilliseconds, 6);
    EXPECT_EQ(FakeClock::CallsOf(FakeClock::CallKind::ReadRtcTime).size(), 2u); // 1 per sample
}

} // namespace
