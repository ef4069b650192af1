// Calendar and time arithmetic: date numbers (YYYYMMDD), day numbers (1990-01-01 is day 1),
// seconds between two records, time of day in hour units (1/10000 h), packed BCD values, and
// sampling the clock (the local time, or the battery clock in RTC mode).
//
// Units shared by the clock model: centisecond (1/100 s) for every offset, correction and
// phase; hour unit (1/10000 h = 0.36 s) for elapsed time. All arithmetic is 32-bit signed with
// truncating division; the remainder takes the sign of the dividend.
#pragma once

#include <cstdint>

#include "clock/time_record.h"

// A date as the decimal integer YYYYMMDD, built by formatting "%u%02u%02u" and reading the
// text back as an integer.
std::int32_t DateNumberOf(const TimeRecord& time);

// Days counted so that 1990-01-01 is day 1; -1 when the month is not 1-12 or the day not
// 1-31. Every fourth year is a leap year (correct from 1989 to 2099).
std::int32_t DayNumberOf(std::int32_t dateNumber);

// The order of day and month in the dates the program writes (DEVO.LOG, the date line):
// day/month/year for the European services (country 1-4), month/day/year for the USA.
bool DayFirstDateOrder(std::int32_t country);

// The date number of a day number (from day 0 to the end of 2099).
std::int32_t DateNumberFromDay(std::int32_t dayNumber);

// Whole seconds from earlier to later (negative when later is the earlier one); milliseconds
// are ignored.
std::int32_t SecondsBetween(const TimeRecord& later, const TimeRecord& earlier);

// The time of day in hour units, 0-239999; milliseconds are ignored.
std::int32_t HourUnitsOfDay(const TimeRecord& time);

// A wide intermediate brought back to 32 bits. Within range it is the value itself; the
// clock arithmetic uses it where a corrupt history or a wildly wrong clock could overflow
// 32 bits, so such input gives the nearest 32-bit value instead of undefined behaviour.
std::int32_t Saturate32(std::int64_t value);

// The value of two / four packed BCD digits.
std::int32_t BcdByteValue(std::uint8_t bcd);
std::int32_t BcdWordValue(std::uint16_t bcd);

// RTC mode: the machine is an IBM AT compatible running the 95/98 configuration. Clock samples
// then come from the battery clock, and the tendency model keeps a sub-second phase.
bool RtcMode();

// Fill the record with the current local time: GetLocalTime, or in RTC mode the battery clock
// (date, then time, read once more when the time read is exactly 00:00:00; milliseconds 0,
// day of week left as it was).
void SampleClock(TimeRecord* record);
