// What the history chart shows, without drawing it: DEVO.LOG as the program writes it turned
// into points (each synchronization's measured offset and each correction, at the logged date
// and time), the lines that could not be read counted, and the learned drift rate as text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// The longest stretch of DEVO.LOG the chart reads: a longer log is read from its end.
inline constexpr std::size_t kHistoryLogLargest = 4u << 20; // 4 MB

enum class HistoryKind { Synchronization, Correction };

struct HistoryPoint {
    // Seconds from 1970-01-01 00:00:00 to the logged local date and time, counted as written
    // (no time zone): orders the points and spaces them.
    std::int64_t time = 0;
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0; // the logged time
    std::int32_t centiseconds = 0; // the logged amount: the offset measured, or the correction
    HistoryKind kind = HistoryKind::Synchronization;
};

struct HistoryLog {
    bool found = false;               // DEVO.LOG was there and could be read
    bool startLeftOut = false;        // it was longer than kHistoryLogLargest: only its end read
    std::vector<HistoryPoint> points; // in the order of the log
    int unreadable = 0; // lines that are none of the program's, or whose date is no date
    int saturated = 0;  // amounts at the 32-bit limit (+21474836.47, -21474836.48): not points
    int timeOnly = 0;   // lines with a time and no amount: reported errors
};

// The points of the log `text`. A line's date is month/day/year or day/month/year: where only
// one reading is a real date that one is taken; where both are, the one that fits between its
// neighbours in the log (the log grows in time order), and when that does not decide, day
// first when `dayFirst` (the order the program writes now). With `startLeftOut` the text is
// the end of a longer log, and its first line, cut, is passed over without being counted.
HistoryLog ParseHistoryLog(std::string_view text, bool dayFirst, bool startLeftOut = false);

struct HistoryLogOpen; // the lines read whose date reading may still change

// A log read in pieces as it grows. After every piece `log` is what ParseHistoryLog gives for
// all the bytes fed so far. The first `settled` points never change again; the later ones may,
// since a date that reads both ways is settled by the next line that reads only one way.
struct HistoryLogFollower {
    HistoryLogFollower(bool dayFirst, bool startLeftOut);
    ~HistoryLogFollower();
    HistoryLogFollower(HistoryLogFollower&&) noexcept;
    HistoryLogFollower& operator=(HistoryLogFollower&&) noexcept;

    HistoryLog log;                       // the log as read so far
    std::size_t settled = 0;              // points of log.points that stay as they are
    std::uint64_t fileSize = 0;           // bytes of DEVO.LOG taken in (LoadHistoryLogFollower
                                          // and FollowHistoryLog keep it)
    std::unique_ptr<HistoryLogOpen> open; // the parser's state between pieces
};

// Feeds the next bytes of the log; a line is read once its end has come (until then it counts
// as the log's last line, as ParseHistoryLog counts a last line without an end).
void FeedHistoryLog(HistoryLogFollower& follower, std::string_view bytes);

// Reads DEVO.LOG from the data directory (a regular file only; its last kHistoryLogLargest
// bytes when longer) and parses it in the date order of the `country` setting. A missing or
// unreadable log gives no points and found false.
HistoryLog LoadHistoryLog();
// The same, kept for following the log as it grows.
HistoryLogFollower LoadHistoryLogFollower();

// The largest growth FollowHistoryLog reads; a log that grew more is read anew.
inline constexpr std::size_t kHistoryLogFollowLargest = 64u << 10; // 64 KB

enum class HistoryFollow {
    Grown,   // the lines appended since were fed
    Same,    // nothing was appended
    ReadAnew // the log was shortened, replaced by a shorter one, removed, or grew by more than
             // kHistoryLogFollowLargest: LoadHistoryLogFollower must read it again
};
// Feeds what was appended to DEVO.LOG since `follower` last read it.
HistoryFollow FollowHistoryLog(HistoryLogFollower& follower);

// The points worth drawing when the times [first, last] span `columns` pixel columns: in each
// column and of each kind the lowest and the highest amount (markers drawn on top of each
// other add nothing), so at most four a column. Indices into `points`, ascending.
std::vector<std::size_t> PointsToDraw(const std::vector<HistoryPoint>& points, std::int64_t first,
                                      std::int64_t last, int columns);

// What the chart's axes span before they are rounded to even ticks: times as
// HistoryPoint::time counts them, amounts in seconds.
struct HistoryScale {
    std::int64_t first = 0, last = 0; // the time axis
    double low = 0, high = 0;         // the amount axis
};
// The scale that shows `points`: half a day of room before the first and after the last, 8 %
// of the amounts' spread (at least 0.1 s) above and below them, zero always in view. Without
// points: the week up to `now` (the local time, counted the same way) and -1 s to +1 s, so an
// empty chart still reads as dates and seconds.
HistoryScale ScaleHistory(const std::vector<HistoryPoint>& points, std::int64_t now);
// `fields` counted as HistoryPoint::time counts a logged time.
std::int64_t HistoryTimeOf(int year, int month, int day, int hour, int minute, int second);

// The time axis's ticks on midnights, a whole number of days apart, so each date label names
// its day: from the midnight that begins `first`'s day to the first such tick at or after
// `last`, with at most `most` ticks (at least 2), the step chosen to leave little room after
// `last`.
struct HistoryDayTicks {
    std::int64_t first = 0, last = 0; // the axis's ends, midnights
    int count = 2;                    // ticks, the ends included
};
HistoryDayTicks DayTicks(std::int64_t first, std::int64_t last, int most);

// The summary under the chart, for instance "30 synchronizations, 29 corrections; 3 lines
// could not be read".
std::string HistoryLogSummary(const HistoryLog& log);

// The drift rate of a tendency (hour units per centisecond), in seconds a day with the sign
// of the offsets (positive: the clock runs slow): "learned drift: +0.43 s/day (the clock
// loses time)", or "learned drift: none yet" for 0. Independent of the C library's locale.
std::string FormatDriftRate(std::int32_t tendency);
// The same for the tendency the program has learned and applies now.
std::string LearnedDriftText();

// Has `listener` told, on the thread that wrote, after each line the program appends to
// DEVO.LOG from now on; null stops it. The listener must only pass the news to its own thread.
void WatchHistoryLog(void (*listener)());
