// The error tendency model: the learned rate at which the clock drifts, measured between
// synchronizations more than 24 hours apart, the correction it predicts for now, and the
// record of the corrections applied since the last synchronization.
#pragma once

#include <atomic>
#include <cstdint>

#include "clock/time_record.h"

// Lives in the history record (DEVO.HIS) between runs; all 0 when nothing is known. The
// reader thread (synchronization), the timer thread (correction) and the window thread
// (schedule, history) all touch it, so every field is atomic.
struct TendencyState {
    // date number of the last synchronization; 0 = none yet
    std::atomic<std::int32_t> referenceDate{0};
    // its time of day in hour units
    std::atomic<std::int32_t> referenceTime{0};
    // centiseconds of correction applied since then
    std::atomic<std::int32_t> appliedSinceReference{0};
    // hour units per centisecond of drift; > 0 the clock runs slow, < 0 fast, 0 = none known
    // (nothing is corrected)
    std::atomic<std::int32_t> tendency{0};
    // RTC mode: the battery clock's sub-second phase in centiseconds left by the last clock
    // change; 0 otherwise
    std::atomic<std::int32_t> clockPhase{0};
};

extern TendencyState Tendency;

// Hour units from the reference to time; 0 when there is no reference.
std::int32_t ElapsedSinceReference(const TimeRecord& time);

// Centiseconds the tendency predicts for now that have not been applied yet (reads the local
// time into Engine.NowSample); 0 with no tendency or no elapsed time.
std::int32_t PendingCorrection();

// 1 when an automatic synchronization is due after days days (0: whenever), else 0; always 0
// with dontSynchronize.
int SynchronizationDue(std::int32_t days);

// After the clock was set to newTime at a synchronization: oldTime is the local time sampled
// at the on-time line just before, ticks the timer ticks since that local second began,
// ticksPerSecond the ticks of one time-code line. Learns the tendency when the reference is
// more than 24 hours old, moves the reference, and returns the residual offset in centiseconds.
std::int32_t UpdateTendency(const TimeRecord& newTime, const TimeRecord& oldTime,
                            std::int32_t ticks, std::int32_t ticksPerSecond);

// After SetClockByOffset(applied) set the clock at actualPhase centiseconds into the second:
// counts what the clock really moved as applied (the whole seconds `applied` rounded to, less
// the phase). 1 when recorded, 0 when nothing is pending any more.
int RecordCorrection(std::int32_t actualPhase, std::int32_t applied);
