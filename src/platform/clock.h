// Platform layer: the clock. Local and UTC time, setting the local time, the right to set it
// (a process token with one privilege, as the clock code was designed around), the battery
// clock read as the PC BIOS time service returns it (packed BCD), and the thread's last error.
//
// The real layer serves these calls from the clock source chosen once at start-up by
// QUORVANE_CLOCK (platform/posix/clock_source.h): the machine's clock ("system", only in the
// program) or a virtual clock ("virtual"). The fake platform of the tests serves them from a
// clock the test moves (tests/fake/fake_clock.h).
#pragma once

#include <cstdint>

#include "clock/time_record.h"
#include "platform/types.h"

// ---- Last error ----------------------------------------------------------------------------

inline constexpr DWORD ERROR_SUCCESS = 0;
inline constexpr DWORD ERROR_ACCESS_DENIED = 5;
inline constexpr DWORD ERROR_INVALID_HANDLE = 6;
inline constexpr DWORD ERROR_INVALID_DATA = 13; // a battery clock whose record cannot be read
inline constexpr DWORD ERROR_INVALID_PARAMETER = 87;
inline constexpr DWORD ERROR_NOT_ALL_ASSIGNED = 1300;  // a privilege the process may not hold
inline constexpr DWORD ERROR_NO_SUCH_PRIVILEGE = 1313; // a privilege name nobody knows
inline constexpr DWORD ERROR_PRIVILEGE_NOT_HELD = 1314;
inline constexpr DWORD ERROR_TIMEOUT = 1460; // the clock's keeper did not answer in time

// The last error of the calling thread, set by every call of this header that can fail
// (ERROR_SUCCESS when it succeeded).
DWORD GetLastError();
void SetLastError(DWORD error);

// ---- Local and UTC time --------------------------------------------------------------------

// Fill the record with the local time / UTC, milliseconds included, day of week filled.
void GetLocalTime(TimeRecord* time);
void GetSystemTime(TimeRecord* time);

// Set the clock to the given local time. Every field is checked (year 1970-2099, month 1-12,
// a day that the month has, hour 0-23, minute 0-59, second 0-59, milliseconds 0-999, a local
// time that exists); an impossible one fails with ERROR_INVALID_PARAMETER and nothing moves.
// wDayOfWeek is ignored. Without the right to set the clock: 0, ERROR_PRIVILEGE_NOT_HELD.
// The set takes effect as of the call: the clock shows the given time at the instant of the
// call, whatever the conversion inside takes.
BOOL SetLocalTime(const TimeRecord* time);

// The machine's monotonic clock (CLOCK_MONOTONIC) in nanoseconds: it never jumps when the
// clock is set, so an instant taken on it (the arrival of a line) can be told against a later
// reading. The fake platform keeps its own, moved by its tests.
std::int64_t GetMonotonicNanoseconds();

// The longest a set may reach back: an instant older than this no longer stands for the time
// it was taken with.
inline constexpr std::int64_t kMaxSetAgeNs = 10'000'000'000;

// Set the clock so that it showed the given local time at the monotonic instant `asOfNs`: it
// gets the time plus what has passed since that instant, measured at the set to the
// nanosecond on one paired reading of the clock in use and the monotonic clock, so the delay
// between the instant and the call never enters the result. Checked as SetLocalTime checks;
// an instant after the call, or more than kMaxSetAgeNs before it, fails with
// ERROR_INVALID_PARAMETER and nothing moves. SetLocalTime(t) is SetLocalTimeAsOf(t, now).
BOOL SetLocalTimeAsOf(const TimeRecord* time, std::int64_t asOfNs);

// One instant read on two clocks: the clock in use (the program's, as GetLocalTime reads it)
// to the nanosecond, and the machine's own clock (what an NTP daemon disciplines), as seconds
// and nanoseconds since the epoch. On the machine's clock both are the same reading.
struct ClockInstant {
    TimeRecord local{};              // the clock in use, local time (wMilliseconds filled)
    std::int32_t nanoseconds = 0;    // within local's second, 0-999999999
    std::int64_t machineSeconds = 0; // the machine's clock at the same instant
    std::int32_t machineNanoseconds = 0;
    std::int64_t monotonicNs = 0; // the monotonic clock (GetMonotonicNanoseconds) at that instant
};
void GetClockInstant(ClockInstant* instant);
// The two clocks as they read at the monotonic instant `asOfNs` (in the past): each read now,
// less the time that has passed since. monotonicNs is asOfNs.
void GetClockInstantAsOf(ClockInstant* instant, std::int64_t asOfNs);

// ---- The right to set the clock ------------------------------------------------------------

struct ProcessObject; // the calling process; only the platform knows it
using PROCESS_HANDLE = ProcessObject*;
struct TokenObject; // a process's access token
using TOKEN_HANDLE = TokenObject*;

struct LUID { // a locally unique privilege identifier
    DWORD LowPart;
    LONG HighPart;
};

struct LUID_AND_ATTRIBUTES {
    LUID Luid;
    DWORD Attributes; // SE_PRIVILEGE_ENABLED or 0
};

struct TOKEN_PRIVILEGES { // the clock code adjusts one privilege at a time
    DWORD PrivilegeCount;
    LUID_AND_ATTRIBUTES Privileges[1];
};

inline constexpr DWORD TOKEN_QUERY = 0x0008;
inline constexpr DWORD TOKEN_ADJUST_PRIVILEGES = 0x0020;
inline constexpr DWORD SE_PRIVILEGE_ENABLED = 0x00000002;
inline constexpr const char* SE_SYSTEMTIME_NAME = "SeSystemtimePrivilege";

PROCESS_HANDLE GetCurrentProcess();

// Open the token of the process with the given access. 0 on failure (last error set).
BOOL OpenProcessToken(PROCESS_HANDLE process, DWORD desiredAccess, TOKEN_HANDLE* token);

// The identifier of a privilege by name, on the local system when systemName is null.
// 0 and ERROR_NO_SUCH_PRIVILEGE for a name this platform does not know.
BOOL LookupPrivilegeValueA(const char* systemName, const char* name, LUID* luid);

// Enable or disable the privileges listed in newState (all of them when disableAll is set).
// No previous state is handed back. As on the platform the program was designed for, a call
// that could not grant everything still returns nonzero and leaves ERROR_NOT_ALL_ASSIGNED as
// the last error; the last error is ERROR_SUCCESS only when everything asked for was done.
BOOL AdjustTokenPrivileges(TOKEN_HANDLE token, BOOL disableAll, const TOKEN_PRIVILEGES* newState);

// Give a token handle back. Nonzero on success.
BOOL CloseTokenHandle(TOKEN_HANDLE token);

// ---- The battery clock ---------------------------------------------------------------------

// What the BIOS time service returns, in packed BCD: "read date" gives century and year as one
// word (century in the high byte), month and day; "read time" gives hours, minutes, seconds.
struct RtcDate {
    WORD centuryYear; // e.g. 0x1999
    BYTE month;       // e.g. 0x12
    BYTE day;         // e.g. 0x31
};

struct RtcTime {
    BYTE hours;   // 0x00-0x23
    BYTE minutes; // 0x00-0x59
    BYTE seconds; // 0x00-0x59
};

// Read the battery clock's date / time, as local time in whole seconds. On failure the
// result is 0 and the record is left as it was.
BOOL ReadRtcDate(RtcDate* date);
BOOL ReadRtcTime(RtcTime* time);

// Whether the battery clock is the clock in use (the clock code samples it instead of the
// system clock). The clock code says so before every set. While it is in use, setting the
// local time writes the battery clock too, so that what is sampled follows the set; otherwise
// a set moves only the system clock and leaves the battery clock to the system's own keeping.
void SetBatteryClockInUse(BOOL inUse);
