// DEVO.LOG read back for the history chart: each line cut into its time stamp, its amount and
// its kind, the date order settled line by line, and the counts of what was left out.
#include "ui/history_chart_data.h"

#include <cstdlib>
#include <limits>

#include "clock/calendar.h"
#include "clock/centiseconds_text.h"
#include "clock/history.h"
#include "clock/module_directory.h"
#include "clock/settings.h"
#include "clock/tendency.h"
#include "platform/common/time_fields.h"
#include "platform/files.h"

namespace {

// "MM/DD/YY hh:mm:ss" (or DD/MM/YY): every field two digits.
constexpr std::size_t kStampLength = 17;

// One line read so far: its stamp's two date readings, then what follows the stamp.
struct Stamp {
    int first = 0, second = 0, year = 0, hour = 0, minute = 0, secondOfMinute = 0;
};

struct Reading {
    bool valid = false;
    int month = 0, day = 0;
    std::int64_t time = 0;
};

enum class LineKind { Point, Saturated, TimeOnly, Unreadable };

struct ParsedLine {
    LineKind kind = LineKind::Unreadable;
    Stamp stamp;
    Reading monthFirst, dayFirst;
    std::int32_t centiseconds = 0;
    HistoryKind pointKind = HistoryKind::Synchronization;
    // The reading taken: 0 none yet, 1 month first, 2 day first.
    int chosen = 0;
};

bool TwoDigits(std::string_view text, std::size_t at, int* value) {
    const char a = text[at], b = text[at + 1];
    if (a < '0' || a > '9' || b < '0' || b > '9') return false;
    *value = (a - '0') * 10 + (b - '0');
    return true;
}

bool ReadStamp(std::string_view line, Stamp* stamp) {
    if (line.size() < kStampLength) return false;
    if (line[2] != '/' || line[5] != '/' || line[8] != ' ' || line[11] != ':' || line[14] != ':')
        return false;
    int yy = 0;
    if (!TwoDigits(line, 0, &stamp->first) || !TwoDigits(line, 3, &stamp->second) ||
        !TwoDigits(line, 6, &yy) || !TwoDigits(line, 9, &stamp->hour) ||
        !TwoDigits(line, 12, &stamp->minute) || !TwoDigits(line, 15, &stamp->secondOfMinute))
        return false;
    // The year is written as its last two digits; the clock model's calendar runs from 1989.
    stamp->year = yy >= 89 ? 1900 + yy : 2000 + yy;
    return stamp->hour <= 23 && stamp->minute <= 59 && stamp->secondOfMinute <= 59;
}

Reading ReadDate(const Stamp& stamp, int month, int day) {
    Reading reading;
    const TimeRecord asRecord{static_cast<std::uint16_t>(stamp.year),
                              static_cast<std::uint16_t>(month),
                              0,
                              static_cast<std::uint16_t>(day),
                              static_cast<std::uint16_t>(stamp.hour),
                              static_cast<std::uint16_t>(stamp.minute),
                              static_cast<std::uint16_t>(stamp.secondOfMinute),
                              0};
    if (!ValidTimeFields(asRecord)) return reading; // a month or day the calendar lacks
    reading.valid = true;
    reading.month = month;
    reading.day = day;
    reading.time =
        DaysFromCivil(stamp.year, static_cast<unsigned>(month), static_cast<unsigned>(day)) *
            86400 +
        stamp.hour * 3600 + stamp.minute * 60 + stamp.secondOfMinute;
    return reading;
}

// "+1.23" as the program writes an amount ("%+.2lf" of centiseconds): a sign, digits, a point
// and two digits, whatever the locale. Amounts past the 32-bit range count as saturated.
bool ReadAmount(std::string_view text, std::size_t* at, std::int64_t* centiseconds) {
    std::size_t i = *at;
    if (i >= text.size() || (text[i] != '+' && text[i] != '-')) return false;
    const bool negative = text[i++] == '-';
    std::int64_t value = 0;
    std::size_t digits = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
        if (++digits > 12) return false;
        value = value * 10 + (text[i++] - '0');
    }
    if (digits == 0 || i + 3 > text.size() || text[i] != '.') return false;
    int fraction = 0;
    if (!TwoDigits(text, i + 1, &fraction)) return false;
    i += 3;
    value = value * 100 + fraction;
    *centiseconds = negative ? -value : value;
    *at = i;
    return true;
}

// The word after the amount, ended by the end of the line or a space (" on high CPU load", an
// error's message).
bool ReadWord(std::string_view text, std::size_t at, std::string_view word) {
    if (text.substr(at, word.size()) != word) return false;
    return at + word.size() == text.size() || text[at + word.size()] == ' ';
}

ParsedLine ReadLine(std::string_view line) {
    ParsedLine parsed;
    if (!ReadStamp(line, &parsed.stamp)) return parsed;
    parsed.monthFirst = ReadDate(parsed.stamp, parsed.stamp.first, parsed.stamp.second);
    parsed.dayFirst = ReadDate(parsed.stamp, parsed.stamp.second, parsed.stamp.first);
    if (!parsed.monthFirst.valid && !parsed.dayFirst.valid) return parsed;

    std::string_view rest = line.substr(kStampLength);
    // A time alone, or a time and an error's message: the run failed before it had an amount.
    if (rest.empty() || (rest.size() >= 2 && rest[0] == ' ' && rest[1] != ' ')) {
        parsed.kind = LineKind::TimeOnly;
        return parsed;
    }
    if (rest.size() < 2 || rest[0] != ' ' || rest[1] != ' ') return parsed;
    std::size_t at = 2;
    std::int64_t amount = 0;
    if (!ReadAmount(rest, &at, &amount) || at >= rest.size() || rest[at] != ' ') return parsed;
    ++at;
    if (ReadWord(rest, at, "Synchronization"))
        parsed.pointKind = HistoryKind::Synchronization;
    else if (ReadWord(rest, at, "Correction"))
        parsed.pointKind = HistoryKind::Correction;
    else
        return parsed;
    if (amount >= std::numeric_limits<std::int32_t>::max() ||
        amount <= std::numeric_limits<std::int32_t>::min()) {
        parsed.kind = LineKind::Saturated;
        return parsed;
    }
    parsed.kind = LineKind::Point;
    parsed.centiseconds = static_cast<std::int32_t>(amount);
    return parsed;
}

bool Dated(const ParsedLine& line) {
    return line.kind != LineKind::Unreadable;
}

// The one reading a line allows, 0 when both remain (the same date read both ways is one).
int OnlyReading(const ParsedLine& line) {
    if (line.monthFirst.valid && line.dayFirst.valid)
        return line.monthFirst.time == line.dayFirst.time ? 1 : 0;
    return line.monthFirst.valid ? 1 : 2;
}

const Reading& ReadingOf(const ParsedLine& line) {
    return line.chosen == 2 ? line.dayFirst : line.monthFirst;
}

// How far `time` strays from lying between the previous line's time and the next settled one.
std::int64_t Misfit(std::int64_t time, const std::int64_t* previous, const std::int64_t* next) {
    std::int64_t misfit = 0;
    if (previous != nullptr) misfit += std::llabs(time - *previous);
    if (next != nullptr) misfit += std::llabs(*next - time);
    return misfit;
}

// Settles every dated line's reading: the single one where there is one; else the one that
// fits best between the last settled line before it and the next line that allows only one.
void SettleDates(std::vector<ParsedLine>& lines, bool dayFirst) {
    for (ParsedLine& line : lines)
        if (Dated(line)) line.chosen = OnlyReading(line);
    // The time of the next line after each that allows only one reading (-1: none).
    std::vector<std::int64_t> nextSettled(lines.size(), -1);
    for (std::size_t i = lines.size(); i-- > 1;) {
        const ParsedLine& line = lines[i];
        nextSettled[i - 1] =
            Dated(line) && line.chosen != 0 ? ReadingOf(line).time : nextSettled[i];
    }
    std::int64_t previous = 0;
    bool havePrevious = false;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        ParsedLine& line = lines[i];
        if (!Dated(line)) continue;
        if (line.chosen == 0) {
            const std::int64_t* p = havePrevious ? &previous : nullptr;
            const std::int64_t* n = nextSettled[i] >= 0 ? &nextSettled[i] : nullptr;
            const std::int64_t byMonth = Misfit(line.monthFirst.time, p, n);
            const std::int64_t byDay = Misfit(line.dayFirst.time, p, n);
            if (byMonth != byDay)
                line.chosen = byMonth < byDay ? 1 : 2;
            else
                line.chosen = dayFirst ? 2 : 1;
        }
        previous = ReadingOf(line).time;
        havePrevious = true;
    }
}

std::string Counted(int count, const char* one, const char* many) {
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

} // namespace

HistoryLog ParseHistoryLog(std::string_view text, bool dayFirst, bool startLeftOut) {
    HistoryLog log;
    log.found = true;
    log.startLeftOut = startLeftOut;
    std::vector<ParsedLine> lines;
    bool first = true;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        const bool cut = first && startLeftOut;
        first = false;
        if (cut) continue;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.find_first_not_of(" \t") == std::string_view::npos) continue;
        lines.push_back(ReadLine(line));
    }
    SettleDates(lines, dayFirst);
    for (const ParsedLine& line : lines) {
        switch (line.kind) {
        case LineKind::Unreadable:
            ++log.unreadable;
            break;
        case LineKind::Saturated:
            ++log.saturated;
            break;
        case LineKind::TimeOnly:
            ++log.timeOnly;
            break;
        case LineKind::Point: {
            const Reading& date = ReadingOf(line);
            HistoryPoint point;
            point.time = date.time;
            point.year = line.stamp.year;
            point.month = date.month;
            point.day = date.day;
            point.hour = line.stamp.hour;
            point.minute = line.stamp.minute;
            point.second = line.stamp.secondOfMinute;
            point.centiseconds = line.centiseconds;
            point.kind = line.pointKind;
            log.points.push_back(point);
            break;
        }
        }
    }
    return log;
}

HistoryLog LoadHistoryLog() {
    char path[kModuleDirectorySize + 16];
    if (!ModuleFilePath(kLogFileName, path, sizeof path)) return HistoryLog{};
    std::string text(kHistoryLogLargest, '\0');
    std::size_t got = 0, length = 0;
    if (!ReadFileEnd(path, text.data(), text.size(), &got, &length)) return HistoryLog{};
    text.resize(got);
    return ParseHistoryLog(text, DayFirstDateOrder(settings.country), length > got);
}

std::string HistoryLogSummary(const HistoryLog& log) {
    if (!log.found) return "There is no readable DEVO.LOG yet.";
    int synchronizations = 0, corrections = 0;
    for (const HistoryPoint& point : log.points)
        ++(point.kind == HistoryKind::Synchronization ? synchronizations : corrections);
    std::string text = Counted(synchronizations, "synchronization", "synchronizations") + ", " +
                       Counted(corrections, "correction", "corrections");
    if (log.timeOnly > 0) text += ", " + Counted(log.timeOnly, "error", "errors");
    if (log.unreadable > 0)
        text += "; " + Counted(log.unreadable, "line", "lines") + " could not be read";
    if (log.saturated > 0)
        text += "; " + Counted(log.saturated, "amount", "amounts") +
                " at the limit (21474836 s) not plotted";
    if (log.startLeftOut) text += "; only the end of the log was read";
    return text;
}

std::string FormatDriftRate(std::int32_t tendency) {
    if (tendency == 0) return "learned drift: none yet";
    // Centiseconds a day: 240000 hour units per tendency, rounded half away from zero.
    const std::int64_t day = 240000;
    const std::int64_t magnitude = tendency > 0 ? tendency : -static_cast<std::int64_t>(tendency);
    const std::int64_t rounded = (2 * day + magnitude) / (2 * magnitude);
    const std::int64_t perDay = tendency > 0 ? rounded : -rounded;
    char number[kCentisecondsTextSize];
    FormatCentiseconds(Saturate32(perDay), number, sizeof number);
    return std::string("learned drift: ") + number + " s/day (the clock " +
           (tendency > 0 ? "loses" : "gains") + " time)";
}

std::string LearnedDriftText() {
    return FormatDriftRate(Tendency.tendency.load(std::memory_order_relaxed));
}

void WatchHistoryLog(void (*listener)()) {
    History.LogAppended.store(listener, std::memory_order_release);
}
