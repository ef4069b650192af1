// The clock sources of the real platform layer and the choice between them.
//
// QUORVANE_CLOCK, read once at start-up (by the first clock call at the latest):
//   system                     the machine's clock (the default when the variable is unset);
//                              only the program links it (platform/system_clock)
//   virtual[:key=value,...]    real elapsed time (CLOCK_MONOTONIC) plus an offset, with an
//                              optional drift; setting the time moves the offset only
//     offset=<n>ms | <n>s      starting offset from the machine's clock (default 0)
//     drift=<n>ppm             the virtual clock gains n parts per million (negative: loses)
//     start=YYYY-MM-DDTHH:MM:SS  start at this local time instead (with offset added)
//     privilege=held|none        whether the right to set the clock can be taken (default held)
//     rtc=<absolute file>        the virtual clock's battery clock is kept in this file (see
//                                VirtualSetBatteryClock), so another process (ZIZODI G) can
//                                write it; without it the battery clock reads the virtual time
// QUORVANE_CLOCK_TRACE=<file>: the virtual clock appends "<monotonic ns> <virtual ns>" to the
// file at every set (the instant the set took effect as of and the time it gave the clock then).
// A build without the system source refuses "system" and an unset variable: the process
// stops with a message and never falls back to another clock.
#pragma once

#include <ctime>

#include <cstdint>
#include <string>

#include "clock/time_record.h"
#include "platform/clock.h"
#include "platform/types.h"

// One clock source: what the clock calls of platform/clock.h do on it. Every function sets
// the thread's last error.
struct ClockSource {
    const char* name;
    void (*getLocalTime)(TimeRecord* time);
    void (*getSystemTime)(TimeRecord* time);
    // Set as of the monotonic instant asOfNs (checked by the caller: not after the call).
    BOOL (*setLocalTime)(const TimeRecord* time, std::int64_t asOfNs);
    // Raise (enable nonzero) or drop the right to set the clock. Nonzero when the request
    // could be made; ERROR_NOT_ALL_ASSIGNED left as last error when the right is not held.
    BOOL (*adjustPrivilege)(BOOL enable);
    // The battery clock as local time in whole seconds (milliseconds 0). 0 on failure.
    BOOL (*readRtc)(TimeRecord* time);
    // The clock's reading and the machine's clock's at one instant: now (asOfNs null) or as
    // they read at the monotonic instant *asOfNs.
    void (*readInstant)(ClockInstant* instant, const std::int64_t* asOfNs);
};

// What QUORVANE_CLOCK asked for.
struct ClockChoice {
    bool system = false;       // the machine's clock
    std::int64_t offsetMs = 0; // virtual: offset added to the machine's time
    std::int32_t driftPpm = 0; // virtual: gain in parts per million
    bool hasStart = false;     // virtual: start at `start` (local) instead of now
    TimeRecord start{};
    bool noPrivilege = false; // virtual: the right to set the clock is never granted
    std::string rtcFile;      // virtual: the file that keeps the battery clock, "" none
};

// Read a QUORVANE_CLOCK value (null or empty: the system clock). False with a message in
// error when the text is malformed.
bool ParseClockChoice(const char* text, ClockChoice* choice, std::string* error);

// The system library hands its source over with this (before the first clock call).
void RegisterSystemClockSource(const ClockSource* source);

// The source that serves a QUORVANE_CLOCK value in this build, configured; null with a
// message when the value is malformed or asks for a source this build does not have. There
// is one virtual clock: asking for "virtual..." starts it afresh with the options given.
const ClockSource* ClockSourceFor(const char* text, std::string* error);

// Choose the clock source from QUORVANE_CLOCK, once; later calls return the same source.
// A choice this build cannot serve prints the reason to stderr and ends the process (exit 2).
const ClockSource& StartClock();

// The virtual source, configured by a choice (also used by ClockSourceFor).
const ClockSource* VirtualClockSource(const ClockChoice& choice);
// The last set of the virtual clock: the CLOCK_MONOTONIC instant it took effect as of (the
// call's own instant for SetLocalTime, the given one for SetLocalTimeAsOf) and the virtual time
// (nanoseconds since the epoch) it gave the clock then. False when the clock
// has not been set since it was started. For tools that measure how well a set landed.
bool VirtualClockLastSet(std::int64_t* monotonicNs, std::int64_t* virtualNs);
// The QUORVANE_CLOCK value that gives a process started now this very virtual clock: its
// present distance from the machine's clock (in milliseconds), its drift and its other
// options ("virtual:offset=<n>ms,drift=<n>ppm[,privilege=none][,rtc=<file>]"). A program the
// virtual clock's user starts (ZIZODI) thereby reads the clock as it is after every set.
std::string VirtualClockDescription();
// The sealed memory file whose first 8 bytes are the virtual clock's offset, for the clock
// helper; -1 when the offset could not be put in one (then no helper can step it).
int VirtualClockOffsetFd();
// Whether the virtual clock grants the right to set it (not privilege=none).
bool VirtualClockHoldsRight();
// Starts the program's clock helper `helperPath` for the clock in use: the machine's, or the
// virtual clock's offset file. False with a sentence in *error (no helper then: every set of the
// machine's clock is refused, the virtual clock is stepped in this process).
bool StartClockHelperForClock(const std::string& helperPath, std::string* error);

// Sets the virtual clock's battery clock to the instant `secondsSinceEpoch` (a whole second),
// as of now. It lives in the file named by rtc=: one line, the battery clock's distance from
// the machine's clock (CLOCK_REALTIME) in nanoseconds, which every later reading of the
// battery clock (readRtc, in any process naming the file) adds to the machine's time. The
// file is replaced whole. False with a sentence in `error` when there is no such file, the
// right to set the clock is not held (privilege=none) or the file cannot be written.
bool VirtualSetBatteryClock(std::int64_t secondsSinceEpoch, std::string* error);

// Shared by the sources: the local time and UTC of a CLOCK_REALTIME-like instant, and the
// instant of a local time.
void LocalTimeOf(std::int64_t secondsSinceEpoch, std::int32_t nanoseconds, TimeRecord* time);
void UtcTimeOf(std::int64_t secondsSinceEpoch, std::int32_t nanoseconds, TimeRecord* time);
// The instant (seconds since the epoch) that the local time names. False for a record with an
// impossible field or a local time that does not exist (skipped when the clocks go forward).
// A local time inside the hour repeated when the clocks go back names two instants: the one
// nearest `nearSeconds` is taken (the clock's own time now, so a set inside that hour moves
// the clock as little as it can and never lands an hour off).
bool LocalInstant(const TimeRecord& time, std::int64_t nearSeconds,
                  std::int64_t* secondsSinceEpoch);
// The calendar fields of a record as a struct tm (tm_isdst -1, the rest zero).
std::tm TmOf(const TimeRecord& time);
// The calendar fields of `tm` as RTC_SET_TIME takes them (tm_isdst 0: the battery clock keeps
// no daylight saving time).
struct rtc_time RtcTimeOf(const std::tm& tm); // <linux/rtc.h>
// CLOCK_MONOTONIC in nanoseconds.
std::int64_t MonotonicNow();
// CLOCK_REALTIME read between two readings of CLOCK_MONOTONIC: both in nanoseconds, the
// monotonic one the middle of its two, so the pair is one instant within a microsecond.
void PairedRealtime(std::int64_t* realtimeNs, std::int64_t* monotonicNs);

// ---- The battery clock beside the system clock ---------------------------------------------

// What the clock code last said through SetBatteryClockInUse (false until it says anything).
bool BatteryClockInUse();
// Whether the contents of /etc/adjtime say that the battery clock keeps local time: its third
// line begins with "LOCAL". Anything else (no third line, "UTC", an empty file) is UTC, as
// hwclock assumes.
bool AdjtimeSaysLocal(const char* contents);
// What a set of the system clock to the instant `secondsSinceEpoch` writes to the battery
// clock: nothing (false) unless the battery clock is the clock in use; then that whole second
// in the battery clock's own reckoning, local time or UTC.
bool BatteryClockFieldsForSet(bool inUse, bool keepsLocalTime, std::int64_t secondsSinceEpoch,
                              TimeRecord* fields);
