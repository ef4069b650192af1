// Calendar checks shared by every clock source (the real ones and the fake one): whether a
// record names a possible time, and the proleptic Gregorian day count used to step through
// dates without a time zone.
#pragma once

#include <cstdint>

#include "clock/time_record.h"

// Lowest and highest year a clock source accepts; the program's date arithmetic ends with 2099.
inline constexpr int kFirstSettableYear = 1970;
inline constexpr int kLastSettableYear = 2099;

// True when every field but wDayOfWeek is possible: year kFirstSettableYear-kLastSettableYear,
// month 1-12, a day the month has (29 February only in leap years), hour 0-23, minute 0-59,
// second 0-59, milliseconds 0-999.
bool ValidTimeFields(const TimeRecord& time);

// Days since 1970-01-01 of a Gregorian date, and back.
std::int64_t DaysFromCivil(std::int64_t year, unsigned month, unsigned day);
void CivilFromDays(std::int64_t days, std::int64_t* year, unsigned* month, unsigned* day);

// 0 = Sunday ... 6 = Saturday.
unsigned DayOfWeekFromDays(std::int64_t days);
