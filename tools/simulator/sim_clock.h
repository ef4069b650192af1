// The simulator's clock: the machine's real clock plus a fixed offset, and the calendar
// arithmetic the time-service lines need. The real clock is only read here, never set.
#pragma once

#include <cstdint>
#include <string>

namespace sim {

constexpr int64_t kNsPerSec = 1000000000;
constexpr int64_t kNsPerMs = 1000000;

// Offset of the simulator's clock from the machine's real clock.
struct Clock {
    int64_t offsetNs = 0; // simulator time minus CLOCK_REALTIME, in nanoseconds
};

int64_t RealNs(); // CLOCK_REALTIME in nanoseconds
int64_t MonoNs(); // CLOCK_MONOTONIC in nanoseconds
inline int64_t SimNs(const Clock& clock) {
    return RealNs() + clock.offsetNs;
}

// Waits until the simulator's clock reads at least simNs: an absolute sleep on CLOCK_REALTIME
// to a little before it (no relative time-out to stretch), then a short spin to the instant.
// Returns at once when the instant has passed.
void WaitUntilSim(const Clock& clock, int64_t simNs);

// Real-time priority (SCHED_FIFO, the lowest level) for the calling process, so that its
// wake-ups before a line's end are not queued behind other work. False, and nothing changed,
// where the system does not allow it.
bool TakeRealTimePriority();

// Division and remainder rounding towards minus infinity (times before 1970 work too).
int64_t FloorDiv(int64_t a, int64_t b);
int64_t FloorMod(int64_t a, int64_t b);

// A calendar date and time of day, without any zone.
struct Civil {
    int64_t year = 1970;
    int month = 1;      // 1..12
    int day = 1;        // 1..31
    int hour = 0;       // 0..23
    int minute = 0;     // 0..59
    int second = 0;     // 0..59
    int isoWeekday = 4; // Monday 1 .. Sunday 7
    int yearDay = 1;    // 1..366
};

int64_t DaysFromCivil(int64_t year, int month, int day); // days since 1970-01-01
Civil CivilFromSeconds(int64_t seconds);                 // seconds since 1970-01-01 00:00:00
int64_t SecondsFromCivil(int64_t year, int month, int day, int hour, int minute, int second);
bool IsLeapYear(int64_t year);
int DaysInMonth(int64_t year, int month);
int LastSunday(int64_t year, int month);       // day of the month
int NthSunday(int64_t year, int month, int n); // day of the month, n from 1
int IsoWeek(const Civil& date);                // ISO 8601 week number 1..53
int64_t ModifiedJulianDay(int64_t unixDay);    // MJD of a day counted from 1970-01-01

// Central European summer time: from the last Sunday of March 01:00 UTC to the last Sunday of
// October 01:00 UTC.
int64_t EuSummerStart(int64_t year); // UTC second
int64_t EuSummerEnd(int64_t year);   // UTC second
bool EuSummerTime(int64_t utcSecond);
int64_t NextEuChange(int64_t utcSecond); // UTC second of the next change after utcSecond

std::string FormatUtc(int64_t utcSecond); // "YYYY-MM-DD hh:mm:ss"

} // namespace sim
