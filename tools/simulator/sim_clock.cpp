// The simulator's clock and calendar arithmetic (proleptic Gregorian, any year).
#include "sim_clock.h"

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <sched.h>

namespace sim {

int64_t RealNs() {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    return int64_t(ts.tv_sec) * kNsPerSec + ts.tv_nsec;
}

int64_t MonoNs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * kNsPerSec + ts.tv_nsec;
}

// How far ahead of the instant the absolute sleep ends; the rest is spun. It covers the usual
// wake-up latency of a real-time thread; a later wake-up shows as lateness in the record.
constexpr int64_t kSpinNs = 200 * 1000;

void WaitUntilSim(const Clock& clock, int64_t simNs) {
    const int64_t wakeReal = simNs - clock.offsetNs - kSpinNs;
    if (wakeReal > RealNs()) {
        timespec at{wakeReal / kNsPerSec, long(wakeReal % kNsPerSec)};
        while (clock_nanosleep(CLOCK_REALTIME, TIMER_ABSTIME, &at, nullptr) == EINTR) {
        }
    }
    while (SimNs(clock) < simNs) {
    }
}

bool TakeRealTimePriority() {
    sched_param parameters{};
    parameters.sched_priority = sched_get_priority_min(SCHED_FIFO);
    // Programs started from here (none today) would not inherit it.
    return sched_setscheduler(0, SCHED_FIFO | SCHED_RESET_ON_FORK, &parameters) == 0;
}

int64_t FloorDiv(int64_t a, int64_t b) {
    int64_t q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
    return q;
}

int64_t FloorMod(int64_t a, int64_t b) {
    return a - FloorDiv(a, b) * b;
}

bool IsLeapYear(int64_t year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int DaysInMonth(int64_t year, int month) {
    static const int days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month == 2 && IsLeapYear(year)) return 29;
    return days[month - 1];
}

// Days from 1970-01-01 to the given date: eras of 400 years of 146097 days each.
int64_t DaysFromCivil(int64_t year, int month, int day) {
    int64_t y = month <= 2 ? year - 1 : year;
    int64_t era = FloorDiv(y, 400);
    int64_t yearOfEra = y - era * 400;
    int64_t monthFromMarch = month > 2 ? month - 3 : month + 9;
    int64_t dayOfYear = (153 * monthFromMarch + 2) / 5 + day - 1;
    int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + dayOfEra - 719468;
}

Civil CivilFromSeconds(int64_t seconds) {
    Civil c;
    int64_t days = FloorDiv(seconds, 86400);
    int64_t secondOfDay = seconds - days * 86400;
    c.hour = int(secondOfDay / 3600);
    c.minute = int(secondOfDay / 60 % 60);
    c.second = int(secondOfDay % 60);

    int64_t z = days + 719468;
    int64_t era = FloorDiv(z, 146097);
    int64_t dayOfEra = z - era * 146097;
    int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    int64_t mp = (5 * dayOfYear + 2) / 153;
    c.day = int(dayOfYear - (153 * mp + 2) / 5 + 1);
    c.month = int(mp < 10 ? mp + 3 : mp - 9);
    c.year = yearOfEra + era * 400 + (c.month <= 2 ? 1 : 0);

    // 1970-01-01 was a Thursday (ISO weekday 4).
    c.isoWeekday = int(FloorMod(days + 3, 7)) + 1;
    c.yearDay = int(days - DaysFromCivil(c.year, 1, 1)) + 1;
    return c;
}

int64_t SecondsFromCivil(int64_t year, int month, int day, int hour, int minute, int second) {
    return DaysFromCivil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second;
}

int LastSunday(int64_t year, int month) {
    int last = DaysInMonth(year, month);
    int weekday = CivilFromSeconds(DaysFromCivil(year, month, last) * 86400).isoWeekday;
    return last - weekday % 7;
}

int NthSunday(int64_t year, int month, int n) {
    int weekday = CivilFromSeconds(DaysFromCivil(year, month, 1) * 86400).isoWeekday;
    int first = 1 + (7 - weekday) % 7;
    return first + 7 * (n - 1);
}

int IsoWeek(const Civil& date) {
    int week = (date.yearDay - date.isoWeekday + 10) / 7;
    if (week < 1) {
        // The last week of the year before: 53 when that year's 28 December lies in week 53.
        Civil dec28 = CivilFromSeconds(DaysFromCivil(date.year - 1, 12, 28) * 86400);
        return IsoWeek(dec28);
    }
    if (week == 53) {
        // Week 53 exists only when 31 December is a Thursday or later in the week.
        Civil dec31 = CivilFromSeconds(DaysFromCivil(date.year, 12, 31) * 86400);
        if (dec31.isoWeekday < 4) return 1;
    }
    return week;
}

int64_t ModifiedJulianDay(int64_t unixDay) {
    return unixDay + 40587;
}

int64_t EuSummerStart(int64_t year) {
    return SecondsFromCivil(year, 3, LastSunday(year, 3), 1, 0, 0);
}

int64_t EuSummerEnd(int64_t year) {
    return SecondsFromCivil(year, 10, LastSunday(year, 10), 1, 0, 0);
}

bool EuSummerTime(int64_t utcSecond) {
    int64_t year = CivilFromSeconds(utcSecond).year;
    return utcSecond >= EuSummerStart(year) && utcSecond < EuSummerEnd(year);
}

int64_t NextEuChange(int64_t utcSecond) {
    int64_t year = CivilFromSeconds(utcSecond).year;
    if (utcSecond < EuSummerStart(year)) return EuSummerStart(year);
    if (utcSecond < EuSummerEnd(year)) return EuSummerEnd(year);
    return EuSummerStart(year + 1);
}

std::string FormatUtc(int64_t utcSecond) {
    Civil c = CivilFromSeconds(utcSecond);
    char text[64];
    snprintf(text, sizeof text, "%04lld-%02d-%02d %02d:%02d:%02d", (long long)c.year, c.month,
             c.day, c.hour, c.minute, c.second);
    return text;
}

} // namespace sim
