// DEVO.LOG read back for the history chart: each line cut into its time stamp, its amount and
// its kind, the date order settled line by line, and the counts of what was left out; the log
// followed piece by piece as the program appends to it, and the points worth drawing at a
// given width.
#include "ui/history_chart_data.h"

#include <algorithm>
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

// The reading of an ambiguous line that fits best between the previous line's time and the
// next line that allows only one reading; when that does not decide, the order written now.
int BestReading(const ParsedLine& line, const std::int64_t* previous, const std::int64_t* next,
                bool dayFirst) {
    const std::int64_t byMonth = Misfit(line.monthFirst.time, previous, next);
    const std::int64_t byDay = Misfit(line.dayFirst.time, previous, next);
    if (byMonth != byDay) return byMonth < byDay ? 1 : 2;
    return dayFirst ? 2 : 1;
}

std::string Counted(int count, const char* one, const char* many) {
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

} // namespace

struct HistoryLogOpen {
    bool dayFirst = false;         // the order taken when neither reading fits better
    bool skipFirst = false;        // the first line, cut, is still to be passed over
    std::string carry;             // bytes after the last line end
    std::vector<ParsedLine> lines; // dated lines since the last one with a single reading
    bool havePrevious = false;     // a dated line before `lines` was settled
    std::int64_t previous = 0;     // ... and its time
    int unreadable = 0, saturated = 0, timeOnly = 0; // counts of the lines read whole
};

namespace {

// Settles `lines`, which follow the line at `*previous` (when `*havePrevious`) and come before
// the next line with a single reading, at `next` (null: none yet), and appends their points to
// `log`; `*previous` becomes the last one's time.
void Settle(std::vector<ParsedLine>& lines, bool* havePrevious, std::int64_t* previous,
            const std::int64_t* next, bool dayFirst, HistoryLog* log) {
    for (ParsedLine& line : lines) {
        if (line.chosen == 0)
            line.chosen = BestReading(line, *havePrevious ? previous : nullptr, next, dayFirst);
        *previous = ReadingOf(line).time;
        *havePrevious = true;
        if (line.kind != LineKind::Point) continue;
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
        log->points.push_back(point);
    }
}

// Reads one line into `parsed`; false for a line that is passed over uncounted (the cut first
// line of a log's end, a blank line).
bool ReadLogLine(HistoryLogOpen& open, std::string_view line, ParsedLine* parsed) {
    if (open.skipFirst) {
        open.skipFirst = false;
        return false;
    }
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.find_first_not_of(" \t") == std::string_view::npos) return false;
    *parsed = ReadLine(line);
    return true;
}

void CountLine(const ParsedLine& line, int* unreadable, int* saturated, int* timeOnly) {
    if (line.kind == LineKind::Unreadable) ++*unreadable;
    if (line.kind == LineKind::Saturated) ++*saturated;
    if (line.kind == LineKind::TimeOnly) ++*timeOnly;
}

// A line that has its end: counted, and, when it allows a single reading, settled for good with
// the open lines before it.
void TakeWholeLine(HistoryLogFollower& follower, std::string_view text) {
    HistoryLogOpen& open = *follower.open;
    ParsedLine line;
    if (!ReadLogLine(open, text, &line)) return;
    CountLine(line, &open.unreadable, &open.saturated, &open.timeOnly);
    if (!Dated(line)) return;
    line.chosen = OnlyReading(line);
    if (line.chosen == 0) {
        open.lines.push_back(line);
        return;
    }
    // A single reading settles the open lines before it for good.
    open.lines.push_back(line);
    const std::int64_t next = ReadingOf(line).time;
    follower.log.points.resize(follower.settled);
    Settle(open.lines, &open.havePrevious, &open.previous, &next, open.dayFirst, &follower.log);
    follower.settled = follower.log.points.size();
    open.lines.clear();
}

} // namespace

HistoryLogFollower::HistoryLogFollower(bool dayFirst, bool startLeftOut)
    : open(std::make_unique<HistoryLogOpen>()) {
    log.found = true;
    log.startLeftOut = startLeftOut;
    open->dayFirst = dayFirst;
    open->skipFirst = startLeftOut;
}
HistoryLogFollower::~HistoryLogFollower() = default;
HistoryLogFollower::HistoryLogFollower(HistoryLogFollower&&) noexcept = default;
HistoryLogFollower& HistoryLogFollower::operator=(HistoryLogFollower&&) noexcept = default;

void FeedHistoryLog(HistoryLogFollower& follower, std::string_view bytes) {
    HistoryLogOpen& open = *follower.open;
    follower.log.points.resize(follower.settled);
    // Whole lines: the carried start of one first.
    std::size_t end = bytes.find('\n');
    if (end != std::string_view::npos && !open.carry.empty()) {
        open.carry.append(bytes.substr(0, end));
        TakeWholeLine(follower, open.carry);
        open.carry.clear();
        bytes.remove_prefix(end + 1);
        end = bytes.find('\n');
    }
    while (end != std::string_view::npos) {
        TakeWholeLine(follower, bytes.substr(0, end));
        bytes.remove_prefix(end + 1);
        end = bytes.find('\n');
    }
    open.carry.append(bytes);

    // What the log shows now: the open lines settled as far as they can be, and a last line
    // without its end, counted as read.
    HistoryLog& log = follower.log;
    log.points.resize(follower.settled);
    log.unreadable = open.unreadable;
    log.saturated = open.saturated;
    log.timeOnly = open.timeOnly;
    std::vector<ParsedLine> lines = open.lines;
    HistoryLogOpen last = {};
    last.skipFirst = open.skipFirst;
    ParsedLine unfinished;
    if (!open.carry.empty() && ReadLogLine(last, open.carry, &unfinished)) {
        CountLine(unfinished, &log.unreadable, &log.saturated, &log.timeOnly);
        if (Dated(unfinished)) {
            unfinished.chosen = OnlyReading(unfinished);
            lines.push_back(unfinished);
        }
    }
    // Lines up to the last with a single reading are settled by it; the rest by what precedes.
    std::size_t single = lines.size();
    while (single > 0 && lines[single - 1].chosen == 0)
        --single;
    bool havePrevious = open.havePrevious;
    std::int64_t previous = open.previous;
    if (single > 0) {
        std::vector<ParsedLine> head(lines.begin(), lines.begin() + single);
        const std::int64_t next = ReadingOf(head.back()).time;
        Settle(head, &havePrevious, &previous, &next, open.dayFirst, &log);
    }
    std::vector<ParsedLine> tail(lines.begin() + single, lines.end());
    Settle(tail, &havePrevious, &previous, nullptr, open.dayFirst, &log);
}

HistoryLog ParseHistoryLog(std::string_view text, bool dayFirst, bool startLeftOut) {
    HistoryLogFollower follower(dayFirst, startLeftOut);
    FeedHistoryLog(follower, text);
    return std::move(follower.log);
}

HistoryLogFollower LoadHistoryLogFollower() {
    const bool dayFirst = DayFirstDateOrder(settings.country);
    char path[kModuleDirectorySize + 16];
    std::string text(kHistoryLogLargest, '\0');
    std::size_t got = 0, length = 0;
    if (!ModuleFilePath(kLogFileName, path, sizeof path) ||
        !ReadFileEnd(path, text.data(), text.size(), &got, &length)) {
        HistoryLogFollower none(dayFirst, false);
        none.log = HistoryLog{};
        return none;
    }
    text.resize(got);
    HistoryLogFollower follower(dayFirst, length > got);
    FeedHistoryLog(follower, text);
    follower.fileSize = length;
    return follower;
}

HistoryLog LoadHistoryLog() {
    return std::move(LoadHistoryLogFollower().log);
}

HistoryFollow FollowHistoryLog(HistoryLogFollower& follower) {
    if (!follower.log.found) return HistoryFollow::ReadAnew;
    char path[kModuleDirectorySize + 16];
    std::string text(kHistoryLogFollowLargest, '\0');
    std::size_t got = 0, length = 0;
    if (!ModuleFilePath(kLogFileName, path, sizeof path) ||
        !ReadFileEnd(path, text.data(), text.size(), &got, &length) || length < follower.fileSize)
        return HistoryFollow::ReadAnew;
    const std::uint64_t grown = length - follower.fileSize;
    if (grown == 0) return HistoryFollow::Same;
    if (grown > got) return HistoryFollow::ReadAnew;
    FeedHistoryLog(follower, std::string_view(text.data() + (got - grown), grown));
    follower.fileSize = length;
    return HistoryFollow::Grown;
}

std::vector<std::size_t> PointsToDraw(const std::vector<HistoryPoint>& points, std::int64_t first,
                                      std::int64_t last, int columns) {
    if (columns < 1) columns = 1;
    const std::int64_t span = last > first ? last - first + 1 : 1;
    constexpr std::size_t kNone = static_cast<std::size_t>(-1);
    // Per column and kind: the lowest and the highest point's index.
    std::vector<std::size_t> low(2 * static_cast<std::size_t>(columns), kNone);
    std::vector<std::size_t> high(low.size(), kNone);
    for (std::size_t i = 0; i < points.size(); ++i) {
        const HistoryPoint& point = points[i];
        std::int64_t column =
            point.time <= first ? 0
            : point.time >= last
                ? columns - 1
                : static_cast<std::int64_t>(static_cast<long double>(point.time - first) * columns /
                                            static_cast<long double>(span));
        if (column >= columns) column = columns - 1;
        const std::size_t slot =
            2 * static_cast<std::size_t>(column) + (point.kind == HistoryKind::Correction ? 1 : 0);
        if (low[slot] == kNone || point.centiseconds < points[low[slot]].centiseconds)
            low[slot] = i;
        if (high[slot] == kNone || point.centiseconds > points[high[slot]].centiseconds)
            high[slot] = i;
    }
    std::vector<std::size_t> drawn;
    for (std::size_t slot = 0; slot < low.size(); ++slot) {
        if (low[slot] == kNone) continue;
        drawn.push_back(low[slot]);
        if (high[slot] != low[slot]) drawn.push_back(high[slot]);
    }
    std::sort(drawn.begin(), drawn.end());
    return drawn;
}

std::int64_t HistoryTimeOf(int year, int month, int day, int hour, int minute, int second) {
    return DaysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) * 86400 +
           hour * 3600 + minute * 60 + second;
}

HistoryScale ScaleHistory(const std::vector<HistoryPoint>& points, std::int64_t now) {
    constexpr std::int64_t kHalfDay = 12 * 3600;
    HistoryScale scale;
    if (points.empty()) {
        scale.first = now - 7 * 2 * kHalfDay;
        scale.last = now;
        scale.low = -1;
        scale.high = 1;
        return scale;
    }
    scale.first = scale.last = points.front().time;
    for (const HistoryPoint& point : points) {
        scale.first = std::min(scale.first, point.time);
        scale.last = std::max(scale.last, point.time);
        scale.low = std::min(scale.low, point.centiseconds / 100.0);
        scale.high = std::max(scale.high, point.centiseconds / 100.0);
    }
    scale.first -= kHalfDay;
    scale.last += kHalfDay;
    const double room = std::max(scale.high - scale.low, 0.1) * 0.08;
    scale.low -= room;
    scale.high += room;
    return scale;
}

HistoryDayTicks DayTicks(std::int64_t first, std::int64_t last, int most) {
    constexpr std::int64_t kDay = 86400;
    const auto up = [](std::int64_t a, std::int64_t b) { return (a + b - 1) / b; }; // a >= 0
    most = std::max(most, 2);
    HistoryDayTicks ticks;
    ticks.first = (first >= 0 ? first / kDay : -up(-first, kDay)) * kDay;
    const std::int64_t days =
        std::max<std::int64_t>(1, up(std::max<std::int64_t>(last - ticks.first, 0), kDay));
    // The fewest days a step may take; of up to twice as many, the step that leaves the least
    // room after `last` (the shorter on a tie).
    const std::int64_t fewest = up(days, most - 1);
    std::int64_t step = fewest;
    for (std::int64_t tried = fewest + 1; tried <= 2 * fewest; ++tried)
        if (up(days, tried) * tried < up(days, step) * step) step = tried;
    const std::int64_t intervals = up(days, step);
    ticks.last = ticks.first + intervals * step * kDay;
    ticks.count = static_cast<int>(intervals) + 1;
    return ticks;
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
