// Calendar checks shared by every clock source.
#include "platform/common/time_fields.h"

namespace {

// Gregorian rule: 2000 is a leap year, 2100 is not.
bool LeapYear(int year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int DaysInMonth(int year, int month) {
    static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // Needs month 1-12; ValidTimeFields checks the month before it asks for the day count.
    return month == 2 && LeapYear(year) ? 29 : kDays[month - 1];
}

} // namespace

bool ValidTimeFields(const TimeRecord& time) {
    if (time.wYear < kFirstSettableYear || time.wYear > kLastSettableYear) return false;
    if (time.wMonth < 1 || time.wMonth > 12) return false;
    if (time.wDay < 1 || time.wDay > DaysInMonth(time.wYear, time.wMonth)) return false;
    if (time.wHour > 23 || time.wMinute > 59 || time.wSecond > 59) return false;
    return time.wMilliseconds <= 999;
}

// The era-based day count (400-year cycles of 146097 days).
std::int64_t DaysFromCivil(std::int64_t year, unsigned month, unsigned day) {
    // Years are counted from 1 March, so 29 February falls at the end of its year.
    year -= month <= 2;
    const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
    const unsigned yearOfEra = static_cast<unsigned>(year - era * 400);
    // Days since 1 March: March 1 gives 0, and January (month + 9 = 10) starts at (1530 + 2) / 5 =
    // 306.
    const unsigned dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
    const unsigned dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    // For 1970-01-01 this gives era 4, yearOfEra 369 and dayOfEra 135080, so 584388 + 135080 =
    // 719468; subtracting that makes 1970-01-01 day 0.
    return era * 146097 + static_cast<std::int64_t>(dayOfEra) - 719468;
}

void CivilFromDays(std::int64_t days, std::int64_t* year, unsigned* month, unsigned* day) {
    days += 719468;
    const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const unsigned dayOfEra = static_cast<unsigned>(days - era * 146097);
    const unsigned yearOfEra =
        (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const unsigned dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const unsigned monthIndex = (5 * dayOfYear + 2) / 153;
    *day = dayOfYear - (153 * monthIndex + 2) / 5 + 1;
    *month = monthIndex < 10 ? monthIndex + 3 : monthIndex - 9;
    *year = static_cast<std::int64_t>(yearOfEra) + era * 400 + (*month <= 2);
}

unsigned DayOfWeekFromDays(std::int64_t days) {
    // 1970-01-01 was a Thursday (4).
    const std::int64_t w = (days + 4) % 7;
    // % keeps the sign of a negative count: -5 gives -1, then 6 (Saturday).
    return static_cast<unsigned>(w < 0 ? w + 7 : w);
}
