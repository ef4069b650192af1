// The real platform's clock on the virtual source: setting the time moves only the virtual
// clock, impossible times are refused, the time zone is respected, offset, drift and start
// work as QUORVANE_CLOCK says. And the guard: no test binary has a way to the machine's clock.
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <elf.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <set>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "clock/calendar.h"
#include "clock/clock_access.h"
#include "clock/settings.h"
#include "platform/clock.h"
#include "platform/posix/clock_source.h"

namespace {

TimeRecord Time(int year, int month, int day, int hour, int minute, int second, int ms = 0) {
    return TimeRecord{static_cast<std::uint16_t>(year),
                      static_cast<std::uint16_t>(month),
                      0,
                      static_cast<std::uint16_t>(day),
                      static_cast<std::uint16_t>(hour),
                      static_cast<std::uint16_t>(minute),
                      static_cast<std::uint16_t>(second),
                      static_cast<std::uint16_t>(ms)};
}

// A record's fields read as UTC, in seconds since the epoch.
std::int64_t UtcSeconds(const TimeRecord& t) {
    std::tm tm{};
    tm.tm_year = t.wYear - 1900;
    tm.tm_mon = t.wMonth - 1;
    tm.tm_mday = t.wDay;
    tm.tm_hour = t.wHour;
    tm.tm_min = t.wMinute;
    tm.tm_sec = t.wSecond;
    return static_cast<std::int64_t>(timegm(&tm));
}

// A local time record as milliseconds since the epoch (outside a repeated hour).
std::int64_t LocalMs(const TimeRecord& t) {
    std::int64_t seconds = 0;
    EXPECT_TRUE(
        LocalInstant(TimeRecord{t.wYear, t.wMonth, 0, t.wDay, t.wHour, t.wMinute, t.wSecond, 0},
                     UtcSeconds(t), &seconds));
    return seconds * 1000 + t.wMilliseconds;
}

// The clock's UTC reading in milliseconds since the epoch.
std::int64_t NowUtcMs() {
    TimeRecord utc{};
    GetSystemTime(&utc);
    return UtcSeconds(utc) * 1000 + utc.wMilliseconds;
}

std::int64_t ClockMs(clockid_t id) {
    timespec ts{};
    clock_gettime(id, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

std::int64_t NowLocalMs() {
    TimeRecord t{};
    GetLocalTime(&t);
    return LocalMs(t);
}

// Sets TZ for one test and puts the old value back.
class ScopedTimeZone {
  public:
    explicit ScopedTimeZone(const char* tz) {
        const char* old = std::getenv("TZ");
        hadOld_ = old != nullptr;
        if (hadOld_) old_ = old;
        setenv("TZ", tz, 1);
        tzset();
    }
    ~ScopedTimeZone() {
        if (hadOld_)
            setenv("TZ", old_.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

  private:
    bool hadOld_ = false;
    std::string old_;
};

class VirtualClockTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_STREQ(StartClock().name, "virtual");
        std::string error;
        ASSERT_NE(ClockSourceFor("virtual", &error), nullptr) << error; // a fresh virtual clock
        settings = Settings{};
    }
    void TearDown() override {
        std::string error;
        ClockSourceFor("virtual", &error);
        settings = Settings{};
    }
};

TEST_F(VirtualClockTest, SetLocalTimeMovesTheVirtualClockByTheStepAndNotTheMachines) {
    for (std::int64_t stepMs : {3'600'000LL, -86'400'000LL * 40, 1500LL}) {
        const std::int64_t realBefore = ClockMs(CLOCK_REALTIME);
        const std::int64_t monoBefore = ClockMs(CLOCK_MONOTONIC);

        const std::int64_t before = NowLocalMs();
        const std::int64_t targetMs = before + stepMs;
        const std::time_t targetSeconds = static_cast<std::time_t>(targetMs / 1000);
        std::tm tm{};
        localtime_r(&targetSeconds, &tm);
        const TimeRecord target = Time(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour,
                                       tm.tm_min, tm.tm_sec, static_cast<int>(targetMs % 1000));
        ASSERT_EQ(SetLocalTime(&target), kTrue);
        EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
        const std::int64_t after = NowLocalMs();

        // the virtual clock stands at the target plus the little time since
        EXPECT_GE(after - targetMs, 0) << stepMs;
        EXPECT_LT(after - targetMs, 200) << stepMs;
        EXPECT_NEAR(static_cast<double>(after - before), static_cast<double>(stepMs), 200.0);

        // the machine's clock went on as the monotonic clock did
        const std::int64_t realAdvance = ClockMs(CLOCK_REALTIME) - realBefore;
        const std::int64_t monoAdvance = ClockMs(CLOCK_MONOTONIC) - monoBefore;
        EXPECT_NEAR(static_cast<double>(realAdvance), static_cast<double>(monoAdvance), 100.0);
    }
}

// The virtual clock keeps the instant of its last set and the time it set: it shows that time
// at that instant (within the call), and runs on from it at its own rate, drift included.
TEST_F(VirtualClockTest, TheLastSetIsKeptWithTheInstantItTookEffect) {
    std::string error;
    ASSERT_NE(ClockSourceFor("virtual:drift=+200000ppm", &error), nullptr) << error;
    std::int64_t mono = 0, value = 0;
    EXPECT_FALSE(VirtualClockLastSet(&mono, &value)); // a fresh clock was never set
    const TimeRecord target = Time(2031, 5, 6, 7, 8, 9, 250);
    const std::int64_t before = ClockMs(CLOCK_MONOTONIC);
    ASSERT_EQ(SetLocalTime(&target), kTrue);
    const std::int64_t after = ClockMs(CLOCK_MONOTONIC);
    ASSERT_TRUE(VirtualClockLastSet(&mono, &value));
    EXPECT_GE(mono / 1'000'000, before);
    EXPECT_LE(mono / 1'000'000, after);
    EXPECT_EQ(value, LocalMs(target) * 1'000'000);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const std::int64_t elapsed = ClockMs(CLOCK_MONOTONIC) - mono / 1'000'000;
    EXPECT_NEAR(static_cast<double>(NowLocalMs() - LocalMs(target)), elapsed * 1.2, 5.0);
}

// A set as of an earlier monotonic instant: the clock showed the asked time then, so now it
// shows it plus the time since, whenever the call came; reading as of that instant gives the
// asked time back. An instant after the call, or one too old to stand for a time, is refused
// and nothing moves.
TEST_F(VirtualClockTest, ASetAsOfAnEarlierInstantShowsTheTimeThen) {
    std::string error;
    ASSERT_NE(ClockSourceFor("virtual", &error), nullptr) << error;
    const TimeRecord target = Time(2031, 5, 6, 7, 8, 9, 250);
    const std::int64_t asOf = GetMonotonicNanoseconds();
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    ASSERT_EQ(SetLocalTimeAsOf(&target, asOf), kTrue);
    const std::int64_t since = (GetMonotonicNanoseconds() - asOf) / 1'000'000;
    EXPECT_GE(since, 30);
    EXPECT_NEAR(static_cast<double>(NowLocalMs() - LocalMs(target)), static_cast<double>(since),
                1.0);
    std::int64_t mono = 0, value = 0;
    ASSERT_TRUE(VirtualClockLastSet(&mono, &value));
    EXPECT_EQ(mono, asOf);
    EXPECT_EQ(value, LocalMs(target) * 1'000'000);
    ClockInstant then;
    GetClockInstantAsOf(&then, asOf);
    EXPECT_EQ(then.monotonicNs, asOf);
    EXPECT_EQ(then.local.wSecond, 9);
    EXPECT_EQ(then.nanoseconds, 250'000'000);

    const std::int64_t shownBefore = NowLocalMs() - GetMonotonicNanoseconds() / 1'000'000;
    const TimeRecord other = Time(2032, 1, 1, 0, 0, 0);
    for (const std::int64_t refused : {GetMonotonicNanoseconds() + 1'000'000'000,
                                       GetMonotonicNanoseconds() - kMaxSetAgeNs - 1'000'000'000}) {
        SetLastError(ERROR_SUCCESS);
        EXPECT_EQ(SetLocalTimeAsOf(&other, refused), kFalse);
        EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    }
    EXPECT_NEAR(static_cast<double>(NowLocalMs() - GetMonotonicNanoseconds() / 1'000'000),
                static_cast<double>(shownBefore), 2.0);
}

// With QUORVANE_CLOCK_TRACE every set appends its instant and value, as the last set keeps
// them; a refused set writes nothing, and a planted link is not followed.
TEST_F(VirtualClockTest, EverySetIsAppendedToTheTraceFile) {
    char pattern[] = "/tmp/quorvane-trace-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string dir = pattern, trace = dir + "/trace", victim = dir + "/victim";
    std::string error;
    auto readAll = [](const std::string& path) {
        std::ifstream in(path);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };

    ASSERT_EQ(setenv("QUORVANE_CLOCK_TRACE", trace.c_str(), 1), 0);
    ASSERT_NE(ClockSourceFor("virtual", &error), nullptr) << error;
    std::string expected;
    for (const TimeRecord& target : {Time(2031, 5, 6, 7, 8, 9, 250), Time(2031, 5, 6, 7, 8, 12)}) {
        ASSERT_EQ(SetLocalTime(&target), kTrue);
        std::int64_t mono = 0, value = 0;
        ASSERT_TRUE(VirtualClockLastSet(&mono, &value));
        expected += std::to_string(mono) + " " + std::to_string(value) + "\n";
    }
    const TimeRecord impossible = Time(2031, 2, 31, 7, 8, 9);
    EXPECT_EQ(SetLocalTime(&impossible), kFalse);
    EXPECT_EQ(readAll(trace), expected);
    unsetenv("QUORVANE_CLOCK_TRACE");

    // A trace that is a link to another file: the set goes on, the other file stays empty.
    std::ofstream(victim).close();
    ASSERT_EQ(symlink(victim.c_str(), (dir + "/link").c_str()), 0);
    ASSERT_EQ(setenv("QUORVANE_CLOCK_TRACE", (dir + "/link").c_str(), 1), 0);
    ASSERT_NE(ClockSourceFor("virtual", &error), nullptr) << error;
    const TimeRecord target = Time(2031, 5, 6, 7, 8, 9);
    EXPECT_EQ(SetLocalTime(&target), kTrue);
    unsetenv("QUORVANE_CLOCK_TRACE");
    EXPECT_EQ(readAll(victim), "");
    EXPECT_EQ(readAll(trace), expected); // nor the first trace, named no more
    ASSERT_NE(ClockSourceFor("virtual", &error), nullptr) << error; // no trace now
    (void)!system(("rm -rf '" + dir + "'").c_str());
}

TEST_F(VirtualClockTest, ImpossibleFieldsAreRefusedAndNothingMoves) {
    const TimeRecord impossible[] = {
        Time(2030, 1, 1, 24, 0, 0),       Time(2030, 2, 31, 12, 0, 0),  Time(2030, 0, 1, 12, 0, 0),
        Time(2030, 13, 1, 12, 0, 0),      Time(2030, 1, 1, 12, 60, 0),  Time(2030, 1, 1, 12, 0, 60),
        Time(2030, 1, 1, 12, 0, 0, 1000), Time(2031, 2, 29, 12, 0, 0),  Time(2030, 4, 31, 12, 0, 0),
        Time(2030, 1, 0, 12, 0, 0),       Time(1969, 12, 31, 12, 0, 0), Time(2100, 1, 1, 0, 0, 0),
    };
    for (const TimeRecord& t : impossible) {
        const std::int64_t before = NowLocalMs();
        SetLastError(ERROR_SUCCESS);
        EXPECT_EQ(SetLocalTime(&t), kFalse)
            << t.wYear << "-" << t.wMonth << "-" << t.wDay << " " << t.wHour << ":" << t.wMinute
            << ":" << t.wSecond << "." << t.wMilliseconds;
        EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
        EXPECT_NEAR(static_cast<double>(NowLocalMs() - before), 0.0, 100.0);
    }
    // the possible neighbours are accepted
    for (const TimeRecord& t : {Time(2032, 2, 29, 23, 59, 59, 999), Time(2030, 12, 31, 0, 0, 0)}) {
        EXPECT_EQ(SetLocalTime(&t), kTrue);
    }
}

TEST_F(VirtualClockTest, ALocalTimeSkippedByDaylightSavingIsRefused) {
    ScopedTimeZone zone("CET-1CEST,M3.5.0,M10.5.0/3");
    const TimeRecord skipped = Time(2030, 3, 31, 2, 30, 0); // clocks go from 02:00 to 03:00
    EXPECT_EQ(SetLocalTime(&skipped), kFalse);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    const TimeRecord after = Time(2030, 3, 31, 3, 30, 0);
    EXPECT_EQ(SetLocalTime(&after), kTrue);
    TimeRecord utc{};
    GetSystemTime(&utc);
    EXPECT_EQ(utc.wHour, 1); // summer time: UTC + 2
}

// Where the clocks go back (Berlin, 27 October 2030: 03:00 CEST becomes 02:00 CET at 01:00
// UTC) the local times 02:00-02:59 come twice. A set to such a time takes the pass nearest the
// clock's own time, so a set of a few seconds never moves the clock by an hour.
TEST_F(VirtualClockTest, ASetInsideTheRepeatedHourTakesThePassNearestTheClock) {
    struct Case {
        const char* what;
        const char* startUtc;  // the clock's UTC time before the set
        TimeRecord set;        // the local time set
        const char* expectUtc; // where the clock stands after it (UTC)
    } cases[] = {
        {"first pass, 02:30 CEST + 10 s", "2030-10-27T00:30:00", Time(2030, 10, 27, 2, 30, 10),
         "2030-10-27T00:30:10"},
        {"second pass, 02:30 CET + 10 s", "2030-10-27T01:30:00", Time(2030, 10, 27, 2, 30, 10),
         "2030-10-27T01:30:10"},
        {"second pass, back to its start", "2030-10-27T01:00:20", Time(2030, 10, 27, 2, 0, 0),
         "2030-10-27T01:00:00"},
        {"first pass, on to its end", "2030-10-27T00:59:50", Time(2030, 10, 27, 2, 59, 59),
         "2030-10-27T00:59:59"},
        {"across the change from 01:59:59 CEST", "2030-10-26T23:59:59",
         Time(2030, 10, 27, 2, 30, 10), "2030-10-27T00:30:10"},
        {"across the change from 01:59:59 CEST to after the hour", "2030-10-26T23:59:59",
         Time(2030, 10, 27, 3, 0, 1), "2030-10-27T02:00:01"},
        {"back across the change from 03:00:05 CET", "2030-10-27T02:00:05",
         Time(2030, 10, 27, 2, 59, 59), "2030-10-27T01:59:59"},
    };
    for (const Case& c : cases) {
        std::int64_t expectMs = 0;
        {
            ScopedTimeZone utc("UTC0"); // the start and the expectation are UTC
            std::string error;
            ASSERT_NE(ClockSourceFor((std::string("virtual:start=") + c.startUtc).c_str(), &error),
                      nullptr)
                << error;
            unsigned y, mo, d, h, mi, se;
            ASSERT_EQ(std::sscanf(c.expectUtc, "%u-%u-%uT%u:%u:%u", &y, &mo, &d, &h, &mi, &se), 6);
            expectMs = UtcSeconds(Time(y, mo, d, h, mi, se)) * 1000;
        }
        ScopedTimeZone berlin("Europe/Berlin");
        ASSERT_EQ(SetLocalTime(&c.set), kTrue) << c.what;
        const std::int64_t after = NowUtcMs();
        EXPECT_GE(after - expectMs, 0) << c.what;
        EXPECT_LT(after - expectMs, 200) << c.what;
        // and the local time shows what was set
        TimeRecord local{};
        GetLocalTime(&local);
        EXPECT_EQ(local.wHour, c.set.wHour) << c.what;
        EXPECT_EQ(local.wMinute, c.set.wMinute) << c.what;
    }
    // A local time skipped where the clocks go forward (31 March 2030, 02:00-02:59) is still
    // refused, and nothing moves.
    ScopedTimeZone berlin("Europe/Berlin");
    const std::int64_t before = NowUtcMs();
    const TimeRecord skipped = Time(2030, 3, 31, 2, 30, 0);
    EXPECT_EQ(SetLocalTime(&skipped), kFalse);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_NEAR(static_cast<double>(NowUtcMs() - before), 0.0, 100.0);
}

// The choice between two instants of one local time, directly: also where a zone moves its
// standard offset with no summer time on either side (Moscow, 26 October 2014: 02:00 MSK at
// UTC+4 became 01:00 MSK at UTC+3, so 01:00-01:59 came twice), and where nothing repeats.
TEST(LocalInstantTest, TheInstantNearestTheClockWins) {
    struct Case {
        const char* tz;
        TimeRecord local;
        std::int64_t near;   // the clock's UTC second
        std::int64_t expect; // -1: refused
    } cases[] = {
        // Berlin, 2030-10-27 02:30:00 is 00:30 UTC (CEST) or 01:30 UTC (CET)
        {"Europe/Berlin", Time(2030, 10, 27, 2, 30, 0), 1919291400 - 600, 1919291400},
        {"Europe/Berlin", Time(2030, 10, 27, 2, 30, 0), 1919291400 + 1790, 1919291400},
        {"Europe/Berlin", Time(2030, 10, 27, 2, 30, 0), 1919291400 + 1810, 1919295000},
        {"Europe/Berlin", Time(2030, 10, 27, 2, 30, 0), 1919295000 + 86400 * 30, 1919295000},
        // halfway between the two: the earlier one
        {"Europe/Berlin", Time(2030, 10, 27, 2, 30, 0), 1919291400 + 1800, 1919291400},
        {"Europe/Berlin", Time(2030, 3, 31, 2, 30, 0), 1901147400, -1},
        {"Europe/Berlin", Time(2030, 7, 1, 12, 0, 0), 0, 1909130400},
        {"Europe/Moscow", Time(2014, 10, 26, 1, 30, 0), 1414272600 - 60, 1414272600},
        {"Europe/Moscow", Time(2014, 10, 26, 1, 30, 0), 1414276200 + 60, 1414276200},
        {"UTC0", Time(2030, 10, 27, 2, 30, 0), 0, 1919298600},
    };
    for (const Case& c : cases) {
        ScopedTimeZone zone(c.tz);
        std::int64_t seconds = -1;
        const bool found = LocalInstant(c.local, c.near, &seconds);
        EXPECT_EQ(found, c.expect >= 0) << c.tz << " near " << c.near;
        if (found) {
            EXPECT_EQ(seconds, c.expect) << c.tz << " near " << c.near;
        }
    }
}

// What a set of the system clock writes to the battery clock, decided as the system source
// decides it: nothing outside RTC mode (the system keeps the battery clock then), the set's
// whole second in RTC mode, as UTC or local time as /etc/adjtime says.
TEST_F(VirtualClockTest, ASetWritesTheBatteryClockOnlyWhileItIsTheClockInUse) {
    ScopedTimeZone berlin("Europe/Berlin");
    const std::int64_t instant = 1909130400; // 2030-07-01 10:00:00 UTC, 12:00 CEST
    struct Case {
        MachineKind machine;
        OperatingSystem os;
        bool keepsLocal;
        bool writes;
        int hour; // of the fields written
    } cases[] = {
        {Others, Win95, false, false, 0}, {IbmAt, NT, true, false, 0},
        {IbmAt, Win95, false, true, 10},  {IbmAt, Win95, true, true, 12},
        {Unset, NT, false, false, 0},
    };
    for (const Case& c : cases) {
        settings.machine = c.machine;
        settings.os = c.os;
        // the clock code says whether the battery clock is in use with the set itself
        const TimeRecord now = Time(2030, 7, 1, 12, 0, 0);
        ASSERT_EQ(SetClock(now), 1);
        EXPECT_EQ(BatteryClockInUse(), c.writes);
        TimeRecord fields = Time(1999, 1, 1, 0, 0, 0);
        EXPECT_EQ(BatteryClockFieldsForSet(BatteryClockInUse(), c.keepsLocal, instant, &fields),
                  c.writes);
        if (c.writes) {
            EXPECT_EQ(DateNumberOf(fields), 20300701);
            EXPECT_EQ(fields.wHour, c.hour);
            EXPECT_EQ(fields.wMinute, 0);
            EXPECT_EQ(fields.wMilliseconds, 0);
        } else {
            EXPECT_EQ(fields.wYear, 1999); // nothing written, nothing filled
        }
    }
    settings = Settings{};
    SetBatteryClockInUse(kFalse);

    struct Adjtime {
        const char* contents;
        bool local;
    } adjtime[] = {
        {"0.000000 1700000000 0.000000\n1700000000\nLOCAL\n", true},
        {"0.000000 1700000000 0.000000\n1700000000\nUTC\n", false},
        {"0.0 0 0.0\n0\nLOCAL", true},
        {"LOCAL\n0\nUTC\n", false},
        {"0.0 0 0.0\n0\n", false},
        {"", false},
        {nullptr, false},
    };
    for (const Adjtime& a : adjtime)
        EXPECT_EQ(AdjtimeSaysLocal(a.contents), a.local) << (a.contents ? a.contents : "null");
}

TEST_F(VirtualClockTest, LocalTimeFollowsTz) {
    struct Case {
        const char* tz;
        std::int32_t offset;
    } cases[] = {{"UTC0", 0}, {"JST-9", 32400}, {"EST5", -18000}, {"IST-5:30", 19800}};
    for (const Case& c : cases) {
        ScopedTimeZone zone(c.tz);
        EXPECT_EQ(UtcOffset(), c.offset) << c.tz;
        TimeRecord local{};
        GetLocalTime(&local);
        TimeRecord utc{};
        GetSystemTime(&utc);
        EXPECT_NEAR(SecondsBetween(local, utc), c.offset, 1) << c.tz;
    }
}

TEST_F(VirtualClockTest, PrivilegeCallsSucceed) {
    EXPECT_EQ(EnableClockPrivilege(), 1);
    EXPECT_EQ(DisableClockPrivilege(), 1);
    EXPECT_EQ(DisableClockPrivilege(), 0);
}

TEST_F(VirtualClockTest, WithoutTheRightRaisingThePrivilegeFailsAndTheClockStaysSettable) {
    std::string error;
    ASSERT_NE(ClockSourceFor("virtual:privilege=none", &error), nullptr) << error;
    EXPECT_EQ(EnableClockPrivilege(), 0);
    // The next fresh virtual clock has the right again.
    ASSERT_NE(ClockSourceFor("virtual:privilege=held", &error), nullptr) << error;
    EXPECT_EQ(EnableClockPrivilege(), 1);
    EXPECT_EQ(DisableClockPrivilege(), 1);
}

TEST_F(VirtualClockTest, BatteryClockReadsTheVirtualTimeInWholeSeconds) {
    const TimeRecord set = Time(2035, 7, 8, 9, 10, 11, 900);
    ASSERT_EQ(SetLocalTime(&set), kTrue);
    RtcDate date{};
    RtcTime time{};
    ASSERT_EQ(ReadRtcDate(&date), kTrue);
    ASSERT_EQ(ReadRtcTime(&time), kTrue);
    EXPECT_EQ(date.centuryYear, 0x2035);
    EXPECT_EQ(date.month, 0x07);
    EXPECT_EQ(date.day, 0x08);
    EXPECT_EQ(time.hours, 0x09);
    EXPECT_EQ(time.minutes, 0x10);
    EXPECT_TRUE(time.seconds == 0x11 || time.seconds == 0x12) << int(time.seconds);

    // RTC mode samples the battery clock: whole seconds
    settings.machine = IbmAt;
    settings.os = Win95;
    TimeRecord sample{};
    SampleClock(&sample);
    EXPECT_EQ(DateNumberOf(sample), 20350708);
    EXPECT_EQ(sample.wMilliseconds, 0);
}

TEST_F(VirtualClockTest, OffsetDriftAndStartAreApplied) {
    std::string error;
    const ClockSource* source = ClockSourceFor("virtual:offset=-3600s", &error);
    ASSERT_NE(source, nullptr) << error;
    TimeRecord utc{};
    source->getSystemTime(&utc);
    std::tm tm{};
    tm.tm_year = utc.wYear - 1900;
    tm.tm_mon = utc.wMonth - 1;
    tm.tm_mday = utc.wDay;
    tm.tm_hour = utc.wHour;
    tm.tm_min = utc.wMinute;
    tm.tm_sec = utc.wSecond;
    const std::int64_t utcMs = static_cast<std::int64_t>(timegm(&tm)) * 1000 + utc.wMilliseconds;
    EXPECT_NEAR(static_cast<double>(ClockMs(CLOCK_REALTIME) - utcMs), 3'600'000.0, 200.0);

    source = ClockSourceFor("virtual:drift=+200000ppm", &error); // gains a fifth
    ASSERT_NE(source, nullptr) << error;
    // Each reading is bracketed by the monotonic clock, so a reading that is slow to return (a
    // loaded machine, a sanitizer) widens the window instead of skewing the figure.
    const std::int64_t firstBefore = ClockMs(CLOCK_MONOTONIC);
    const std::int64_t start = NowLocalMs();
    const std::int64_t firstAfter = ClockMs(CLOCK_MONOTONIC);
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    const std::int64_t secondBefore = ClockMs(CLOCK_MONOTONIC);
    const std::int64_t gained = NowLocalMs() - start;
    const std::int64_t secondAfter = ClockMs(CLOCK_MONOTONIC);
    // Whole milliseconds at both ends: 3 ms of rounding either way.
    EXPECT_GE(static_cast<double>(gained), (secondBefore - firstAfter) * 1.2 - 3.0);
    EXPECT_LE(static_cast<double>(gained), (secondAfter - firstBefore) * 1.2 + 3.0);

    source = ClockSourceFor("virtual:start=2030-01-02T03:04:05,offset=1500ms", &error);
    ASSERT_NE(source, nullptr) << error;
    TimeRecord local{};
    GetLocalTime(&local);
    EXPECT_EQ(DateNumberOf(local), 20300102);
    EXPECT_EQ(local.wHour, 3);
    EXPECT_EQ(local.wMinute, 4);
    EXPECT_EQ(local.wSecond, 6);
    EXPECT_GE(local.wMilliseconds, 500);
}

TEST(ClockChoice, ParsesWhatTheVariableMaySay) {
    struct Good {
        const char* text;
        bool system;
        std::int64_t offsetMs;
        std::int32_t driftPpm;
        bool hasStart;
    } good[] = {
        {nullptr, true, 0, 0, false},
        {"", true, 0, 0, false},
        {"system", true, 0, 0, false},
        {"virtual", false, 0, 0, false},
        {"virtual:offset=+3600000ms,drift=+50ppm", false, 3600000, 50, false},
        {"virtual:offset=-90s", false, -90000, 0, false},
        {"virtual:offset=250", false, 250, 0, false},
        {"virtual:drift=-12", false, 0, -12, false},
        {"virtual:start=2024-02-29T23:59:50", false, 0, 0, true},
        // a hundred years either way, in either unit
        {"virtual:offset=3155760000s", false, 3'155'760'000'000LL, 0, false},
        {"virtual:offset=-3155760000000ms", false, -3'155'760'000'000LL, 0, false},
    };
    for (const Good& g : good) {
        ClockChoice choice;
        std::string error;
        ASSERT_TRUE(ParseClockChoice(g.text, &choice, &error)) << (g.text ? g.text : "null");
        EXPECT_EQ(choice.system, g.system);
        EXPECT_EQ(choice.offsetMs, g.offsetMs);
        EXPECT_EQ(choice.driftPpm, g.driftPpm);
        EXPECT_EQ(choice.hasStart, g.hasStart);
    }
    const char* bad[] = {
        "System",
        "virtua",
        "virtualx",
        "virtual:",
        "virtual:offset",
        "virtual:offset=",
        "virtual:offset=5min",
        "virtual:offset=1e3ms",
        "virtual:drift=600000ppm",
        "virtual:drift=5ppb",
        "virtual:speed=2",
        "virtual:start=2023-02-29T00:00:00",
        "virtual:start=2030-01-01 00:00:00",
        "virtual:offset=99999999999999999999",
        "virtual:offset=3155760001s",
        "virtual:offset=-3155760000001ms",
        // too large to scale to milliseconds: refused before the unit is applied
        "virtual:offset=9999999999999999s",
        "virtual:offset=-9999999999999999s",
        "virtual:offset=1s,,drift=1",
        "virtual:privilege=maybe",
        "virtual:privilege",
    };
    for (const char* text : bad) {
        ClockChoice choice;
        std::string error;
        EXPECT_FALSE(ParseClockChoice(text, &choice, &error)) << text;
        EXPECT_NE(error.find("QUORVANE_CLOCK"), std::string::npos) << text;
    }
}

// ---- the guard ----

TEST(ClockGuard, ThisBuildHasNoSystemClockSource) {
    for (const char* text : {"system", "", static_cast<const char*>(nullptr)}) {
        std::string error;
        EXPECT_EQ(ClockSourceFor(text, &error), nullptr);
        EXPECT_NE(error.find("no system clock source"), std::string::npos) << error;
    }
}

TEST(ClockGuardDeathTest, AskingForTheSystemClockStopsTheProgram) {
    GTEST_FLAG_SET(death_test_style, "threadsafe"); // a fresh process chooses its clock anew
    EXPECT_EXIT(
        {
            setenv("QUORVANE_CLOCK", "system", 1);
            StartClock();
            std::exit(0);
        },
        ::testing::ExitedWithCode(2), "no system clock source");
    EXPECT_EXIT(
        {
            unsetenv("QUORVANE_CLOCK");
            TimeRecord t{};
            GetLocalTime(&t);
            std::exit(0);
        },
        ::testing::ExitedWithCode(2), "no system clock source");
}

// The symbol names of an ELF file's symbol tables (dynamic and static), each without its
// version suffix ("clock_settime@GLIBC_2.17" is "clock_settime"). False when the file is not
// a complete 64-bit ELF image whose tables lie within it.
bool SymbolsOf(const std::string& path, std::set<std::string>* names) {
    names->clear();
    std::ifstream in(path, std::ios::binary);
    const std::vector<char> image((std::istreambuf_iterator<char>(in)),
                                  std::istreambuf_iterator<char>());
    const auto within = [&](std::uint64_t offset, std::uint64_t size) {
        return offset <= image.size() && size <= image.size() - offset;
    };
    Elf64_Ehdr header;
    if (!within(0, sizeof header)) return false;
    std::memcpy(&header, image.data(), sizeof header);
    if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 ||
        header.e_ident[EI_CLASS] != ELFCLASS64 || header.e_shentsize < sizeof(Elf64_Shdr) ||
        !within(header.e_shoff, static_cast<std::uint64_t>(header.e_shnum) * header.e_shentsize))
        return false;
    std::vector<Elf64_Shdr> sections(header.e_shnum);
    for (std::size_t i = 0; i < sections.size(); ++i)
        std::memcpy(&sections[i], image.data() + header.e_shoff + i * header.e_shentsize,
                    sizeof(Elf64_Shdr));
    for (const Elf64_Shdr& section : sections) {
        if (section.sh_type != SHT_DYNSYM && section.sh_type != SHT_SYMTAB) continue;
        if (section.sh_link >= sections.size()) return false;
        const Elf64_Shdr& strings = sections[section.sh_link];
        if (!within(section.sh_offset, section.sh_size) ||
            !within(strings.sh_offset, strings.sh_size) || strings.sh_size == 0 ||
            image[strings.sh_offset + strings.sh_size - 1] != '\0')
            return false;
        for (std::uint64_t off = 0; off + sizeof(Elf64_Sym) <= section.sh_size;
             off += sizeof(Elf64_Sym)) {
            Elf64_Sym symbol;
            std::memcpy(&symbol, image.data() + section.sh_offset + off, sizeof symbol);
            if (symbol.st_name == 0 || symbol.st_name >= strings.sh_size) continue;
            std::string name = image.data() + strings.sh_offset + symbol.st_name;
            names->insert(name.substr(0, name.find('@')));
        }
    }
    return true;
}

// What would let a program move the machine's clock: the setters of the C library, the raw
// system call that reaches them without naming them, libcap's capability raise, and the
// system clock source's installer.
const char* const kClockSetters[] = {
    "clock_settime", "settimeofday", "stime",   "adjtimex",     "clock_adjtime",
    "ntp_adjtime",   "adjtime",      "syscall", "cap_set_proc", "_Z18InstallSystemClockv",
};

std::string ThisExecutable() {
    char path[4096];
    const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0) return "";
    path[length] = '\0';
    return path;
}

// The reader finds a clock setter where there is one: the C library this test runs on has
// clock_settime, so a test binary that linked it would be seen.
TEST(ClockGuard, TheSymbolReaderFindsTheSetterInTheCLibrary) {
    std::ifstream maps("/proc/self/maps");
    std::string line, libc;
    while (std::getline(maps, line)) {
        const std::size_t slash = line.find('/');
        if (slash != std::string::npos && line.find("/libc.so.6") != std::string::npos) {
            libc = line.substr(slash);
            break;
        }
    }
    ASSERT_FALSE(libc.empty()) << "the C library is not mapped";
    std::set<std::string> names;
    ASSERT_TRUE(SymbolsOf(libc, &names)) << libc;
    EXPECT_TRUE(names.count("clock_settime")) << libc;
    EXPECT_TRUE(names.count("settimeofday")) << libc;
}

// Every test executable is built beside this one. None of them names a way to the machine's
// clock, so none can set it, whatever it does at run time.
TEST(ClockGuard, NoTestExecutableCanReachTheMachinesClockSetter) {
    const std::string self = ThisExecutable();
    ASSERT_FALSE(self.empty());
    const std::filesystem::path directory = std::filesystem::path(self).parent_path();
    std::vector<std::string> checked;
    for (const auto& entry : std::filesystem::directory_iterator(directory)) {
        if (!entry.is_regular_file()) continue;
        const std::string path = entry.path().string();
        if (access(path.c_str(), X_OK) != 0) continue;
        char magic[SELFMAG] = {};
        std::ifstream(path, std::ios::binary).read(magic, SELFMAG);
        if (std::memcmp(magic, ELFMAG, SELFMAG) != 0) continue;

        std::set<std::string> names;
        ASSERT_TRUE(SymbolsOf(path, &names)) << path << " is not a complete ELF image";
        // every program starts through the C library: its tables were read
        ASSERT_TRUE(names.count("__libc_start_main")) << path << ": " << names.size();
        for (const char* setter : kClockSetters)
            EXPECT_FALSE(names.count(setter)) << path << " can reach " << setter;
        checked.push_back(entry.path().filename().string());
    }
    // this very executable is among them, and it surely reads the clock
    EXPECT_NE(std::find(checked.begin(), checked.end(), std::filesystem::path(self).filename()),
              checked.end());
    std::set<std::string> own;
    ASSERT_TRUE(SymbolsOf(self, &own));
    EXPECT_TRUE(own.count("clock_gettime"));
    EXPECT_TRUE(own.count("localtime_r"));
    std::printf("checked %zu test executables in %s\n", checked.size(), directory.c_str());
}

} // namespace
