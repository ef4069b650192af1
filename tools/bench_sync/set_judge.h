// set_judge.h: how bench_sync judges one set of the clock, kept apart from the run so the test
// can feed it sets that are wrong in known ways. Pure arithmetic on the simulator's stamps of
// the time-code lines' ends, the virtual clock's record of the set and the instants at which
// reads returned a line's end; no I/O.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <vector>

namespace benchsync {

// One time-code line as the simulator recorded it once its CR (the byte that ends the line)
// was written.
struct LineEnd {
    std::int64_t monoNs = 0; // CLOCK_MONOTONIC just after the CR was written
    std::int64_t simNs = 0;  // the simulator's clock at that instant (Unix ns)
    std::int64_t second = 0; // the second the line shows (Unix s)
};

// The virtual clock's record of a set.
struct ClockSet {
    std::int64_t monoNs = 0;    // CLOCK_MONOTONIC when the clock was set
    std::int64_t virtualNs = 0; // the time the clock was set to (Unix ns)
};

// The simulator stamps a line after its write returns, so the program may set the clock a
// little before the stamp of the line that brought the set.
constexpr std::int64_t kStampSlackNs = 1'000'000;

// The line the set followed: the latest line that ended before the set, chosen by the instants
// alone and never by the time set, so a set that is off by whole seconds shows as that error.
inline std::optional<std::size_t> LineBeforeSet(const std::vector<LineEnd>& lines,
                                                const ClockSet& set) {
    std::optional<std::size_t> found;
    for (std::size_t i = 0; i < lines.size(); ++i)
        if (lines[i].monoNs <= set.monoNs + kStampSlackNs &&
            (!found || lines[i].monoNs > lines[*found].monoNs))
            found = i;
    return found;
}

struct SetJudgement {
    std::int64_t errorNs = 0; // set clock - simulator clock, both at the instant of the set
    std::int64_t delayNs = 0; // the line's end written -> the clock set
};

// The simulator's clock at the set is its stamp of the line's end moved on by the monotonic
// time from that stamp to the set; the error is what the clock was set to against it.
inline SetJudgement JudgeSet(const LineEnd& line, const ClockSet& set) {
    SetJudgement j;
    j.delayNs = set.monoNs - line.monoNs;
    j.errorNs = set.virtualNs - (line.simNs + j.delayNs);
    return j;
}

// What the read shim saw: reads that returned a line's end ('\r') from the port, returns of
// poll() that found it readable, and the instants the clock helper applied a step.
struct ShimEvent {
    enum Kind { kLineEndRead, kWake, kStep };
    std::int64_t monoNs = 0;  // CLOCK_MONOTONIC just after read() or poll() returned
    long tid = 0;             // the thread that read or waited
    Kind kind = kLineEndRead; // which
};

// The read that brought the line's end: the first read returning a CR from 300 ms before the
// simulator's stamp (a read can return before the writer stamps; the line before ended a
// second earlier) to a second after it (the next line's end). Not bounded by the set: a set
// made as of the line's arrival is recorded at an instant before the read returned. None when
// the reads were not seen.
constexpr std::int64_t kReadWindowNs = 300'000'000;
inline std::optional<ShimEvent> ReadOfLineEnd(const std::vector<ShimEvent>& reads,
                                              const LineEnd& line) {
    std::optional<ShimEvent> first;
    for (const ShimEvent& r : reads)
        if (r.kind == ShimEvent::kLineEndRead && r.monoNs >= line.monoNs - kReadWindowNs &&
            r.monoNs < line.monoNs + 1'000'000'000 && (!first || r.monoNs < first->monoNs))
            first = r;
    return first;
}

// The reader's wake for the read that brought the line's end: the latest return of a poll() on
// that thread that found the port readable, at or before the read. When that came more than
// kStampSlackNs before the simulator's stamp, the line's end came in after the wake (a line
// written in several pieces) and the read's own return is its wake.
inline std::int64_t WakeOfRead(const std::vector<ShimEvent>& events, const ShimEvent& read,
                               const LineEnd& line) {
    std::optional<std::int64_t> poll;
    for (const ShimEvent& e : events)
        if (e.kind == ShimEvent::kWake && e.tid == read.tid && e.monoNs <= read.monoNs &&
            (!poll || e.monoNs > *poll))
            poll = e.monoNs;
    return poll && *poll >= line.monoNs - kStampSlackNs ? *poll : read.monoNs;
}

// The instant the set took effect: the first step applied from the read of the line's end on.
// The virtual clock records the instant a set was made as of, which may be the line's arrival;
// this is when the clock really moved. None when no step was seen (the clock stepped in-process).
inline std::optional<std::int64_t> StepAfterRead(const std::vector<ShimEvent>& events,
                                                 const ShimEvent& read) {
    std::optional<std::int64_t> step;
    for (const ShimEvent& e : events)
        if (e.kind == ShimEvent::kStep && e.monoNs >= read.monoNs && (!step || e.monoNs < *step))
            step = e.monoNs;
    return step;
}

} // namespace benchsync
