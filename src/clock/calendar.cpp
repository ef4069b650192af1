// Calendar and time arithmetic: date numbers, day numbers, seconds between records, hour
// units, packed BCD, and sampling the clock.
#include "clock/calendar.h"

#include <cctype>
#include <cstdio>

#include "clock/settings.h"
#include "platform/clock.h"

namespace {

// Days before each month in a common year, and the day of year on which each month starts.
constexpr std::int32_t kDaysBefore[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};

// The text read back as an integer: leading white space, one sign, digits up to the first
// non-digit. A value beyond the 32-bit range stops at its limit.
std::int32_t IntegerOfText(const char* text) {
    while (std::isspace(static_cast<unsigned char>(*text)))
        ++text;
    bool negative = false;
    if (*text == '+' || *text == '-') negative = *text++ == '-';
    std::int64_t value = 0;
    while (std::isdigit(static_cast<unsigned char>(*text))) {
        value = value * 10 + (*text++ - '0');
        if (value > INT32_MAX) return negative ? INT32_MIN : INT32_MAX;
    }
    return static_cast<std::int32_t>(negative ? -value : value);
}

} // namespace

std::int32_t DateNumberOf(const TimeRecord& time) {
    char text[32];
    std::snprintf(text, sizeof text, "%u%02u%02u", static_cast<unsigned>(time.wYear),
                  static_cast<unsigned>(time.wMonth), static_cast<unsigned>(time.wDay));
    return IntegerOfText(text);
}

std::int32_t DayNumberOf(std::int32_t n) {
    const std::int32_t Y = n / 10000;
    const std::int32_t M = (n % 10000) / 100;
    const std::int32_t D = n % 100;
    if (M < 1 || M > 12) return -1;
    if (D < 1 || D > 31) return -1;
    std::int32_t daysBefore = kDaysBefore[M - 1];
    if (M >= 3 && Y % 4 == 0) daysBefore += 1;
    return daysBefore + (Y - 1989) / 4 + 365 * (Y - 1990) + D;
}

std::int32_t DateNumberFromDay(std::int32_t n) {
    std::int32_t r = n % 1461;
    const std::int32_t q = n / 1461;
    std::int32_t k;
    if (r >= 1097) {
        k = 3;
        r -= 1096;
    } else if (r >= 731) {
        k = 2;
        r -= 730;
    } else if (r >= 366) {
        k = 1;
        r -= 365;
    } else if (r >= 1) {
        k = 0;
    } else {
        k = -1;
        r = 365;
    }
    const std::int32_t Y = 1990 + 4 * q + k;
    // The month whose start (day of year, 1 + days before it) is the last one not after r.
    const std::int32_t leap = Y % 4 == 0 ? 1 : 0;
    std::int32_t M = 12;
    while (M > 1 && r < kDaysBefore[M - 1] + 1 + (M >= 3 ? leap : 0))
        --M;
    const std::int32_t D = r - (kDaysBefore[M - 1] + (M >= 3 ? leap : 0));
    return Saturate32((static_cast<std::int64_t>(Y) * 100 + M) * 100 + D);
}

bool DayFirstDateOrder(std::int32_t country) {
    return country >= 1 && country <= 4;
}

std::int32_t SecondsBetween(const TimeRecord& a, const TimeRecord& b) {
    const std::int64_t d = DayNumberOf(DateNumberOf(a)) - DayNumberOf(DateNumberOf(b));
    return Saturate32(((d * 24 + a.wHour - b.wHour) * 60 + a.wMinute - b.wMinute) * 60 + a.wSecond -
                      b.wSecond);
}

std::int32_t HourUnitsOfDay(const TimeRecord& time) {
    return time.wHour * 10000 + (6000 * time.wMinute + 100 * time.wSecond) / 36;
}

std::int32_t BcdByteValue(std::uint8_t b) {
    return (b >> 4) * 10 + (b & 0x0F);
}

std::int32_t BcdWordValue(std::uint16_t w) {
    return (w & 0x0F) + ((w >> 4) & 0x0F) * 10 + ((w >> 8) & 0x0F) * 100 +
           ((w >> 12) & 0x0F) * 1000;
}

bool RtcMode() {
    return settings.machine == IbmAt && settings.os == Win95;
}

void SampleClock(TimeRecord* record) {
    if (!RtcMode()) {
        GetLocalTime(record);
        return;
    }
    // The battery clock: date, then time. A time of exactly 00:00:00 on the first pass may
    // belong to the next day's date, so both are read once more. A read that fails leaves its
    // fields of the record as they were.
    for (int pass = 1; pass <= 2; ++pass) {
        RtcDate date{};
        if (ReadRtcDate(&date)) {
            record->wYear = static_cast<std::uint16_t>(BcdWordValue(date.centuryYear));
            record->wMonth = static_cast<std::uint16_t>(BcdByteValue(date.month));
            record->wDay = static_cast<std::uint16_t>(BcdByteValue(date.day));
        }
        RtcTime time{};
        if (!ReadRtcTime(&time)) break;
        record->wHour = static_cast<std::uint16_t>(BcdByteValue(time.hours));
        record->wMinute = static_cast<std::uint16_t>(BcdByteValue(time.minutes));
        record->wSecond = static_cast<std::uint16_t>(BcdByteValue(time.seconds));
        record->wMilliseconds = 0;
        if (time.hours != 0 || time.minutes != 0 || time.seconds != 0) break;
    }
}

std::int32_t Saturate32(std::int64_t value) {
    if (value > INT32_MAX) return INT32_MAX;
    if (value < INT32_MIN) return INT32_MIN;
    return static_cast<std::int32_t>(value);
}
