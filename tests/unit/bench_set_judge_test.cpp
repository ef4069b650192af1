// bench_sync's judging of a set: sets made wrong in the ways a faulty program would make them
// (late, at a random moment, of whole seconds only, off by a second) must show their error,
// and a right set none, whatever the delay between the line's end and the set.
#include <gtest/gtest.h>

#include "bench_sync/set_judge.h"

namespace {

using namespace benchsync;

constexpr std::int64_t kMs = 1'000'000;
constexpr std::int64_t kSec = 1'000'000'000;

// Three lines a second apart, each CR written 0.35 ms after its second on the simulator's
// clock; the simulator's clock runs 1'700'000'000 s ahead of the monotonic one.
constexpr std::int64_t kLate = 350'000;
LineEnd Line(std::int64_t second) {
    return {second * kSec - 1'700'000'000 * kSec + kLate, second * kSec + kLate, second};
}
const std::vector<LineEnd> kLines = {Line(1'700'000'100), Line(1'700'000'101), Line(1'700'000'102)};

// The simulator's clock at monotonic instant `mono`.
std::int64_t SimAt(std::int64_t mono) {
    return mono + 1'700'000'000 * kSec;
}

TEST(BenchSetJudge, ShowsTheErrorOfEachKindOfWrongSet) {
    const LineEnd& line = kLines[1];
    struct Case {
        const char* what;
        std::int64_t delay;    // line's end -> set
        std::int64_t setTo;    // the time set, against the simulator's at the set
        std::int64_t expected; // the error the judge must report
    };
    const Case cases[] = {
        {"right, at once", 60'000, 0, 0},
        {"right, 40 ms after the line (as of the line's end)", 40 * kMs, 0, 0},
        {"1 ms late: the prepared time as of 1 ms before the set", 250'000, -kMs, -kMs},
        {"early by 0.3 ms", 90'000, 300'000, 300'000},
        {"the line's second, set 40 ms after the line", 40 * kMs, -(kLate + 40 * kMs),
         -(kLate + 40 * kMs)},
        {"a random moment: the line's second, set 437 ms on", 437 * kMs, -(kLate + 437 * kMs),
         -(kLate + 437 * kMs)},
        {"one second behind", 120'000, -kSec, -kSec},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ClockSet set{line.monoNs + c.delay, SimAt(line.monoNs + c.delay) + c.setTo};
        const std::optional<std::size_t> found = LineBeforeSet(kLines, set);
        ASSERT_TRUE(found.has_value());
        EXPECT_EQ(*found, 1u);
        const SetJudgement j = JudgeSet(kLines[*found], set);
        EXPECT_EQ(j.errorNs, c.expected);
        EXPECT_EQ(j.delayNs, c.delay);
    }
}

// The line is chosen by the instants, never by the time set: a set of the wrong second is
// judged against the line it followed, and a set a little before the simulator's stamp
// (the stamp comes after its write) still belongs to that line.
TEST(BenchSetJudge, ChoosesTheLineTheSetFollowed) {
    const ClockSet wrongSecond{kLines[1].monoNs + kMs, kLines[2].second * kSec + kMs};
    EXPECT_EQ(LineBeforeSet(kLines, wrongSecond), std::optional<std::size_t>(1));
    EXPECT_EQ(JudgeSet(kLines[1], wrongSecond).errorNs, kSec - kLate);

    const ClockSet beforeStamp{kLines[2].monoNs - 20'000, SimAt(kLines[2].monoNs - 20'000)};
    EXPECT_EQ(LineBeforeSet(kLines, beforeStamp), std::optional<std::size_t>(2));
    EXPECT_EQ(JudgeSet(kLines[2], beforeStamp).errorNs, 0);

    const ClockSet beforeAny{kLines[0].monoNs - 2 * kMs, 0};
    EXPECT_FALSE(LineBeforeSet(kLines, beforeAny).has_value());
}

// The read of the line's end is the first read that returned a CR after the line before: not
// the previous line's read, nor a later one, nor the next line's; and the clock's step is the
// first one from that read on.
TEST(BenchSetJudge, FindsTheReadThatBroughtTheLinesEnd) {
    const LineEnd& line = kLines[1];
    const std::vector<ShimEvent> reads = {
        {kLines[0].monoNs + 80'000, 7},                 // the line before
        {line.monoNs + 900'000, 7},                     // 0.9 ms after the write
        {line.monoNs + 2 * kMs, 7},                     // the LF, or a later chunk
        {line.monoNs + 1'100 * kMs, 7},                 // the next line
        {line.monoNs - 50 * kMs, 7, ShimEvent::kStep},  // a step before the read
        {line.monoNs + 1'500'000, 7, ShimEvent::kStep}, // the set's step
        {line.monoNs + 40 * kMs, 7, ShimEvent::kStep},  // a later one
    };
    const std::optional<ShimEvent> read = ReadOfLineEnd(reads, line);
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->monoNs - line.monoNs, 900'000);
    ASSERT_TRUE(StepAfterRead(reads, *read).has_value());
    EXPECT_EQ(*StepAfterRead(reads, *read) - line.monoNs, 1'500'000);
    EXPECT_FALSE(StepAfterRead({{line.monoNs, 7, ShimEvent::kStep}}, *read).has_value());

    // A read just before the simulator's stamp is the line's own.
    const std::vector<ShimEvent> early = {{line.monoNs - 5'000, 9}};
    ASSERT_TRUE(ReadOfLineEnd(early, line).has_value());
    EXPECT_EQ(ReadOfLineEnd(early, line)->tid, 9);

    const std::vector<ShimEvent> none = {{kLines[0].monoNs, 7}, {kLines[2].monoNs, 7}};
    EXPECT_FALSE(ReadOfLineEnd(none, line).has_value());
}

// The reader's wake is its last poll() before that read that found the port readable; a wake of
// another thread does not count, and a wake long before the line's end (the line came in pieces
// and its end after that wake) gives way to the read's own return.
TEST(BenchSetJudge, FindsTheReadersWakeForTheLinesEnd) {
    const LineEnd& line = kLines[1];
    const ShimEvent read{line.monoNs + 400'000, 7, ShimEvent::kLineEndRead};
    struct Case {
        const char* what;
        std::vector<ShimEvent> events;
        std::int64_t wake; // after the simulator's stamp
    };
    const Case cases[] = {
        {"woke 0.35 ms after the write",
         {{line.monoNs + 350'000, 7, ShimEvent::kWake}, read},
         350'000},
        {"the latest wake before the read",
         {{line.monoNs - 300 * kMs, 7, ShimEvent::kWake},
          {line.monoNs + 120'000, 7, ShimEvent::kWake},
          read,
          {line.monoNs + 500'000, 7, ShimEvent::kWake}},
         120'000},
        {"a little before the stamp", {{line.monoNs - 30'000, 7, ShimEvent::kWake}, read}, -30'000},
        {"another thread's wake", {{line.monoNs + 100'000, 8, ShimEvent::kWake}, read}, 400'000},
        {"the line's end came after the wake",
         {{line.monoNs - 90 * kMs, 7, ShimEvent::kWake}, read},
         400'000},
        {"no wake seen", {read}, 400'000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(WakeOfRead(c.events, read, line) - line.monoNs, c.wake);
    }
    // Wakes and steps are never taken for the read of the line's end.
    const std::vector<ShimEvent> others = {{line.monoNs + 100'000, 7, ShimEvent::kWake},
                                           {line.monoNs + 200'000, 7, ShimEvent::kStep}};
    EXPECT_FALSE(ReadOfLineEnd(others, line).has_value());
}

} // namespace
