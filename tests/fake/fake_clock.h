// The fake platform's clock: a local time that only the test moves, a fixed offset to UTC,
// a monotonic clock that moves with it, every SetLocalTime, privilege and battery-clock call
// recorded with its arguments, and scripted failures. Thread-safe; Reset() between tests (a
// fixture's SetUp).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "clock/time_record.h"
#include "platform/clock.h"

namespace FakeClock {

enum class CallKind {
    SetLocalTime,
    OpenProcessToken,
    LookupPrivilegeValue,
    AdjustTokenPrivileges,
    CloseTokenHandle,
    ReadRtcDate,
    ReadRtcTime,
};

// One recorded call. Only the fields of its kind are meaningful.
struct Call {
    CallKind kind = CallKind::SetLocalTime;
    BOOL result = 0;
    DWORD lastError = 0;      // the last error the call left
    TimeRecord time{};        // SetLocalTime: the record asked for
    DWORD access = 0;         // OpenProcessToken: the access asked for
    std::string name;         // LookupPrivilegeValue: the privilege name
    TOKEN_HANDLE token{};     // AdjustTokenPrivileges, CloseTokenHandle, OpenProcessToken
    BOOL disableAll = 0;      // AdjustTokenPrivileges
    DWORD privilegeCount = 0; // AdjustTokenPrivileges: newState's count
    LUID luid{};              // AdjustTokenPrivileges: the first privilege's LUID
    DWORD attributes = 0;     // AdjustTokenPrivileges: the first privilege's attributes

    // SetLocalTime: what SetBatteryClockInUse had last said when the set was asked for
    bool batteryClockInUse = false;
    // SetLocalTime: the monotonic instant the set was made as of (the call itself for a plain
    // SetLocalTime), and the time from it to the call
    std::int64_t asOfNs = 0;
    std::int64_t elapsedNs = 0;
};

// Back to the start: local time 2000-01-01 12:00:00.000 (a Saturday), UTC = local time, no
// failures scripted, no RTC readings scripted, privilege not enabled, battery clock not in
// use, no calls recorded, last error 0.
void Reset();

// Make `local` the local time now (not recorded as a set; wDayOfWeek is computed).
void Set(const TimeRecord& local);
// Time passes: the local time and the monotonic clock move on by ms milliseconds (negative
// moves the local time back and the monotonic clock with it; tests do that only to undo).
void Advance(std::int64_t ms);
// The fake monotonic clock (GetMonotonicNanoseconds) now: it starts at the same value at every
// Reset and moves only with Advance; setting the clock leaves it alone.
std::int64_t Monotonic();
// The local time now in nanoseconds since 1970-01-01 00:00 local: a set as of an earlier
// instant leaves the clock between milliseconds.
std::int64_t LocalNanoseconds();
// The local time now, without recording anything.
TimeRecord Now();
// Local time minus UTC in seconds (default 0); GetSystemTime returns local time minus it.
void SetUtcOffset(std::int32_t seconds);

// A record from its fields (day of week 0; the fake fills it where the platform would).
TimeRecord Time(int year, int month, int day, int hour, int minute, int second, int ms = 0);
// The milliseconds from 1970-01-01 00:00:00.000 to a record's time, and the record of such a
// count (its day of week filled in): how the fake keeps its clock.
std::int64_t MillisecondsOf(const TimeRecord& time);
TimeRecord RecordAt(std::int64_t milliseconds);

// Every SetLocalTime call in order, failed ones included (Calls() tells which failed).
std::vector<TimeRecord> Sets();
// Every recorded call in order.
std::vector<Call> Calls();
// The recorded calls of one kind.
std::vector<Call> CallsOf(CallKind kind);
// Number of GetLocalTime / GetSystemTime calls so far (not recorded one by one).
int LocalTimeReads();
int SystemTimeReads();

// Scripted failures; each stays in force until changed or Reset().
// SetLocalTime returns 0 with this last error (0: succeeds normally).
void FailSetLocalTime(DWORD error = ERROR_PRIVILEGE_NOT_HELD);
// OpenProcessToken returns 0 with this last error (0: succeeds).
void FailOpenProcessToken(DWORD error = ERROR_ACCESS_DENIED);
// AdjustTokenPrivileges returns `result` and leaves `error` as the last error. (1, 1300) is a
// partial grant: the call "succeeds" but the privilege was not enabled. (1, 0) is normal.
void ScriptAdjustTokenPrivileges(BOOL result, DWORD error);
// The battery clock reads fail (return 0, output untouched).
void FailRtc(bool dateFails, bool timeFails);

// Scripted battery-clock readings, consumed one per read in order; once a queue is empty the
// reads return the fake local time in BCD, whole seconds.
void ScriptRtcDate(const RtcDate& date);
void ScriptRtcTime(const RtcTime& time);

// What SetBatteryClockInUse last said (false after Reset()).
bool BatteryClockInUse();
// Whether the fake token holds the clock privilege enabled (the last successful adjustment).
bool PrivilegeEnabled();
// Tokens opened and not closed.
int OpenTokens();

} // namespace FakeClock
