// The five telephone time services: their default numbers, zone words and the text line
// each one sends once a second.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace sim {

constexpr int kServiceCount = 5;

struct ServiceInfo {
    const char* name;       // who runs it
    const char* number;     // default telephone number
    const char* winterWord; // zone word in standard time ("" for the UTC service)
    const char* summerWord; // zone word in summer time ("" for the UTC service)
};

extern const ServiceInfo kServices[kServiceCount];

// Zone words in use per service (the defaults, or as overridden on the command line).
struct ZoneWords {
    std::string winter[kServiceCount];
    std::string summer[kServiceCount];
};
ZoneWords DefaultZoneWords();

// The line (without its CR LF) that `service` sends for the UTC second `utcSecond`.
std::string FormatTimeLine(int service, int64_t utcSecond, const ZoneWords& words);

// Service 0: "MJD YY-MM-DD hh:mm:ss TT L DUT1 msADV UTC(NIST) *", UTC.
std::string FormatNistLine(int64_t utcSecond);
// The US summer-time code TT of that line for a UTC date.
int NistDstCode(int64_t year, int month, int day);

// Services 1 to 4: 78 characters, Central European legal time first.
std::string FormatEuropeanLine(int64_t utcSecond, const std::string& winterWord,
                               const std::string& summerWord);

// The same line without its on-time mark and the blanks before it.
std::string WithoutMark(const std::string& line);

// Text lines a service sends once right after the call is up, before its time code.
std::vector<std::string> BannerLines(int service);

// The service a dial string reaches: the one whose number's digits end the dialled digits
// (so prefixes such as "0," for an outside line still match), extra numbers first; else
// `fallback`.
int ServiceForDialString(const std::string& dialString,
                         const std::vector<std::pair<int, std::string>>& extraNumbers,
                         int fallback);

std::string DigitsOf(const std::string& text);

} // namespace sim
