// Clock access: the right to set the clock, setting it to a record or by an offset in
// centiseconds (the date never changes), the moment within a second at which such a set must
// happen, and the local time's offset from UTC. This is the only place that sets the clock.
#pragma once

#include <cstdint>

#include "clock/time_record.h"
#include "platform/clock.h"

// The privilege held for the whole run. The attributes word is also the state:
// SE_PRIVILEGE_ENABLED while this program holds the privilege enabled, 0 otherwise.
struct ClockPrivilegeState {
    TOKEN_HANDLE token;          // the process token of the last enabling, null before the first
    TOKEN_PRIVILEGES privileges; // count 1, the LUID of "SeSystemtimePrivilege", attributes
};

extern ClockPrivilegeState ClockPrivilege;

// 1 when the privilege is enabled, 0 on failure (a partial grant is a failure).
int EnableClockPrivilege();

// 1 when the privilege was given back; 0 on failure or when it was not held enabled (the
// token is then not touched).
int DisableClockPrivilege();

// 1 when SetLocalTime of the record succeeded, else 0. Both setters first tell the platform
// whether the battery clock is the clock in use (RTC mode), which decides whether the set
// writes it too.
int SetClock(const TimeRecord& record);
// The same, as of the monotonic instant asOfNs: the clock showed `record` then
// (SetLocalTimeAsOf of platform/clock.h).
int SetClock(const TimeRecord& record, std::int64_t asOfNs);

// Move Engine.ClockSample, sampled by the caller just before, by offset centiseconds (positive
// advances) and set the clock to it: 1 when the clock was set, 0 when nothing was set (a zero
// offset, or a time of day past midnight either way: the date is never carried). A non-zero
// offset leaves the new time in History.LogLine.
int SetClockByOffset(std::int32_t offset);
// The same, as of the monotonic instant asOfNs: the instant the set was aimed at.
int SetClockByOffset(std::int32_t offset, std::int64_t asOfNs);

// The centisecond within the clock's second, 0-99, at which SetClockByOffset(amount) applies
// amount exactly; -1 when the amount is a day or more either way, -2 when it is zero.
int CorrectionPhase(std::int32_t amount);

// Local time minus UTC in seconds, rounded to whole minutes (a remainder of more than 30 s
// rounds up, 30 s or less down; negative offsets are truncated toward zero).
std::int32_t UtcOffset();
