// TimeRecord: every clock value of the program passes through this record. Eight unsigned
// 16-bit fields in this order, laid out like the SYSTEMTIME the clock calls take.
#pragma once

#include <cstdint>

struct TimeRecord {
    std::uint16_t wYear;         // full year, e.g. 1999
    std::uint16_t wMonth;        // 1-12
    std::uint16_t wDayOfWeek;    // 0 = Sunday ... 6 = Saturday; only the platform fills it
    std::uint16_t wDay;          // 1-31
    std::uint16_t wHour;         // 0-23
    std::uint16_t wMinute;       // 0-59
    std::uint16_t wSecond;       // 0-59
    std::uint16_t wMilliseconds; // 0-999
};

static_assert(sizeof(TimeRecord) == 16, "TimeRecord must keep the SYSTEMTIME layout");
