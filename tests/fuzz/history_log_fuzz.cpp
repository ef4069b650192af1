// Fuzz target for reading DEVO.LOG back for the history chart. The input is the log itself,
// read in both date orders, whole and as the end of a longer log. Checks what must always hold:
//  - every line that is not blank (less the cut first one) is a point or is counted once;
//  - every point's date is a real date, its time of day a real time, and its time the one its
//    date and time give;
//  - no point carries an amount at the 32-bit limit;
//  - fed in two pieces, cut where the input's first byte says, the log reads as it does whole,
//    and the points counted as settled after the first piece stay as they were.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "ui/history_chart_data.h"

namespace {

void Check(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "history_log_fuzz: %s\n", what);
        std::abort();
    }
}

int Blank(std::string_view line) {
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    return line.find_first_not_of(" \t") == std::string_view::npos ? 1 : 0;
}

// The lines the parser must account for.
int CountedLines(std::string_view text, bool startLeftOut) {
    int lines = 0;
    bool first = true;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        const std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        if (!(first && startLeftOut) && !Blank(line)) ++lines;
        first = false;
    }
    return lines;
}

bool LeapYear(int year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

// Days from 1970-01-01, counted a day at a time from the start of the point's year.
std::int64_t DaysFromEpoch(int year, int month, int day) {
    static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    std::int64_t days = 0;
    for (int y = 1970; y < year; ++y)
        days += LeapYear(y) ? 366 : 365;
    for (int m = 1; m < month; ++m)
        days += kDays[m - 1] + (m == 2 && LeapYear(year) ? 1 : 0);
    return days + day - 1;
}

void CheckLog(const HistoryLog& log, std::string_view text, bool startLeftOut) {
    const int accounted =
        static_cast<int>(log.points.size()) + log.unreadable + log.saturated + log.timeOnly;
    Check(accounted == CountedLines(text, startLeftOut), "a line was lost or counted twice");
    for (const HistoryPoint& p : log.points) {
        Check(p.year >= 1989 && p.year <= 2088, "year out of the two-digit window");
        Check(p.month >= 1 && p.month <= 12, "no such month");
        const int length = p.month == 2 ? (LeapYear(p.year) ? 29 : 28)
                           : (p.month == 4 || p.month == 6 || p.month == 9 || p.month == 11) ? 30
                                                                                             : 31;
        Check(p.day >= 1 && p.day <= length, "no such day");
        Check(p.hour >= 0 && p.hour <= 23 && p.minute >= 0 && p.minute <= 59 && p.second >= 0 &&
                  p.second <= 59,
              "no such time of day");
        Check(p.time == DaysFromEpoch(p.year, p.month, p.day) * 86400 + p.hour * 3600 +
                            p.minute * 60 + p.second,
              "time does not match the date");
        Check(p.centiseconds != INT32_MAX && p.centiseconds != INT32_MIN, "saturated point");
    }
}

bool SamePoints(const HistoryPoint& a, const HistoryPoint& b) {
    return a.time == b.time && a.centiseconds == b.centiseconds && a.kind == b.kind &&
           a.month == b.month && a.day == b.day;
}

void CheckFollowed(std::string_view text, bool dayFirst, bool startLeftOut) {
    const HistoryLog whole = ParseHistoryLog(text, dayFirst, startLeftOut);
    const std::size_t cut =
        text.empty() ? 0 : static_cast<unsigned char>(text[0]) % (text.size() + 1);
    HistoryLogFollower follower(dayFirst, startLeftOut);
    FeedHistoryLog(follower, text.substr(0, cut));
    const std::vector<HistoryPoint> settled(follower.log.points.begin(),
                                            follower.log.points.begin() +
                                                static_cast<std::ptrdiff_t>(follower.settled));
    FeedHistoryLog(follower, text.substr(cut));
    const HistoryLog& followed = follower.log;
    Check(followed.unreadable == whole.unreadable && followed.saturated == whole.saturated &&
              followed.timeOnly == whole.timeOnly && followed.points.size() == whole.points.size(),
          "followed in pieces, the log counts otherwise");
    for (std::size_t i = 0; i < whole.points.size(); ++i)
        Check(SamePoints(followed.points[i], whole.points[i]), "followed, a point differs");
    for (std::size_t i = 0; i < settled.size(); ++i)
        Check(SamePoints(settled[i], whole.points[i]), "a settled point moved");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    for (bool dayFirst : {false, true})
        for (bool startLeftOut : {false, true}) {
            CheckLog(ParseHistoryLog(text, dayFirst, startLeftOut), text, startLeftOut);
            CheckFollowed(text, dayFirst, startLeftOut);
        }
    return 0;
}
