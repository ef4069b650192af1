// Clock access on the fake clock: the privilege and its state, setting the clock, setting it
// by an offset, the correction phase and the offset from UTC.
#include <cstring>
#include <gtest/gtest.h>
#include <string>

#include "clock/calendar.h"
#include "clock/clock_access.h"
#include "clock/history.h"
#include "clock/settings.h"
#include "clock/tendency.h"
#include "engine/engine_state.h"
#include "fake/fake_clock.h"

namespace {

using FakeClock::CallKind;
using FakeClock::Time;

std::string LogLineText() {
    char text[kLogLineSize];
    CopyLogLine(text, sizeof text);
    return text;
}

bool SameTime(const TimeRecord& a, const TimeRecord& b) {
    return a.wYear == b.wYear && a.wMonth == b.wMonth && a.wDay == b.wDay && a.wHour == b.wHour &&
           a.wMinute == b.wMinute && a.wSecond == b.wSecond && a.wMilliseconds == b.wMilliseconds;
}

class ClockAccessTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The privilege state from an earlier test goes first, on a clean fake.
        FakeClock::Reset();
        DisableClockPrivilege();
        if (ClockPrivilege.token != nullptr) CloseTokenHandle(ClockPrivilege.token);
        ClockPrivilege = ClockPrivilegeState{};
        FakeClock::Reset();
        settings = Settings{};
        Tendency.clockPhase = 0;
        SetLogLine("");
        History.logLinePending = 0;
    }
    void TearDown() override { settings = Settings{}; }
};

// ---- the privilege ----

TEST_F(ClockAccessTest, EnableOpensTheTokenAndEnablesTheSystemTimePrivilege) {
    EXPECT_EQ(EnableClockPrivilege(), 1);
    EXPECT_TRUE(FakeClock::PrivilegeEnabled());
    EXPECT_EQ(ClockPrivilege.privileges.Privileges[0].Attributes, SE_PRIVILEGE_ENABLED);

    const auto calls = FakeClock::Calls();
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0].kind, CallKind::OpenProcessToken);
    EXPECT_EQ(calls[0].access, TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY);
    EXPECT_EQ(calls[1].kind, CallKind::LookupPrivilegeValue);
    EXPECT_EQ(calls[1].name, "SeSystemtimePrivilege");
    EXPECT_EQ(calls[2].kind, CallKind::AdjustTokenPrivileges);
    EXPECT_EQ(calls[2].token, calls[0].token);
    EXPECT_EQ(calls[2].disableAll, kFalse);
    EXPECT_EQ(calls[2].privilegeCount, 1u);
    EXPECT_EQ(calls[2].luid.LowPart, calls[1].luid.LowPart);
    EXPECT_EQ(calls[2].attributes, SE_PRIVILEGE_ENABLED);
}

TEST_F(ClockAccessTest, DisablingTwiceSecondReturnsZeroWithoutTouchingTheToken) {
    ASSERT_EQ(EnableClockPrivilege(), 1);
    EXPECT_EQ(DisableClockPrivilege(), 1);
    EXPECT_FALSE(FakeClock::PrivilegeEnabled());
    const auto adjust = FakeClock::CallsOf(CallKind::AdjustTokenPrivileges);
    ASSERT_EQ(adjust.size(), 2u);
    EXPECT_EQ(adjust[1].attributes, 0u);
    EXPECT_EQ(ClockPrivilege.privileges.Privileges[0].Attributes, 0u);

    const std::size_t callsBefore = FakeClock::Calls().size();
    EXPECT_EQ(DisableClockPrivilege(), 0);
    EXPECT_EQ(FakeClock::Calls().size(), callsBefore);
}

TEST_F(ClockAccessTest, DisableWithoutEnableReturnsZero) {
    EXPECT_EQ(DisableClockPrivilege(), 0);
    EXPECT_TRUE(FakeClock::Calls().empty());
}

TEST_F(ClockAccessTest, EnablingAgainDisablesFirstAndUsesAFreshToken) {
    ASSERT_EQ(EnableClockPrivilege(), 1);
    const TOKEN_HANDLE first = ClockPrivilege.token;
    ASSERT_EQ(EnableClockPrivilege(), 1);

    const auto calls = FakeClock::Calls();
    ASSERT_EQ(calls.size(), 8u);
    EXPECT_EQ(calls[3].kind, CallKind::AdjustTokenPrivileges); // disable on the old token
    EXPECT_EQ(calls[3].token, first);
    EXPECT_EQ(calls[3].attributes, 0u);
    EXPECT_EQ(calls[4].kind, CallKind::CloseTokenHandle); // the old token is given back
    EXPECT_EQ(calls[5].kind, CallKind::OpenProcessToken);
    EXPECT_EQ(calls[7].kind, CallKind::AdjustTokenPrivileges);
    EXPECT_EQ(calls[7].attributes, SE_PRIVILEGE_ENABLED);
    EXPECT_TRUE(FakeClock::PrivilegeEnabled());
    EXPECT_EQ(FakeClock::OpenTokens(), 1);
}

TEST_F(ClockAccessTest, EnableFailures) {
    struct Case {
        const char* what;
        DWORD openError;
        BOOL adjustResult;
        DWORD adjustError;
        int disableAfter; // what DisableClockPrivilege returns afterwards
    } cases[] = {
        // no token: the attributes word stays 0, nothing to disable
        {"token refused", ERROR_ACCESS_DENIED, kTrue, ERROR_SUCCESS, 0},
        // a partial grant counts as failure; the word says enabled, so disable adjusts
        {"partial grant", 0, kTrue, ERROR_NOT_ALL_ASSIGNED, 1},
        {"adjust refused", 0, kFalse, ERROR_ACCESS_DENIED, 1},
    };
    for (const Case& c : cases) {
        SetUp();
        if (c.openError != 0) FakeClock::FailOpenProcessToken(c.openError);
        FakeClock::ScriptAdjustTokenPrivileges(c.adjustResult, c.adjustError);
        EXPECT_EQ(EnableClockPrivilege(), 0) << c.what;
        FakeClock::ScriptAdjustTokenPrivileges(kTrue, ERROR_SUCCESS);
        EXPECT_EQ(DisableClockPrivilege(), c.disableAfter) << c.what;
    }
}

// ---- setting the clock ----

TEST_F(ClockAccessTest, SetClockReportsWhatTheClockDid) {
    const TimeRecord target = Time(2004, 2, 29, 23, 59, 59, 500);
    EXPECT_EQ(SetClock(target), 1);
    EXPECT_TRUE(SameTime(FakeClock::Now(), target));

    FakeClock::FailSetLocalTime(ERROR_PRIVILEGE_NOT_HELD);
    EXPECT_EQ(SetClock(Time(2004, 3, 1, 0, 0, 0)), 0);
    EXPECT_EQ(GetLastError(), ERROR_PRIVILEGE_NOT_HELD);
    EXPECT_TRUE(SameTime(FakeClock::Now(), target));

    FakeClock::FailSetLocalTime(0);
    for (const TimeRecord& impossible : {Time(2004, 1, 1, 24, 0, 0), Time(2003, 2, 29, 0, 0, 0),
                                         Time(2004, 0, 1, 0, 0, 0), Time(2004, 1, 1, 0, 60, 0)}) {
        EXPECT_EQ(SetClock(impossible), 0);
        EXPECT_TRUE(SameTime(FakeClock::Now(), target));
    }
    EXPECT_EQ(FakeClock::Sets().size(), 6u);
}

// The platform writes the battery clock with a set only while it is the clock in use, and
// both setters tell it whether it is, on every set: a change of Machine or OS between two
// sets is followed at once.
TEST_F(ClockAccessTest, BothSettersSayWhetherTheBatteryClockIsInUse) {
    struct Case {
        MachineKind machine;
        OperatingSystem os;
        bool inUse; // RTC mode
    } cases[] = {
        {IbmAt, Win95, true},  {IbmAt, NT, false},   {Others, Win95, false},
        {Unset, Win95, false}, {IbmAt, Win95, true}, // back to RTC mode after sets outside it
    };
    for (const Case& c : cases) {
        settings.machine = c.machine;
        settings.os = c.os;
        FakeClock::Set(Time(2000, 1, 2, 10, 0, 7, 0));
        ASSERT_EQ(SetClock(Time(2000, 1, 2, 10, 0, 9, 0)), 1);
        Engine.ClockSample.Store(FakeClock::Now());
        ASSERT_EQ(SetClockByOffset(500), 1);
        const auto sets = FakeClock::CallsOf(CallKind::SetLocalTime);
        ASSERT_GE(sets.size(), 2u);
        EXPECT_EQ(sets[sets.size() - 2].batteryClockInUse, c.inUse) << c.machine << "/" << c.os;
        EXPECT_EQ(sets.back().batteryClockInUse, c.inUse) << c.machine << "/" << c.os;
    }
}

struct OffsetCase {
    const char* what;
    TimeRecord sample;   // ClockSample before
    std::int32_t offset; // centiseconds
    bool rtc;
    std::int32_t clockPhase;
    int result;
    bool sets;        // SetLocalTime is called
    TimeRecord after; // ClockSample after (and the time set when sets)
};

TEST_F(ClockAccessTest, SetClockByOffsetTable) {
    const OffsetCase cases[] = {
        {"+2.50 rounds the seconds up", Time(2000, 1, 2, 10, 0, 7, 430), 250, false, 0, 1, true,
         Time(2000, 1, 2, 10, 0, 10, 0)},
        {"-2.50 drops the fraction", Time(2000, 1, 2, 10, 0, 7, 500), -250, false, 0, 1, true,
         Time(2000, 1, 2, 10, 0, 5, 0)},
        {"seconds carry into minutes", Time(2000, 1, 2, 10, 0, 59, 200), 150, false, 0, 1, true,
         Time(2000, 1, 2, 10, 1, 1, 0)},
        {"minutes carry into hours", Time(2000, 1, 2, 10, 59, 30, 0), 6000, false, 0, 1, true,
         Time(2000, 1, 2, 11, 0, 30, 0)},
        {"minutes borrow from hours", Time(2000, 1, 2, 10, 0, 0, 0), -6000, false, 0, 1, true,
         Time(2000, 1, 2, 9, 59, 0, 0)},
        {"hours", Time(2000, 1, 2, 10, 0, 0, 0), -2 * 360000 - 100, false, 0, 1, true,
         Time(2000, 1, 2, 7, 59, 59, 0)},
        {"zero sets nothing", Time(2000, 1, 2, 10, 0, 0, 300), 0, false, 0, 0, false,
         Time(2000, 1, 2, 10, 0, 0, 300)},
        {"back past midnight", Time(2000, 1, 2, 0, 0, 0, 0), -100, false, 0, 0, false,
         Time(2000, 1, 2, 0, 59, 59, 0)},
        {"forward past midnight", Time(2000, 1, 2, 23, 30, 0, 400), 360000, false, 0, 0, false,
         Time(2000, 1, 2, 23, 30, 0, 400)},
        // refused: seconds and minutes stay changed, hour and milliseconds as they were
        {"a second past midnight", Time(2000, 1, 2, 23, 59, 59, 700), 100, false, 0, 0, false,
         Time(2000, 1, 2, 23, 0, 0, 700)},
        {"RTC: zero with a phase sets the start of the second", Time(2000, 1, 2, 10, 0, 7, 0), 0,
         true, 30, 1, true, Time(2000, 1, 2, 10, 0, 7, 0)},
        {"RTC: the phase is taken off", Time(2000, 1, 2, 10, 0, 7, 0), 280, true, 30, 1, true,
         Time(2000, 1, 2, 10, 0, 10, 0)},
        {"RTC: offset equal to the phase sets nothing", Time(2000, 1, 2, 10, 0, 7, 0), 30, true, 30,
         0, false, Time(2000, 1, 2, 10, 0, 7, 0)},
    };
    for (const OffsetCase& c : cases) {
        SetUp();
        if (c.rtc) {
            settings.machine = IbmAt;
            settings.os = Win95;
        }
        Tendency.clockPhase = c.clockPhase;
        SetLogLine("previous line");
        Engine.ClockSample.Store(c.sample);

        EXPECT_EQ(SetClockByOffset(c.offset), c.result) << c.what;
        const auto sets = FakeClock::Sets();
        ASSERT_EQ(sets.size(), c.sets ? 1u : 0u) << c.what;
        if (c.sets) {
            EXPECT_TRUE(SameTime(sets[0], c.after)) << c.what;
        }
        const TimeRecord after = Engine.ClockSample.Load();
        EXPECT_TRUE(SameTime(after, c.after))
            << c.what << ": " << after.wHour << ":" << after.wMinute << ":" << after.wSecond;
        // the date is never carried
        EXPECT_EQ(DateNumberOf(after), 20000102) << c.what;
        // a set with a non-zero offset writes the new time; otherwise LogLine stays
        if (c.result == 1 && c.offset != 0) {
            EXPECT_NE(LogLineText(), "previous line") << c.what;
        } else {
            EXPECT_EQ(LogLineText(), "previous line") << c.what;
        }
    }
}

TEST_F(ClockAccessTest, SetClockByOffsetWritesTheNewTimeInTheCountrysDateOrder) {
    for (std::uint16_t country : {0, 1, 4}) {
        SetUp();
        settings.country = country;
        Engine.ClockSample.Store(Time(2005, 1, 2, 3, 4, 5, 600));
        ASSERT_EQ(SetClockByOffset(250), 1);
        EXPECT_EQ(LogLineText(), country == 0 ? "01/02/05 03:04:08" : "02/01/05 03:04:08");
    }
}

TEST_F(ClockAccessTest, SetClockByOffsetReportsARefusedSetAsNothingSet) {
    Engine.ClockSample.Store(Time(2000, 1, 2, 10, 0, 7, 430));
    SetLogLine("previous line");
    FakeClock::FailSetLocalTime(ERROR_PRIVILEGE_NOT_HELD);
    EXPECT_EQ(SetClockByOffset(250), 0);
    EXPECT_EQ(FakeClock::Sets().size(), 1u);
    EXPECT_EQ(LogLineText(), "previous line");
}

// ---- the moment of a set ----

TEST_F(ClockAccessTest, CorrectionPhaseTable) {
    struct Case {
        std::int32_t amount;
        bool rtc;
        std::int32_t clockPhase;
        int phase;
    } cases[] = {
        {0, false, 0, -2},
        {8640000, false, 0, -1},
        {-8640000, false, 0, -1},
        {8639999, false, 0, 1},
        {-8639999, false, 0, 99},
        {250, false, 0, 50},
        {-250, false, 0, 50},
        {300, false, 0, 0},
        {1, false, 0, 99},
        {-1, false, 0, 1},
        {INT32_MIN, false, 0, -1},
        // RTC mode takes the battery clock's phase off first
        {30, true, 30, -2},
        {280, true, 30, 50},
        {0, true, 30, 30},
        {8640030, true, 30, -1},
        {250, false, 30, 50}, // the phase only counts in RTC mode
    };
    for (const auto& c : cases) {
        settings = Settings{};
        if (c.rtc) {
            settings.machine = IbmAt;
            settings.os = Win95;
        }
        Tendency.clockPhase = c.clockPhase;
        EXPECT_EQ(CorrectionPhase(c.amount), c.phase) << c.amount << " rtc " << c.rtc;
    }
}

// The phase makes the whole-second set exact: set at phase centiseconds into a second, the
// clock lands where it would have been moved by exactly the amount.
TEST_F(ClockAccessTest, SettingAtTheCorrectionPhaseAppliesTheAmountExactly) {
    for (std::int32_t amount : {250, -250, 1, -1, 99, -99, 100, -100, 6001, -359999}) {
        SetUp();
        const int phase = CorrectionPhase(amount);
        ASSERT_GE(phase, 0);
        const TimeRecord sample = Time(2000, 1, 2, 12, 0, 0, phase * 10);
        Engine.ClockSample.Store(sample);
        ASSERT_EQ(SetClockByOffset(amount), 1) << amount;
        const TimeRecord set = FakeClock::Sets().at(0);
        const std::int32_t movedCs = SecondsBetween(set, sample) * 100 - phase;
        EXPECT_EQ(movedCs, amount);
    }
}

// ---- the offset from UTC ----

TEST_F(ClockAccessTest, UtcOffsetRoundsToWholeMinutes) {
    struct Case {
        std::int32_t localMinusUtc; // what the fake clock is set to
        std::int32_t offset;        // what UtcOffset gives
    } cases[] = {
        {32430, 32400}, // 09:00:30 against 00:00:00: a remainder of 30 rounds down
        {32431, 32460}, // 09:00:31 rounds up
        {-3650, -3600}, // 22:59:10 the day before: the remainder -50 is dropped
        {-30, 0},       {0, 0},
        {3600, 3600},   {19800, 19800}, // whole minutes stay as they are
        {-3631, -3600}, {-3601, -3600},
    };
    for (const auto& c : cases) {
        FakeClock::Reset();
        FakeClock::Set(Time(2000, 1, 1, 0, 0, 0));
        FakeClock::Advance(static_cast<std::int64_t>(c.localMinusUtc) * 1000);
        FakeClock::SetUtcOffset(c.localMinusUtc); // UTC stays 2000-01-01 00:00:00
        EXPECT_EQ(UtcOffset(), c.offset) << c.localMinusUtc;
        EXPECT_EQ(FakeClock::LocalTimeReads(), 1);
        EXPECT_EQ(FakeClock::SystemTimeReads(), 1);
    }
}

} // namespace
