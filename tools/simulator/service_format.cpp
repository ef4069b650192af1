// Time-service line formatter: what each service sends for one second.
#include "service_format.h"

#include "sim_clock.h"

#include <cstdio>

namespace sim {

const ServiceInfo kServices[kServiceCount] = {
    {"USA NIST", "1-303-494-4774", "", ""},      {"Netherlands", "31-15-2617181", "MEZ", "MEZT"},
    {"Belgium", "32-2-3730320", "CET", "CEST"},  {"Germany", "49-531-512038", "MEZ", "MESZ"},
    {"Austria", "43-3-16472366", "CET", "CEST"},
};

ZoneWords DefaultZoneWords() {
    ZoneWords words;
    for (int i = 0; i < kServiceCount; ++i) {
        words.winter[i] = kServices[i].winterWord;
        words.summer[i] = kServices[i].summerWord;
    }
    return words;
}

std::string FormatTimeLine(int service, int64_t utcSecond, const ZoneWords& words) {
    if (service <= 0 || service >= kServiceCount) return FormatNistLine(utcSecond);
    return FormatEuropeanLine(utcSecond, words.winter[service], words.summer[service]);
}

// TT is 00 in standard time and 50 in summer time. In the month of a change it counts down
// the days to it: 51 on the day summer time starts, 01 on the day it ends.
int NistDstCode(int64_t year, int month, int day) {
    int startMonth, startDay, endMonth, endDay;
    if (year >= 2007) {
        startMonth = 3;
        startDay = NthSunday(year, 3, 2);
        endMonth = 11;
        endDay = NthSunday(year, 11, 1);
    } else {
        startMonth = 4;
        startDay = NthSunday(year, 4, 1);
        endMonth = 10;
        endDay = LastSunday(year, 10);
    }
    if (month == startMonth) return day <= startDay ? 51 + (startDay - day) : 50;
    if (month == endMonth) return day <= endDay ? 1 + (endDay - day) : 0;
    return (month > startMonth && month < endMonth) ? 50 : 0;
}

std::string FormatNistLine(int64_t utcSecond) {
    Civil c = CivilFromSeconds(utcSecond);
    long long mjd = ModifiedJulianDay(FloorDiv(utcSecond, 86400));
    char line[96];
    snprintf(line, sizeof line, "%05lld %02d-%02d-%02d %02d:%02d:%02d %02d 0 +.1 045.0 UTC(NIST) *",
             mjd, int(FloorMod(c.year, 100)), c.month, c.day, c.hour, c.minute, c.second,
             NistDstCode(c.year, c.month, c.day));
    return line;
}

// Legal date and time, zone word, then a block of digits: ISO weekday, ISO week, day of the
// year, the date and legal hour of the next summer/winter change, UTC two seconds earlier and
// fixed figures, as the published example of this format shows them; then blanks and the
// on-time mark in column 78.
std::string FormatEuropeanLine(int64_t utcSecond, const std::string& winterWord,
                               const std::string& summerWord) {
    bool summer = EuSummerTime(utcSecond);
    int64_t zone = summer ? 7200 : 3600;
    Civil legal = CivilFromSeconds(utcSecond + zone);
    Civil change = CivilFromSeconds(NextEuChange(utcSecond) + zone);
    Civil utc = CivilFromSeconds(utcSecond - 2);
    const std::string& word = summer ? summerWord : winterWord;
    char line[160];
    snprintf(line, sizeof line,
             "%04lld-%02d-%02d %02d:%02d:%02d %-4s %d%02d%03d%02d%02d%02d"
             "%04lld%02d%02d%02d%02d%02d740+40000500              *",
             (long long)legal.year, legal.month, legal.day, legal.hour, legal.minute, legal.second,
             word.c_str(), legal.isoWeekday, IsoWeek(legal), legal.yearDay, change.month,
             change.day, change.hour, (long long)utc.year, utc.month, utc.day, utc.hour, utc.minute,
             utc.second);
    return line;
}

std::string WithoutMark(const std::string& line) {
    std::string text = line;
    if (!text.empty() && text.back() == '*') text.pop_back();
    while (!text.empty() && text.back() == ' ')
        text.pop_back();
    return text;
}

std::vector<std::string> BannerLines(int service) {
    if (service != 0) return {};
    return {
        "National Institute of Standards and Technology",
        "Telephone Time Service, Generator 3B",
        "Enter the question mark character for HELP",
        "                     D  L D",
        " MJD  YR MO DA H  M  S ST S UT1 msADV         <OTM>",
    };
}

std::string DigitsOf(const std::string& text) {
    std::string digits;
    for (char ch : text)
        if (ch >= '0' && ch <= '9') digits += ch;
    return digits;
}

static bool EndsWith(const std::string& text, const std::string& tail) {
    return !tail.empty() && text.size() >= tail.size() &&
           text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

int ServiceForDialString(const std::string& dialString,
                         const std::vector<std::pair<int, std::string>>& extraNumbers,
                         int fallback) {
    std::string dialled = DigitsOf(dialString);
    for (const auto& [service, number] : extraNumbers)
        if (EndsWith(dialled, DigitsOf(number))) return service;
    for (int i = 0; i < kServiceCount; ++i)
        if (EndsWith(dialled, DigitsOf(kServices[i].number))) return i;
    return fallback;
}

} // namespace sim
