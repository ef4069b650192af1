// DEVO.LOG read back for the history chart: every kind of line the program writes, lines it
// does not write, both date orders in one log with the ambiguous dates settled by their
// neighbours, saturated amounts, the summary and the drift text (also under a comma locale),
// reading the log from the data directory (the end of a long one; a link or a FIFO refused),
// and the log writer telling its listener after each appended line.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "clock/history.h"
#include "clock/module_directory.h"
#include "clock/settings.h"
#include "clock/tendency.h"
#include "engine/engine_state.h"
#include "engine/errors.h"
#include "fake/fake_clock.h"
#include "file_test_support.h"
#include "ui/history_chart_data.h"
#include "unit/comma_locale.h"

namespace {

// Short aliases for the two kinds, so each case in the tables below fits on one line.
constexpr HistoryKind S = HistoryKind::Synchronization;
constexpr HistoryKind C = HistoryKind::Correction;

// One log line, the date order preferred for it, and the fields the parser must produce. The
// amount is kept in hundredths of a second, so "+1.23" gives 123 and "-12.50" gives -1250.
struct PointCase {
    const char* line;
    bool dayFirst;
    int year, month, day, hour, minute, second; // the date and time taken
    int centiseconds;
    HistoryKind kind;
};

// Besides the plain lines, these cover a trailing CR, text after the kind word, the leap day of
// 2024, the two-digit years 89 and 00 read as 1989 and 2000, and +21474836.46, which gives
// 2147483646, one below the largest 32-bit value.
const PointCase kPointLines[] = {
    {"12/31/99 23:59:58  +1.23 Synchronization", false, 1999, 12, 31, 23, 59, 58, 123, S},
    {"31/12/99 23:59:58  +1.23 Synchronization", true, 1999, 12, 31, 23, 59, 58, 123, S},
    {"02/03/00 04:05:06  -0.07 Correction", false, 2000, 2, 3, 4, 5, 6, -7, C},
    {"02/03/00 04:05:06  -0.07 Correction", true, 2000, 3, 2, 4, 5, 6, -7, C},
    // Only one reading is a date: taken whatever the order preferred.
    {"12/13/26 03:00:05  +0.43 Synchronization", true, 2026, 12, 13, 3, 0, 5, 43, S},
    {"13/12/26 03:00:05  +0.43 Synchronization", false, 2026, 12, 13, 3, 0, 5, 43, S},
    {"12/13/26 03:00:05  +0.43 Synchronization on high CPU load", false, 2026, 12, 13, 3, 0, 5, 43,
     S},
    {"12/13/26 09:00:00  +0.11 Correction Can't create a file.", false, 2026, 12, 13, 9, 0, 0, 11,
     C},
    {"12/13/26 09:00:00  +0.00 Correction\r", false, 2026, 12, 13, 9, 0, 0, 0, C},
    {"02/29/24 00:00:00  -12.50 Synchronization", false, 2024, 2, 29, 0, 0, 0, -1250, S},
    {"01/01/89 00:00:00  +0.01 Correction", false, 1989, 1, 1, 0, 0, 0, 1, C},
    {"12/13/26 03:00:05  +21474836.46 Correction", false, 2026, 12, 13, 3, 0, 5, 2147483646, C},
};

// Each line is parsed on its own and must yield exactly one point with nothing counted against it.
TEST(HistoryChartData, TheProgramsLinesArePointsAtTheirLoggedTime) {
    for (const PointCase& c : kPointLines) {
        SCOPED_TRACE(c.line);
        const HistoryLog log = ParseHistoryLog(c.line, c.dayFirst);
        // The three counters are checked as one sum; with one well-formed line each of them is
        // expected to stay at zero.
        EXPECT_EQ(log.unreadable + log.saturated + log.timeOnly, 0);
        ASSERT_EQ(log.points.size(), 1u);
        const HistoryPoint& p = log.points[0];
        EXPECT_EQ(p.year, c.year);
        EXPECT_EQ(p.month, c.month);
        EXPECT_EQ(p.day, c.day);
        EXPECT_EQ(p.hour, c.hour);
        EXPECT_EQ(p.minute, c.minute);
        EXPECT_EQ(p.second, c.second);
        EXPECT_EQ(p.centiseconds, c.centiseconds);
        EXPECT_EQ(p.kind, c.kind);
    }
}

// Which of the log's three counters a line that gives no point must raise.
enum Outcome { Unreadable, Saturated, TimeOnly };

// +21474836.47 and -21474836.48 come to exactly the 32-bit limits 2147483647 and -2147483648, so
// they count as saturated. A far larger amount such as +9999999999999.00 counts as unreadable
// instead. The unreadable lines break the format by one detail each: the date, the separators, the
// sign, the digits, the spacing or the kind word.
const struct {
    const char* line;
    bool dayFirst;
    Outcome outcome;
} kOtherLines[] = {
    // The 32-bit limits: no point.
    {"12/13/26 03:00:05  +21474836.47 Synchronization", false, Saturated},
    {"12/13/26 03:00:05  -21474836.48 Correction", false, Saturated},
    // A failed run: a time and a message, or a time alone.
    {"12/13/26 03:02:00 No answer from the host.", false, TimeOnly},
    {"12/13/26 03:02:00", false, TimeOnly},
    // Not the program's lines.
    {"13/13/26 03:00:05  +0.10 Correction", false, Unreadable},
    {"02/30/26 03:00:05  +0.10 Correction", true, Unreadable},
    {"02/29/25 03:00:05  +0.10 Correction", false, Unreadable},
    {"12/13/26 24:00:00  +0.10 Correction", false, Unreadable},
    {"12/13/26 03:60:00  +0.10 Correction", false, Unreadable},
    {"1/13/26 03:00:05  +0.43 Synchronization", false, Unreadable},
    {"12-13-26 03:00:05  +0.43 Synchronization", false, Unreadable},
    {"12/13/26 03:00:05  +0,43 Synchronization", false, Unreadable},
    {"12/13/26 03:00:05  +0.4 Synchronization", false, Unreadable},
    {"12/13/26 03:00:05  0.43 Synchronization", false, Unreadable},
    {"12/13/26 03:00:05  +.43 Synchronization", false, Unreadable},
    {"12/13/26 03:00:05   +0.43 Synchronization", false, Unreadable},
    {"12/13/26 03:00:05  +0.43 Synchronizations", false, Unreadable},
    {"12/13/26 03:00:05  +0.43", false, Unreadable},
    {"12/13/26 03:00:05  +0.43 Drift", false, Unreadable},
    {"12/13/26 03:00:05  +9999999999999.00 Correction", false, Unreadable},
    {"garbage", false, Unreadable},
};

// Exactly the one counter named by the outcome moves; the other two stay at zero.
TEST(HistoryChartData, OtherLinesAreCountedForWhatTheyAre) {
    for (const auto& c : kOtherLines) {
        SCOPED_TRACE(c.line);
        const HistoryLog log = ParseHistoryLog(c.line, c.dayFirst);
        EXPECT_TRUE(log.points.empty());
        EXPECT_EQ(log.unreadable, c.outcome == Unreadable ? 1 : 0);
        EXPECT_EQ(log.saturated, c.outcome == Saturated ? 1 : 0);
        EXPECT_EQ(log.timeOnly, c.outcome == TimeOnly ? 1 : 0);
    }
}

// Seconds since 1970 of a date and time (days by the civil calendar).
std::int64_t At(int year, int month, int day, int hour, int minute, int second) {
    // The time is obtained from the parser itself by writing a month-first Correction line with a
    // zero amount. Only the last two digits of the year go into the line, so a year round-trips
    // only if the parser maps those digits back to it, as it does for 89 and 26.
    const std::string line = [&] {
        char text[64];
        std::snprintf(text, sizeof text, "%02d/%02d/%02d %02d:%02d:%02d  +0.00 Correction", month,
                      day, year % 100, hour, minute, second);
        return std::string(text);
    }();
    const HistoryLog log = ParseHistoryLog(line, false);
    // A date the parser rejects comes back as -1, which matches none of the expected times and so
    // fails the test.
    return log.points.empty() ? -1 : log.points[0].time;
}

// 1989-01-01 is 19 years after 1970 with 5 leap days, so 6940 days × 86400 = 599616000. 2000-03-01
// lies 11017 days on, which counts 2000 as a leap year. The last case adds 3 h and 5 s, which is
// 10805 s.
TEST(HistoryChartData, TimesCountSecondsFromTheEpochAsLogged) {
    EXPECT_EQ(At(1989, 1, 1, 0, 0, 0), 599616000);
    EXPECT_EQ(At(2000, 3, 1, 0, 0, 0), 951868800);
    EXPECT_EQ(At(2026, 12, 13, 3, 0, 5), 1797130805);
}

// A log kept under the USA service, then under the German one (the user changed Country):
// month first, then day first, dates that read both ways among them, one line the program did
// not write and one failed run.
const char kBothOrders[] = "11/28/26 03:00:04  +2.37 Synchronization\n"
                           "11/29/26 03:01:10  +0.45 Synchronization\n"
                           "11/30/26 09:00:00  +0.11 Correction\n"
                           "12/01/26 03:00:07  -0.02 Synchronization\r\n"
                           "12/01/26 09:00:00  +0.11 Correction\n"
                           "12/01/26 15:00:00 No answer from the host.\n"
                           "the cat walked on the keyboard\n"
                           "\n"
                           "02/12/26 03:00:02  +0.03 Synchronization\n"
                           "02/12/26 09:00:00  +0.10 Correction on high CPU load\n"
                           "13/12/26 03:00:03  +0.01 Synchronization\n";

// The fields checked for each point of the mixed log; the year is 2026 throughout, so it is
// checked directly.
struct Expected {
    int month, day, hour;
    int centiseconds;
    HistoryKind kind;
};

TEST(HistoryChartData, BothDateOrdersInOneLogGiveTheirPointsInTimeOrder) {
    const std::vector<Expected> expected = {
        {11, 28, 3, 237, S}, {11, 29, 3, 45, S}, {11, 30, 9, 11, C}, {12, 1, 3, -2, S},
        {12, 1, 9, 11, C},   {12, 2, 3, 3, S},   {12, 2, 9, 10, C},  {12, 13, 3, 1, S},
    };
    // The order the program writes now decides nothing here: the neighbours do.
    for (bool dayFirst : {false, true}) {
        SCOPED_TRACE(dayFirst ? "day first" : "month first");
        // The blank line is not counted as unreadable; only the line that is not a log line is.
        const HistoryLog log = ParseHistoryLog(kBothOrders, dayFirst);
        // The line that ends in CR LF still becomes a point, as the expected 12/01 03:00 entry
        // shows.
        EXPECT_EQ(log.unreadable, 1);
        EXPECT_EQ(log.timeOnly, 1);
        EXPECT_EQ(log.saturated, 0);
        ASSERT_EQ(log.points.size(), expected.size());
        for (std::size_t i = 0; i < expected.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(log.points[i].year, 2026);
            EXPECT_EQ(log.points[i].month, expected[i].month);
            EXPECT_EQ(log.points[i].day, expected[i].day);
            EXPECT_EQ(log.points[i].hour, expected[i].hour);
            EXPECT_EQ(log.points[i].centiseconds, expected[i].centiseconds);
            EXPECT_EQ(log.points[i].kind, expected[i].kind);
            // Strictly rising times show the neighbours put the switch of date order between 12/01
            // and 02/12. That makes 12/01 the 1st of December and 02/12 the 2nd of December.
            if (i > 0) {
                EXPECT_GT(log.points[i].time, log.points[i - 1].time);
            }
        }
    }
}

// Here no line has a day above 12, so nothing settles the reading and the dayFirst argument
// decides: 03/04 becomes April 3 when day first and March 4 when month first.
TEST(HistoryChartData, DatesThatReadBothWaysWithNothingToGoByFollowTheOrderWrittenNow) {
    const char text[] = "03/04/26 03:00:00  +0.20 Synchronization\n"
                        "03/04/26 09:00:00  +0.05 Correction\n";
    const HistoryLog dayFirst = ParseHistoryLog(text, true);
    const HistoryLog monthFirst = ParseHistoryLog(text, false);
    ASSERT_EQ(dayFirst.points.size(), 2u);
    ASSERT_EQ(monthFirst.points.size(), 2u);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(dayFirst.points[i].month, 4);
        EXPECT_EQ(dayFirst.points[i].day, 3);
        EXPECT_EQ(monthFirst.points[i].month, 3);
        EXPECT_EQ(monthFirst.points[i].day, 4);
    }
}

// The third argument says the text starts partway into the log. The broken first line is then
// skipped without being counted, and startLeftOut records that. Without the flag the same line
// counts as unreadable.
TEST(HistoryChartData, TheCutFirstLineOfALogsEndIsPassedOverUncounted) {
    const char text[] = "26 03:00:04  +2.37 Synchronization\n"
                        "12/13/26 03:00:05  +0.43 Synchronization\n";
    const HistoryLog end = ParseHistoryLog(text, false, true);
    EXPECT_EQ(end.unreadable, 0);
    EXPECT_TRUE(end.startLeftOut);
    ASSERT_EQ(end.points.size(), 1u);
    EXPECT_EQ(end.points[0].centiseconds, 43);
    EXPECT_EQ(ParseHistoryLog(text, false).unreadable, 1);
}

// Two logs are compared on their flags, their counters, and each point's time, date, amount and
// kind.
void ExpectSameLog(const HistoryLog& got, const HistoryLog& whole) {
    EXPECT_EQ(got.found, whole.found);
    EXPECT_EQ(got.startLeftOut, whole.startLeftOut);
    EXPECT_EQ(got.unreadable, whole.unreadable);
    EXPECT_EQ(got.saturated, whole.saturated);
    EXPECT_EQ(got.timeOnly, whole.timeOnly);
    ASSERT_EQ(got.points.size(), whole.points.size());
    for (std::size_t i = 0; i < got.points.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(got.points[i].time, whole.points[i].time);
        EXPECT_EQ(got.points[i].month, whole.points[i].month);
        EXPECT_EQ(got.points[i].day, whole.points[i].day);
        EXPECT_EQ(got.points[i].centiseconds, whole.points[i].centiseconds);
        EXPECT_EQ(got.points[i].kind, whole.points[i].kind);
    }
}

// A log fed in two pieces, cut anywhere (inside a line, a CR LF, before an ambiguous run is
// settled by its next single-reading line), reads as the whole log does after each piece; the
// points counted as settled after the first piece are still the same at the end.
TEST(HistoryChartData, ALogFollowedPieceByPieceReadsAsTheWholeLog) {
    // The three logs are the mixed-order log, a log whose ambiguous lines wait for a later
    // single-reading line and whose last line is cut off, and the tail of a longer log.
    const std::string logs[] = {
        kBothOrders,
        // Ambiguous dates that only the next line settles (day first), a cut last line.
        "13/11/26 03:00:00  +0.20 Synchronization\n01/12/26 03:00:00  +0.10 Synchronization\n"
        "02/12/26 03:00:00  +0.05 Correction\n13/12/26 03:00:00  +0.01 Synchronization\n"
        "03/12/26 03:0",
        // The end of a longer log: its cut first line, then a saturated amount, blank lines.
        "26 03:00:04  +2.37 Synchronization\n\n  \n12/13/26 09:00:00  +21474836.47 "
        "Correction\n12/13/26 10:00:00  -0.04 Correction\n",
    };
    for (const std::string& text : logs) {
        for (bool dayFirst : {false, true}) {
            // Only a text that begins with the cut fragment "26 " is treated as the end of a log;
            // of the three, that is only the third.
            const bool startLeftOut = text.rfind("26 ", 0) == 0;
            const HistoryLog whole = ParseHistoryLog(text, dayFirst, startLeftOut);
            // The cut runs from 0 to the full size inclusive, so both an empty first piece and an
            // empty second piece are tried.
            for (std::size_t cut = 0; cut <= text.size(); ++cut) {
                SCOPED_TRACE(text.substr(0, cut));
                HistoryLogFollower follower(dayFirst, startLeftOut);
                FeedHistoryLog(follower, std::string_view(text).substr(0, cut));
                // After the first piece the follower must match a fresh parse of that same prefix,
                // including how a partial last line is counted.
                ExpectSameLog(follower.log,
                              ParseHistoryLog(text.substr(0, cut), dayFirst, startLeftOut));
                // follower.settled counts the leading points whose reading is final. They are
                // copied here so the test can check that later input never reinterprets them.
                const std::vector<HistoryPoint> settled(
                    follower.log.points.begin(),
                    follower.log.points.begin() + static_cast<std::ptrdiff_t>(follower.settled));
                FeedHistoryLog(follower, std::string_view(text).substr(cut));
                ExpectSameLog(follower.log, whole);
                ASSERT_GE(follower.log.points.size(), settled.size());
                for (std::size_t i = 0; i < settled.size(); ++i)
                    EXPECT_EQ(follower.log.points[i].time, settled[i].time);
            }
            // Feeding one byte at a time cuts through every line and every CR LF, the hardest way
            // to feed the log.
            HistoryLogFollower bytes(dayFirst, startLeftOut);
            for (char c : text)
                FeedHistoryLog(bytes, std::string_view(&c, 1));
            ExpectSameLog(bytes.log, whole);
        }
    }
}

// What is drawn of many points: each pixel column's lowest and highest of each kind, nothing
// else; a column with one or two points of a kind keeps them.
TEST(HistoryChartData, PointsToDrawKeepEachColumnsExtremesOfEachKind) {
    // 83000 points spaced two hours apart, with amounts from -500 to 500 taken from
    // (i*7919)%1001-500; every third point is a correction.
    std::vector<HistoryPoint> points;
    for (int i = 0; i < 83000; ++i) {
        HistoryPoint point;
        point.time = 1000000 + static_cast<std::int64_t>(i) * 7200;
        point.centiseconds = (i * 7919) % 1001 - 500;
        point.kind = i % 3 == 0 ? C : S;
        points.push_back(point);
    }
    // After the swap a late point sits near the front, so PointsToDraw must place points in
    // columns by their time, not by their position in the vector.
    std::swap(points[10], points[82990]); // not in time order
    const int columns = 700;
    const std::int64_t first = 1000000, last = 1000000 + 82999LL * 7200;
    // The result holds indices into points. They must be sorted and unique, with at most four per
    // column: the lowest and highest of each of the two kinds.
    const std::vector<std::size_t> drawn = PointsToDraw(points, first, last, columns);
    EXPECT_LE(drawn.size(), 4u * columns);
    EXPECT_TRUE(std::is_sorted(drawn.begin(), drawn.end()));
    EXPECT_TRUE(std::adjacent_find(drawn.begin(), drawn.end()) == drawn.end());
    // Per column and kind, the extremes computed the slow way must be among those drawn.
    std::vector<int> low(2 * columns, 1 << 30), high(2 * columns, -(1 << 30));
    // This repeats the column mapping. Dividing by last-first+1 keeps the last point in column
    // 699: 82999*7200*700/(82999*7200+1) truncates to 699. Each column has two slots, even for
    // synchronizations and odd for corrections.
    auto slot = [&](const HistoryPoint& p) {
        const auto column =
            static_cast<std::size_t>((p.time - first) * columns / (last - first + 1));
        return 2 * column + (p.kind == C ? 1 : 0);
    };
    for (const HistoryPoint& p : points) {
        low[slot(p)] = std::min(low[slot(p)], p.centiseconds);
        high[slot(p)] = std::max(high[slot(p)], p.centiseconds);
    }
    std::vector<int> lowSeen(2 * columns, 0), highSeen(2 * columns, 0);
    for (std::size_t i : drawn) {
        const HistoryPoint& p = points[i];
        // Every drawn point must be an extreme of its slot; when several points tie at an extreme,
        // any one of them may be drawn.
        EXPECT_TRUE(p.centiseconds == low[slot(p)] || p.centiseconds == high[slot(p)]) << i;
        lowSeen[slot(p)] |= p.centiseconds == low[slot(p)];
        highSeen[slot(p)] |= p.centiseconds == high[slot(p)];
    }
    for (int s = 0; s < 2 * columns; ++s) {
        // low starts at 2^30 and high at -2^30, so a slot that no point reached still has high
        // below low and is skipped.
        if (high[s] < low[s]) continue; // no point of that kind in the column
        EXPECT_TRUE(lowSeen[s] && highSeen[s]) << s;
    }
    // Few points: all of them.
    const std::vector<HistoryPoint> few(points.begin(), points.begin() + 5);
    // With 5 points across 700 columns, each column keeps all of its points, so every index comes
    // back.
    EXPECT_EQ(PointsToDraw(few, few.front().time, few.back().time, columns),
              (std::vector<std::size_t>{0, 1, 2, 3, 4}));
    // Points 0 and 3 are corrections and points 1, 2 and 4 are synchronizations. One column keeps
    // both corrections and only the lowest and highest synchronization: 4 in all.
    EXPECT_EQ(PointsToDraw(few, 5, 5, 0).size(), 4u); // one column: two of each kind
}

// A parse of the mixed log shows the format: kinds first, then errors (the time-only lines, "1
// error" in the singular), then unreadable lines.
TEST(HistoryChartData, SummaryCountsEachKindAndWhatWasLeftOut) {
    EXPECT_EQ(HistoryLogSummary(ParseHistoryLog(kBothOrders, true)),
              "5 synchronizations, 3 corrections, 1 error; 1 line could not be read");
    const HistoryLog mixed = ParseHistoryLog("12/13/26 03:00:05  +0.43 Synchronization\n"
                                             "12/13/26 09:00:00  +21474836.47 Correction\n"
                                             "12/13/26 10:00:00  -21474836.48 Correction\n"
                                             "x\ny\n12/13/26 11:00:00 No dial tone.\n"
                                             "12/13/26 12:00:00 Busy.\n",
                                             false, false);
    // Saturated amounts get their own clause, which names the limit in whole seconds.
    EXPECT_EQ(HistoryLogSummary(mixed),
              "1 synchronization, 0 corrections, 2 errors; 2 lines could not be read; 2 amounts "
              "at the limit (21474836 s) not plotted");
    // Parsed with startLeftOut, the empty text has no error clause, since it has no errors. It
    // still states zero synchronizations and corrections and says only the end was read.
    HistoryLog end = ParseHistoryLog("", false, true);
    EXPECT_EQ(HistoryLogSummary(end),
              "0 synchronizations, 0 corrections; only the end of the log was read");
    // Only a default HistoryLog, not a parsed empty one, gives the sentence that there is no log.
    EXPECT_EQ(HistoryLogSummary(HistoryLog{}), "There is no readable DEVO.LOG yet.");
}

// The rate shown is 2400 divided by the tendency, in seconds a day: 2400/5581 gives 0.43, 2400/-4
// gives -600, and 2400/-96000 = -0.025 becomes -0.03. Under the comma locale the decimal sign must
// still be a point.
TEST(HistoryChartData, DriftRateInSecondsADayWithAPointUnderACommaLocale) {
    CommaLocale comma;
    REQUIRE_COMMA_LOCALE(comma);
    const struct {
        std::int32_t tendency;
        const char* text;
    } cases[] = {
        {0, "learned drift: none yet"},
        {2400, "learned drift: +1.00 s/day (the clock loses time)"},
        {5581, "learned drift: +0.43 s/day (the clock loses time)"},
        {-5581, "learned drift: -0.43 s/day (the clock gains time)"},
        {-4, "learned drift: -600.00 s/day (the clock gains time)"},
        {1, "learned drift: +2400.00 s/day (the clock loses time)"},
        {3200, "learned drift: +0.75 s/day (the clock loses time)"},
        {-96000, "learned drift: -0.03 s/day (the clock gains time)"}, // 2.5 rounds away from 0
    };
    // A positive rate is described as the clock losing time, a negative one as gaining it, and
    // zero as no drift learned yet.
    for (const auto& c : cases)
        EXPECT_EQ(FormatDriftRate(c.tendency), c.text) << c.tendency;
    // LearnedDriftText reads the global Tendency, so the test sets it and then restores zero for
    // the tests that follow.
    Tendency.tendency = 5581;
    EXPECT_EQ(LearnedDriftText(), "learned drift: +0.43 s/day (the clock loses time)");
    Tendency.tendency = 0;
}

// Tests that read DEVO.LOG from a scratch data directory, with the settings and the learned
// tendency reset for each test.
class HistoryLogFileTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(scratch.Ok());
        // The data directory is stored with a trailing '/', and file names are appended directly
        // to it.
        std::snprintf(ModuleDirectory, kModuleDirectorySize, "%s/", scratch.Path().c_str());
        settings = Settings{};
        Tendency.tendency = 0;
    }
    void TearDown() override {
        // Removing the listener and emptying the directory keeps later tests from calling a stale
        // listener or writing into a removed scratch directory.
        WatchHistoryLog(nullptr);
        ModuleDirectory[0] = '\0';
    }
    void Put(const std::string& bytes) {
        // Binary mode writes the bytes as given, so any CR stays in the file.
        std::ofstream(scratch / "DEVO.LOG", std::ios::binary) << bytes;
    }
    ScratchDirectory scratch{"chart"};
};

TEST_F(HistoryLogFileTest, ReadsTheLogInTheOrderOfTheCountrySetting) {
    Put("03/04/26 03:00:00  +0.20 Synchronization\n");
    settings.country = 0;
    HistoryLog log = LoadHistoryLog();
    ASSERT_TRUE(log.found);
    ASSERT_EQ(log.points.size(), 1u);
    EXPECT_EQ(log.points[0].month, 3);
    settings.country = 3;
    log = LoadHistoryLog();
    ASSERT_EQ(log.points.size(), 1u);
    EXPECT_EQ(log.points[0].month, 4);
}

// The first line is a 41-byte synchronization of +9.99, followed by 36-byte corrections and a
// final 41-byte synchronization of +0.02.
TEST_F(HistoryLogFileTest, ALongLogIsReadFromItsEnd) {
    const std::string line = "12/13/26 09:00:00  +0.11 Correction\n";
    std::string text = "01/01/26 03:00:00  +9.99 Synchronization\n";
    // The text is made at least 1000 bytes longer than the read limit, so the first line falls
    // outside the stretch that is read.
    while (text.size() < kHistoryLogLargest + 1000)
        text += line;
    text += "12/14/26 03:00:00  +0.02 Synchronization\n";
    Put(text);
    const HistoryLog log = LoadHistoryLog();
    EXPECT_TRUE(log.found);
    EXPECT_TRUE(log.startLeftOut);
    EXPECT_EQ(log.unreadable, 0);
    ASSERT_FALSE(log.points.empty());
    // The cut correction at the start of the stretch is skipped, and the +9.99 line was never
    // read, so the first point is a whole correction.
    EXPECT_EQ(log.points.front().kind, HistoryKind::Correction); // the first line is not read
    EXPECT_EQ(log.points.back().centiseconds, 2);
    // The last line, and every whole correction line before it within the stretch read.
    EXPECT_EQ(log.points.size(), 1 + (kHistoryLogLargest - 41) / line.size());
}

// A symbolic link in place of the log is reported as not found.
TEST_F(HistoryLogFileTest, ALinkOrAFifoInPlaceOfTheLogIsNotRead) {
    std::ofstream(scratch / "elsewhere") << "12/13/26 03:00:05  +0.43 Synchronization\n";
    ASSERT_EQ(symlink((scratch / "elsewhere").c_str(), (scratch / "DEVO.LOG").c_str()), 0);
    EXPECT_FALSE(LoadHistoryLog().found);
    ASSERT_EQ(unlink((scratch / "DEVO.LOG").c_str()), 0);
    ASSERT_EQ(mkfifo((scratch / "DEVO.LOG").c_str(), 0600), 0);
    const std::string fifo = scratch / "DEVO.LOG";
    bool found = true;
    // The FIFO is read under a 5 s bound, with ReleaseFifo passed as the release step, so an open
    // that blocks cannot hang the test run.
    FinishesWithin(
        std::chrono::milliseconds(5000), [&] { found = LoadHistoryLog().found; },
        [&] { ReleaseFifo(fifo); });
    EXPECT_FALSE(found);
    ASSERT_EQ(unlink((scratch / "DEVO.LOG").c_str()), 0);
    // A missing file gives found false and no points.
    const HistoryLog missing = LoadHistoryLog();
    EXPECT_FALSE(missing.found);
    EXPECT_TRUE(missing.points.empty());
}

// Following the file: the lines appended since the last read are fed; a log that shrank, was
// removed, or grew by more than one read takes must be read anew.
TEST_F(HistoryLogFileTest, FollowingTheFileTakesOnlyWhatWasAppended) {
    // The follower remembers fileSize, the bytes it has consumed. FollowHistoryLog answers Same
    // when nothing changed and Grown after feeding the appended bytes.
    const std::string first = "12/13/26 03:00:05  +0.43 Synchronization\n";
    Put(first);
    HistoryLogFollower follower = LoadHistoryLogFollower();
    ASSERT_EQ(follower.log.points.size(), 1u);
    EXPECT_EQ(follower.fileSize, first.size());
    EXPECT_EQ(FollowHistoryLog(follower), HistoryFollow::Same);

    const std::string second = "12/13/26 09:00:00  +0.11 Correction\n";
    const std::string third = "12/13/26 15:00:00  -0.02 Correction\n";
    Put(first + second);
    EXPECT_EQ(FollowHistoryLog(follower), HistoryFollow::Grown);
    Put(first + second + third);
    EXPECT_EQ(FollowHistoryLog(follower), HistoryFollow::Grown);
    // After two appends the followed log must equal a full parse of the three lines.
    ExpectSameLog(follower.log, ParseHistoryLog(first + second + third, false));
    ASSERT_EQ(follower.log.points.size(), 3u);
    EXPECT_EQ(follower.log.points[2].centiseconds, -2);
    EXPECT_EQ(follower.fileSize, first.size() + second.size() + third.size());

    // A file shorter than fileSize cannot be followed, and the caller is expected to load a new
    // follower.
    Put(first); // shortened
    EXPECT_EQ(FollowHistoryLog(follower), HistoryFollow::ReadAnew);
    follower = LoadHistoryLogFollower();
    // Growth of more than kHistoryLogFollowLargest bytes past what was read is not followed
    // piecemeal; the answer is ReadAnew.
    std::string much = first;
    while (much.size() < first.size() + kHistoryLogFollowLargest + 1)
        much += second;
    Put(much);
    EXPECT_EQ(FollowHistoryLog(follower), HistoryFollow::ReadAnew);
    ASSERT_EQ(unlink((scratch / "DEVO.LOG").c_str()), 0);
    // A removed file also gives ReadAnew, and a follower loaded while the file is absent keeps
    // giving ReadAnew.
    EXPECT_EQ(FollowHistoryLog(follower), HistoryFollow::ReadAnew);
    follower = LoadHistoryLogFollower(); // none: read anew until there is one
    EXPECT_FALSE(follower.log.found);
    EXPECT_EQ(FollowHistoryLog(follower), HistoryFollow::ReadAnew);
}

// A free function and a global counter serve as the listener, so the callback passed to
// WatchHistoryLog needs no captured state.
int Told = 0;
void CountTold() {
    ++Told;
}

// The log writer: one word to the listener per line appended, none when nothing is appended.
TEST_F(HistoryLogFileTest, TheLogWriterTellsItsListenerAfterEachAppendedLine) {
    // The fixed clock and the cleared error and engine counters give each save below the same
    // starting state.
    FakeClock::Reset();
    FakeClock::Set(FakeClock::Time(2026, 12, 13, 3, 0, 5));
    Errors.LastErrorCode = 0;
    Engine.WaitCounter = 0;
    Engine.LoadDelayCount = 0;
    Told = 0;
    WatchHistoryLog(CountTold);

    // PublishLogLine leaves a line pending, and SaveHistoryAndLog appends it to DEVO.LOG.
    PublishLogLine("12/13/26 03:00:05  +0.43 Synchronization");
    ASSERT_EQ(SaveHistoryAndLog(), kSaveDone);
    EXPECT_EQ(Told, 1);
    ASSERT_EQ(LoadHistoryLog().points.size(), 1u);

    ASSERT_EQ(SaveHistoryAndLog(), kSaveDone); // nothing pending: nothing appended
    EXPECT_EQ(Told, 1);

    // With createLog 0 nothing is appended and the listener is not called. The line stays pending,
    // as the next save shows.
    settings.createLog = 0;
    PublishLogLine("12/13/26 09:00:00  +0.11 Correction");
    ASSERT_EQ(SaveHistoryAndLog(), kSaveDone);
    EXPECT_EQ(Told, 1);

    settings.createLog = 1;
    // Once createLog is back to 1, the save appends the held line without it being published
    // again, and the listener hears of it.
    ASSERT_EQ(SaveHistoryAndLog(), kSaveDone);
    EXPECT_EQ(Told, 2);
    EXPECT_EQ(LoadHistoryLog().points.size(), 2u);

    // Without a listener the line is still saved; only the call is gone.
    WatchHistoryLog(nullptr);
    PublishLogLine("12/13/26 15:00:00  +0.11 Correction");
    ASSERT_EQ(SaveHistoryAndLog(), kSaveDone);
    EXPECT_EQ(Told, 2);
    // Cleared so that no pending line carries over into other tests.
    History.logLinePending = 0;
}

} // namespace

namespace {

// Only the time and the amount are set; the kind keeps its default.
HistoryPoint PointAt(std::int64_t time, std::int32_t centiseconds) {
    HistoryPoint point;
    point.time = time;
    point.centiseconds = centiseconds;
    return point;
}

TEST(HistoryChartData, TheScaleShowsEveryPointWithZeroAndAnEmptyLogAWeekOfSeconds) {
    // The expected values below are built with the same HistoryTimeOf, so the cases are written in
    // calendar terms.
    const std::int64_t now = HistoryTimeOf(2026, 12, 13, 14, 5, 0);
    const std::int64_t day = 86400, t = HistoryTimeOf(2026, 11, 28, 3, 0, 4);
    // Amounts are in seconds: 237 hundredths is 2.37. The padding comes to 8 % of the spread on
    // each side: (2.37+0.02)*0.08 = 0.1912.
    struct Case {
        const char* what;
        std::vector<HistoryPoint> points;
        HistoryScale want;
    } const cases[] = {
        {"no points: the week up to now, one second either way", {}, {now - 7 * day, now, -1, 1}},
        {"both signs: 8 % of the spread beyond each end",
         {PointAt(t + day, -2), PointAt(t, 237)},
         {t - day / 2, t + day + day / 2, -0.02 - 0.1912, 2.37 + 0.1912}},
        {"all ahead: zero stays in view",
         {PointAt(t, 150), PointAt(t + 2 * day, 50)},
         {t - day / 2, t + 2 * day + day / 2, -0.12, 1.62}},
        {"all zero: a tenth of a second is the least spread",
         {PointAt(t, 0)},
         {t - day / 2, t + day / 2, -0.008, 0.008}},
    };
    // Counted as the log's times are.
    EXPECT_EQ(HistoryTimeOf(2026, 12, 13, 3, 0, 5), At(2026, 12, 13, 3, 0, 5));
    // The time axis gains half a day before and after the points, whatever their span. When all
    // amounts are 1.50 and 0.50, zero is added, so the spread 1.5 gives a padding of 0.12.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const HistoryScale scale = ScaleHistory(c.points, now);
        EXPECT_EQ(scale.first, c.want.first);
        EXPECT_EQ(scale.last, c.want.last);
        // low and high are floating point, so they are compared within a tolerance.
        EXPECT_NEAR(scale.low, c.want.low, 1e-9);
        EXPECT_NEAR(scale.high, c.want.high, 1e-9);
    }
}

// DayTicks spans the midnight at or before first to the midnight at or after last, in a whole
// number of days per step.
TEST(HistoryChartData, DateTicksFallOnMidnightsAWholeNumberOfDaysApart) {
    const auto at = [](int month, int day, int hour, int minute) {
        return HistoryTimeOf(2026, month, day, hour, minute, 0);
    };
    // The case "an empty week" runs from midnight 12/6 to midnight 12/14, 8 days; with room for 6
    // ticks a 2-day step gives 5. The 32-day case uses 8-day steps (0, 8, 16, 24, 32), which also
    // gives 5.
    struct Case {
        const char* what;
        std::int64_t first, last;
        int most;
        HistoryDayTicks want;
    } const cases[] = {
        {"an empty week at 14:05 with room for six: every other day",
         at(12, 6, 14, 5),
         at(12, 13, 14, 5),
         6,
         {at(12, 6, 0, 0), at(12, 14, 0, 0), 5}},
        {"32 days with room for seven: every eight days, not every six to a 36th",
         at(11, 13, 15, 0),
         at(12, 14, 15, 0),
         7,
         {at(11, 13, 0, 0), at(12, 15, 0, 0), 5}},
        {"two whole days: one tick a day",
         at(12, 1, 0, 0),
         at(12, 3, 0, 0),
         7,
         {at(12, 1, 0, 0), at(12, 3, 0, 0), 3}},
        {"room for two only: the ends",
         at(12, 1, 6, 0),
         at(12, 3, 18, 0),
         2,
         {at(12, 1, 0, 0), at(12, 4, 0, 0), 2}},
        {"less than asked for is at least two",
         at(12, 1, 6, 0),
         at(12, 1, 18, 0),
         0,
         {at(12, 1, 0, 0), at(12, 2, 0, 0), 2}},
        {"before 1970",
         HistoryTimeOf(1969, 12, 30, 12, 0, 0),
         HistoryTimeOf(1970, 1, 1, 12, 0, 0),
         7,
         {HistoryTimeOf(1969, 12, 30, 0, 0, 0), HistoryTimeOf(1970, 1, 2, 0, 0, 0), 4}},
    };
    // Room for 2, or less, leaves only the two end midnights. Times before 1970 must still round
    // down to their own midnight: 1969-12-30 to 1970-01-02 gives 4 ticks a day apart.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const HistoryDayTicks ticks = DayTicks(c.first, c.last, c.most);
        EXPECT_EQ(ticks.first, c.want.first);
        EXPECT_EQ(ticks.last, c.want.last);
        EXPECT_EQ(ticks.count, c.want.count);
    }
}

} // namespace
