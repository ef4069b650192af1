// The connected tick's recent readings: after every tick, the monotonic instant of its sample
// with the counts the code phase measures by. A line handled some time after it arrived (the
// reader woke late, or was held) thereby reads the tick count and the local second as they
// stood at its arrival instead of as they stand when it is handled.
#pragma once

#include <cstdint>

#include "clock/time_record.h"

// What the fast timer's counting showed after one connected tick.
struct TickReading {
    std::int64_t monotonicNs = 0;          // the instant the tick sampled the clock
    TimeRecord now{};                      // NowSample after the tick
    std::int32_t tickCount = 0;            // TickCount after the tick
    std::int32_t connectTicks = 0;         // ConnectTicks after the tick
    std::int32_t connectTicksAtSecond = 0; // ConnectTicksAtSecond after the tick
};

// Readings kept: at the 5 ms connected tick, about five seconds' worth (at the multimedia
// timer's 1 ms, about one second's).
inline constexpr std::int32_t kTickHistorySize = 1024;

// Records the reading of the tick that has just run (connected tick, timer threads).
void RecordTickReading(const TickReading& reading);

// Forgets every reading (a new code phase begins).
void ClearTickReadings();

// What the ring knows of the counting at an instant.
enum class TickLookup {
    NoTickSince, // no tick has run since: the counts still stand as they stood then
    Found,       // a later tick has run; the reading of the last tick at or before it is given
    Gone,        // ticks have run since, but the reading of that instant is no longer kept
};

// The counting as it stood at the monotonic instant `atNs`.
TickLookup TickReadingAt(std::int64_t atNs, TickReading* reading);
