// Decoding the services' time-code lines, shifting a service time to local time and the
// one-second step, on the fake clock.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "clock/settings.h"
#include "engine/engine_state.h"
#include "fake/fake_clock.h"
#include "fake/fake_window.h"
#include "link/time_codes.h"
#include "test_support.h"

namespace {

std::string Text(const TimeRecord& t) {
    return RecordText(t);
}

TimeRecord At(int year, int month, int day, int hour, int minute, int second) {
    return FakeClock::Time(year, month, day, hour, minute, second);
}

class TimeCodes : public ::testing::Test {
  protected:
    void SetUp() override {
        FakeWindow::Reset();
        settings = Settings{};
        ResetEngineState();
        TimeCode = TimeCodeState{};
    }
};

struct ParseCase {
    int country;
    const char* line;
    int result;
    const char* decoded; // when result is 0
    int summerFlag;      // expected SummerFlag afterwards (starting from 0)
};

TEST_F(TimeCodes, DecodesTheServicesLines) {
    const std::vector<ParseCase> cases = {
        // The US service: five characters skipped, UTC; years up to 90 are 20xx.
        {0, "47999 90-04-18 21:39:15 50 0 +.1 045.0 UTC(NIST) *", 0, "2090-04-18 21:39:15.000", 0},
        {0, "51239 99-03-02 14:23:45 00 0 +.1 045.0 UTC(NIST) *", 0, "1999-03-02 14:23:45.000", 0},
        {0, "xxxxx 990302 142345", 0, "1999-03-02 14:23:45.000", 0},
        {0, "xxxxx 9 9 0 3 0 2 1 4 2 3 4 5", 0, "1999-03-02 14:23:45.000", 0},
        {0, "xxxxx 91-01-01 00:00:00", 0, "1991-01-01 00:00:00.000", 0},
        // The first five characters are never digits of the code, whatever they hold.
        {0, "12345 99-03-02 14:23:45", 0, "1999-03-02 14:23:45.000", 0},
        // Germany: the first two digits of the four-digit year are skipped.
        {3, "1995-01-23 20:58:51 MEZ  10402303260219950123195849740+40000500              *", 0,
         "1995-01-23 20:58:51.000", 0},
        {3, "1999-07-14 09:30:00 MESZ 10402303260219950123195849740+40000500              *", 0,
         "1999-07-14 09:30:00.000", 1},
        {1, "1997-06-20 14:05:10 MEZT", 0, "1997-06-20 14:05:10.000", 1},
        {1, "1997-12-20 14:05:10 MEZ", 0, "1997-12-20 14:05:10.000", 0},
        // Belgium: summer time written "CEST" or "CST".
        {2, "1996-05-13 09:41:00 CEST 12013410270319960513074150216+2-030500 ROY.OBS.BEL. *", 0,
         "1996-05-13 09:41:00.000", 1},
        {2, "1996-05-13 09:41:00 CST", 0, "1996-05-13 09:41:00.000", 1},
        {2, "1996-12-13 09:41:00 CET  1201341027031996121307415021", 0, "1996-12-13 09:41:00.000",
         0},
        // Austria keeps its own word only.
        {4, "1998-07-01 12:00:00 CEST", 0, "1998-07-01 12:00:00.000", 1},
        {4, "1998-07-01 12:00:00 CST", 0, "1998-07-01 12:00:00.000", 0},
        // A summer word after character 30 is not seen.
        {3, "1999-07-14 09:30:00       MESZ", 0, "1999-07-14 09:30:00.000", 1},
        {3, "1999-07-14 09:30:00        MESZ", 0, "1999-07-14 09:30:00.000", 0},
        {3, "1999-07-14 09:30:00                    MESZ", 0, "1999-07-14 09:30:00.000", 0},
        // Too few digits after the prefix, and lines shorter than the prefix.
        {0, "47999 90-04-18 21:39:1", 2, "", 0},
        {3, "1999-07-14 09:30:0", 2, "", 0},
        {3, "1", 2, "", 0},
        {0, "", 2, "", 0},
        {0, "4799", 2, "", 0},
        // Out of range: month 13, day 32; month 00 and day 00 pass.
        {3, "1999-13-14 09:30:00", 3, "", 0},
        {3, "1999-07-32 09:30:00", 3, "", 0},
        {3, "1999-00-14 09:30:00", 0, "1999-00-14 09:30:00.000", 0},
        {3, "1999-07-00 09:30:00", 0, "1999-07-00 09:30:00.000", 0},
        // Hours, minutes and seconds past their range make no time: refused.
        {3, "1999-07-14 24:00:00", 3, "", 0},
        {3, "1999-07-14 23:60:00", 3, "", 0},
        {3, "1999-07-14 23:59:60", 3, "", 0},
        {0, "47999 90-04-18 99:39:15", 3, "", 0},
        {3, "1999-07-14 23:59:59", 0, "1999-07-14 23:59:59.000", 0},
    };
    for (const ParseCase& c : cases) {
        SCOPED_TRACE(c.line);
        settings.country = static_cast<uint16_t>(c.country);
        settings.updateDate = 1;
        TimeCode.SummerFlag = 0;
        TimeRecord record = At(2000, 1, 1, 1, 1, 1);
        record.wMilliseconds = 777;
        TimeRecord before = record;
        ASSERT_EQ(ParseTimeCode(c.line, record), c.result);
        if (c.result == 0)
            EXPECT_EQ(Text(record), c.decoded);
        else
            EXPECT_EQ(std::memcmp(&record, &before, sizeof record), 0) << "record touched";
        EXPECT_EQ(TimeCode.SummerFlag, c.summerFlag);
    }
}

struct ServiceRow {
    int country;
    const char* name;   // shown in the configuration dialog
    const char* key;    // settings key of the telephone number
    const char* number; // its default
    // Both lines decode to 1999-07-14 09:30:00 only when the row's prefix is skipped; the
    // first holds other services' summer words, the second the row's own.
    const char* standardLine;
    const char* summerLine;
    int standardShift; // to local time at a local offset of 0
    int summerShift;
};

TEST_F(TimeCodes, EachServiceHasItsNameNumberPrefixOffsetsAndSummerWord) {
    const std::vector<ServiceRow> rows = {
        {0, "[USA] - NlST (National Inst. of Standards & Technology)", "Host1", "1-303-494-4774",
         "12345 99-07-14 09:30:00 UTC(NIST)", "12345 99-07-14 09:30:00 MEZT CST", 0, 0},
        {1, "[Netherlands] - DMI (Dutch Measuring Institute)", "Host2", "31-15-2617181",
         "1999-07-14 09:30:00 MESZ CST", "1999-07-14 09:30:00 MEZT", -3600, -7200},
        {2, "[Belgium] - ROB (Royal Observatory of Belgium)", "Host3", "32-2-3730320",
         "1999-07-14 09:30:00 MEZT MESZ", "1999-07-14 09:30:00 CST", -3600, -7200},
        {3, "[Germany] - FIPM (Federal Institute of Physics & Metrology)", "Host4", "49-531-512038",
         "1999-07-14 09:30:00 MEZT CEST", "1999-07-14 09:30:00 MESZ", -3600, -7200},
        {4, "[Austria] - TUG (Technical University of Graz)", "Host5", "43-3-16472366",
         "1999-07-14 09:30:00 MESZ CST", "1999-07-14 09:30:00 CEST", -3600, -7200},
    };
    ASSERT_EQ(rows.size(), static_cast<std::size_t>(kTimeServiceCount));
    settings.updateDate = 1;
    Engine.TzOffset = 0;
    for (const ServiceRow& row : rows) {
        SCOPED_TRACE(row.country);
        const TimeServiceRow& service = TimeServiceTable[row.country];
        EXPECT_STREQ(service.Name, row.name);
        EXPECT_STREQ(service.HostKey, row.key);
        EXPECT_STREQ(service.DefaultNumber, row.number);

        settings.country = static_cast<uint16_t>(row.country);
        TimeRecord record{};
        ASSERT_EQ(ParseTimeCode(row.standardLine, record), 0);
        EXPECT_EQ(Text(record), "1999-07-14 09:30:00.000");
        EXPECT_EQ(ServiceToLocalShift(), row.standardShift);
        ASSERT_EQ(ParseTimeCode(row.summerLine, record), 0);
        EXPECT_EQ(Text(record), "1999-07-14 09:30:00.000");
        EXPECT_EQ(ServiceToLocalShift(), row.summerShift);
    }
}

TEST_F(TimeCodes, TheUsServiceLeavesTheSummerFlagAlone) {
    settings.country = 0;
    TimeCode.SummerFlag = 1;
    TimeRecord record{};
    ASSERT_EQ(ParseTimeCode("47999 90-04-18 21:39:15 50 0 +.1 045.0 UTC(NIST) *", record), 0);
    EXPECT_EQ(TimeCode.SummerFlag, 1);
    // and the shift of row 0 is the local offset alone, whatever the flag says
    Engine.TzOffset = 32400;
    EXPECT_EQ(ServiceToLocalShift(), 32400);
}

TEST_F(TimeCodes, ShiftToLocalTimeFollowsTheSummerWord) {
    // Germany, local offset +1 h: MEZ shifts by 0 s, MESZ by -3600 s.
    settings.country = 3;
    Engine.TzOffset = 3600;
    TimeRecord record{};
    ASSERT_EQ(ParseTimeCode("1999-03-28 01:59:58 MEZ  1040230326021995", record), 0);
    EXPECT_EQ(ServiceToLocalShift(), 0);
    ShiftBySeconds(ServiceToLocalShift(), record);
    ASSERT_EQ(AddOneSecond(record), 1);
    EXPECT_EQ(Text(record), "1999-03-28 01:59:59.000");

    ASSERT_EQ(ParseTimeCode("1999-03-28 01:59:58 MESZ 1040230326021995", record), 0);
    EXPECT_EQ(ServiceToLocalShift(), -3600);
    ShiftBySeconds(ServiceToLocalShift(), record);
    ASSERT_EQ(AddOneSecond(record), 1);
    EXPECT_EQ(Text(record), "1999-03-28 00:59:59.000");
}

TEST_F(TimeCodes, WithoutUpdateDateTheDateIsTheUtcDateOfThePc) {
    // Local 2000-03-01 00:30 at UTC+1: the PC's UTC date is still 29 February.
    FakeClock::Set(At(2000, 3, 1, 0, 30, 0));
    FakeClock::SetUtcOffset(3600);
    settings.country = 3;
    settings.updateDate = 0;
    Engine.TzOffset = 3600;
    TimeRecord record{};
    ASSERT_EQ(ParseTimeCode("1997-11-05 00:30:00 MEZ", record), 0);
    EXPECT_EQ(Text(record), "2000-02-29 00:30:00.000");
    ShiftBySeconds(ServiceToLocalShift(), record);
    EXPECT_EQ(Text(record), "2000-02-29 00:30:00.000");
}

struct ShiftCase {
    TimeRecord from;
    int seconds;
    const char* to;
};

TEST_F(TimeCodes, ShiftBySecondsCarriesTheDateOneDayAtMost) {
    const std::vector<ShiftCase> cases = {
        {At(1999, 3, 2, 23, 59, 58), 32400, "1999-03-03 08:59:58.000"},
        {At(1999, 12, 31, 23, 0, 0), 7200, "2000-01-01 01:00:00.000"},
        {At(2000, 1, 1, 0, 30, 0), -3600, "1999-12-31 23:30:00.000"},
        {At(2000, 2, 28, 23, 0, 0), 3600, "2000-02-29 00:00:00.000"},
        {At(2000, 3, 1, 0, 30, 0), -3600, "2000-02-29 23:30:00.000"},
        {At(2001, 3, 1, 0, 30, 0), -3600, "2001-02-28 23:30:00.000"},
        {At(1999, 6, 30, 12, 0, 0), 0, "1999-06-30 12:00:00.000"},
        {At(1999, 6, 30, 12, 0, 0), -7200, "1999-06-30 10:00:00.000"},
        {At(1999, 6, 30, 23, 59, 59), 1, "1999-07-01 00:00:00.000"},
        // More than a day away: the record stays as it was.
        {At(1999, 6, 30, 12, 0, 0), 2 * 86400, "1999-06-30 12:00:00.000"},
        {At(1999, 6, 30, 12, 0, 0), -2 * 86400, "1999-06-30 12:00:00.000"},
        // A date that is no date (month 00 passes the parser) is never stepped: the record
        // stays unconverted, so the clock is not set to a made-up day.
        {At(1999, 0, 14, 23, 30, 0), 3600, "1999-00-14 23:30:00.000"},
        {At(1999, 7, 0, 0, 30, 0), -3600, "1999-07-00 00:30:00.000"},
        // without a day step only the time of day moves
        {At(1999, 0, 14, 12, 30, 0), 3600, "1999-00-14 13:30:00.000"},
    };
    for (const ShiftCase& c : cases) {
        TimeRecord record = c.from;
        SCOPED_TRACE(Text(record) + " shifted by " + std::to_string(c.seconds));
        ShiftBySeconds(c.seconds, record);
        EXPECT_EQ(Text(record), c.to);
    }
}

TEST_F(TimeCodes, AddOneSecondCarriesUpToTheHourOnly) {
    TimeRecord record = At(1999, 12, 31, 8, 59, 59);
    EXPECT_EQ(AddOneSecond(record), 1);
    EXPECT_EQ(Text(record), "1999-12-31 09:00:00.000");
    record = At(1999, 12, 31, 12, 30, 8);
    EXPECT_EQ(AddOneSecond(record), 1);
    EXPECT_EQ(Text(record), "1999-12-31 12:30:09.000");
    record = At(1999, 12, 31, 23, 59, 59);
    EXPECT_EQ(AddOneSecond(record), 0);
    EXPECT_EQ(Text(record), "1999-12-31 24:00:00.000");
}

} // namespace
