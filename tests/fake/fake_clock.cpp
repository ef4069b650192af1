// The fake platform's clock: virtual local time in milliseconds that the test sets and
// advances, UTC at a fixed offset, calls recorded, failures scripted. No time zone database
// and no machine clock is involved, so every result is the same on every machine.
#include "fake_clock.h"

#include <deque>
#include <mutex>

#include "platform/common/time_fields.h"

// The address of its one instance, currentProcess, is the process handle. OpenProcessToken accepts
// no other.
struct ProcessObject {};
// Made by a successful OpenProcessToken with the access asked for, and freed by CloseTokenHandle.
// openTokens counts the ones still open.
struct TokenObject {
    DWORD access;
};

namespace {

constexpr std::int64_t kMsPerDay = 86'400'000;
// Where the fake monotonic clock starts: well past zero, so that any instant a test names
// before it is still an instant of this clock.
constexpr std::int64_t kMonotonicStartNs = 1'000'000'000'000;

// All the fake clock's state, behind one mutex that every call below takes. Local time is localMs
// plus subMsNs. The monotonic clock moves only with Advance, never with Set or SetLocalTime.
struct FakeClockState {
    std::mutex lock;
    std::int64_t localMs = 946728000000; // local time in ms since 1970-01-01 00:00 local
                                         // (2000-01-01 12:00:00 until a Reset or Set)
    std::int32_t subMsNs = 0; // nanoseconds of the local time past localMs (0-999999): only a
                              // set as of an earlier instant makes them
    std::int64_t monotonicNs = kMonotonicStartNs; // the fake monotonic clock
    // GetSystemTime and the machine seconds of an instant subtract this from local time.
    std::int32_t utcOffsetSeconds = 0;            // local minus UTC
    std::vector<FakeClock::Call> calls;
    int localReads = 0;
    int systemReads = 0;
    // While nonzero, every SetLocalTime fails with this error and leaves the clock alone.
    DWORD setLocalTimeError = 0;
    DWORD openTokenError = 0;
    BOOL adjustResult = kTrue;
    DWORD adjustError = ERROR_SUCCESS;
    bool rtcDateFails = false;
    bool rtcTimeFails = false;
    // Scripted RTC readings, used front first. Once a queue is empty, the read is made from
    // localMs instead.
    std::deque<RtcDate> rtcDates;
    std::deque<RtcTime> rtcTimes;
    bool privilegeEnabled = false;
    bool batteryClockInUse = false; // what SetBatteryClockInUse last said
    int openTokens = 0;
};

FakeClockState state;
ProcessObject currentProcess;
// Per thread, so each thread's calls see their own last error. Reset clears only the calling
// thread's value.
thread_local DWORD lastError = ERROR_SUCCESS;

// Day number times a day's milliseconds, plus the time of day; wDayOfWeek is ignored. For example,
// 1970-01-02 00:00:01.500 gives 86,400,000 + 1,000 + 500 = 86,401,500.
std::int64_t MsOf(const TimeRecord& t) {
    return DaysFromCivil(t.wYear, t.wMonth, t.wDay) * kMsPerDay + t.wHour * 3'600'000LL +
           t.wMinute * 60'000LL + t.wSecond * 1000LL + t.wMilliseconds;
}

TimeRecord RecordOf(std::int64_t ms) {
    std::int64_t days = ms / kMsPerDay;
    std::int64_t rest = ms % kMsPerDay;
    // Division truncates toward zero, so a negative ms leaves a negative remainder; borrowing a
    // day puts it back in range. For example, -1 ms goes from days 0, rest -1 to days -1, rest
    // 86,399,999, which is 1969-12-31 23:59:59.999.
    if (rest < 0) {
        rest += kMsPerDay;
        --days;
    }
    std::int64_t year = 0;
    unsigned month = 0, day = 0;
    CivilFromDays(days, &year, &month, &day);
    TimeRecord t{};
    t.wYear = static_cast<std::uint16_t>(year);
    t.wMonth = static_cast<std::uint16_t>(month);
    t.wDayOfWeek = static_cast<std::uint16_t>(DayOfWeekFromDays(days));
    t.wDay = static_cast<std::uint16_t>(day);
    t.wHour = static_cast<std::uint16_t>(rest / 3'600'000);
    t.wMinute = static_cast<std::uint16_t>(rest / 60'000 % 60);
    t.wSecond = static_cast<std::uint16_t>(rest / 1000 % 60);
    t.wMilliseconds = static_cast<std::uint16_t>(rest % 1000);
    return t;
}

// Tens digit in the high nibble, units in the low one; only the last two decimal digits are kept.
// For example, 59 gives 0x59.
BYTE Bcd(unsigned value) {
    return static_cast<BYTE>(((value / 10) % 10) << 4 | value % 10);
}

void Record(const FakeClock::Call& call) {
    state.calls.push_back(call);
}

FakeClock::Call NewCall(FakeClock::CallKind kind) {
    FakeClock::Call call;
    call.kind = kind;
    return call;
}

} // namespace

namespace FakeClock {

// Puts every field back to its start, so tests share nothing. The mutex itself is left as it is.
void Reset() {
    std::lock_guard<std::mutex> hold(state.lock);
    state.localMs = MsOf(Time(2000, 1, 1, 12, 0, 0));
    state.subMsNs = 0;
    state.monotonicNs = kMonotonicStartNs;
    state.utcOffsetSeconds = 0;
    state.calls.clear();
    state.localReads = 0;
    state.systemReads = 0;
    state.setLocalTimeError = 0;
    state.openTokenError = 0;
    state.adjustResult = kTrue;
    state.adjustError = ERROR_SUCCESS;
    state.rtcDateFails = false;
    state.rtcTimeFails = false;
    state.rtcDates.clear();
    state.rtcTimes.clear();
    state.privilegeEnabled = false;
    state.batteryClockInUse = false;
    state.openTokens = 0;
    lastError = ERROR_SUCCESS;
}

// Moves local time only. The monotonic clock keeps running, and the sub-millisecond part left by
// an earlier as-of set is dropped.
void Set(const TimeRecord& local) {
    std::lock_guard<std::mutex> hold(state.lock);
    state.localMs = MsOf(local);
    state.subMsNs = 0;
}

// Local and monotonic time move together, so intervals measured on either one agree.
void Advance(std::int64_t ms) {
    std::lock_guard<std::mutex> hold(state.lock);
    state.localMs += ms;
    state.monotonicNs += ms * 1'000'000;
}

std::int64_t Monotonic() {
    std::lock_guard<std::mutex> hold(state.lock);
    return state.monotonicNs;
}

std::int64_t LocalNanoseconds() {
    std::lock_guard<std::mutex> hold(state.lock);
    return state.localMs * 1'000'000 + state.subMsNs;
}

// Drops subMsNs and, unlike GetLocalTime, is not counted as a read.
TimeRecord Now() {
    std::lock_guard<std::mutex> hold(state.lock);
    return RecordOf(state.localMs);
}

void SetUtcOffset(std::int32_t seconds) {
    std::lock_guard<std::mutex> hold(state.lock);
    state.utcOffsetSeconds = seconds;
}

// wDayOfWeek is left 0, which MsOf ignores.
TimeRecord Time(int year, int month, int day, int hour, int minute, int second, int ms) {
    return TimeRecord{static_cast<std::uint16_t>(year),
                      static_cast<std::uint16_t>(month),
                      0,
                      static_cast<std::uint16_t>(day),
                      static_cast<std::uint16_t>(hour),
                      static_cast<std::uint16_t>(minute),
                      static_cast<std::uint16_t>(second),
                      static_cast<std::uint16_t>(ms)};
}

// The times of every SetLocalTime call in order, the failed ones included.
std::vector<TimeRecord> Sets() {
    std::lock_guard<std::mutex> hold(state.lock);
    std::vector<TimeRecord> sets;
    for (const Call& call : state.calls)
        if (call.kind == CallKind::SetLocalTime) sets.push_back(call.time);
    return sets;
}

std::vector<Call> Calls() {
    std::lock_guard<std::mutex> hold(state.lock);
    return state.calls;
}

std::vector<Call> CallsOf(CallKind kind) {
    std::lock_guard<std::mutex> hold(state.lock);
    std::vector<Call> calls;
    for (const Call& call : state.calls)
        if (call.kind == kind) calls.push_back(call);
    return calls;
}

int LocalTimeReads() {
    std::lock_guard<std::mutex> hold(state.lock);
    return state.localReads;
}

int SystemTimeReads() {
    std::lock_guard<std::mutex> hold(state.lock);
    return state.systemReads;
}

void FailSetLocalTime(DWORD error) {
    std::lock_guard<std::mutex> hold(state.lock);
    state.setLocalTimeError = error;
}

void FailOpenProcessToken(DWORD error) {
    std::lock_guard<std::mutex> hold(state.lock);
    state.openTokenError = error;
}

void ScriptAdjustTokenPrivileges(BOOL result, DWORD error) {
    std::lock_guard<std::mutex> hold(state.lock);
    state.adjustResult = result;
    state.adjustError = error;
}

void FailRtc(bool dateFails, bool timeFails) {
    std::lock_guard<std::mutex> hold(state.lock);
    state.rtcDateFails = dateFails;
    state.rtcTimeFails = timeFails;
}

void ScriptRtcDate(const RtcDate& date) {
    std::lock_guard<std::mutex> hold(state.lock);
    state.rtcDates.push_back(date);
}

void ScriptRtcTime(const RtcTime& time) {
    std::lock_guard<std::mutex> hold(state.lock);
    state.rtcTimes.push_back(time);
}

bool PrivilegeEnabled() {
    std::lock_guard<std::mutex> hold(state.lock);
    return state.privilegeEnabled;
}

bool BatteryClockInUse() {
    std::lock_guard<std::mutex> hold(state.lock);
    return state.batteryClockInUse;
}

int OpenTokens() {
    std::lock_guard<std::mutex> hold(state.lock);
    return state.openTokens;
}

std::int64_t MillisecondsOf(const TimeRecord& time) {
    return MsOf(time);
}

TimeRecord RecordAt(std::int64_t milliseconds) {
    return RecordOf(milliseconds);
}

} // namespace FakeClock

// ---- The calls of platform/clock.h ---------------------------------------------------------

using FakeClock::Call;
using FakeClock::CallKind;

DWORD GetLastError() {
    return lastError;
}
void SetLastError(DWORD error) {
    lastError = error;
}

// Counted as a local read. The sub-millisecond nanoseconds are dropped.
void GetLocalTime(TimeRecord* time) {
    std::lock_guard<std::mutex> hold(state.lock);
    ++state.localReads;
    *time = RecordOf(state.localMs);
    lastError = ERROR_SUCCESS;
}

namespace {

// The fake clock is the machine's clock: both sides of the instant are its reading, `backNs`
// before now.
void ReadInstantLocked(ClockInstant* instant, std::int64_t backNs) {
    ++state.localReads;
    const std::int64_t localNs = state.localMs * 1'000'000 + state.subMsNs - backNs;
    // Rounds toward minus infinity for an instant before the epoch. For example, localNs -1 gives
    // -((1 + 999,999) / 1,000,000) = -1 ms.
    const std::int64_t ms =
        localNs >= 0 ? localNs / 1'000'000 : -((-localNs + 999'999) / 1'000'000);
    instant->local = RecordOf(ms);
    // The position within the second, kept in 0-999,999,999 even when localNs is negative. For
    // example, -1 gives 999,999,999.
    const std::int64_t within = ((localNs % 1'000'000'000) + 1'000'000'000) % 1'000'000'000;
    instant->nanoseconds = static_cast<std::int32_t>(within);
    const std::int64_t utcNs = localNs - state.utcOffsetSeconds * 1'000'000'000LL;
    // Because the offset is whole seconds, utcNs minus within is an exact multiple of a second.
    // That is also why the machine nanoseconds equal the local ones.
    instant->machineSeconds = (utcNs - within) / 1'000'000'000;
    instant->machineNanoseconds = instant->nanoseconds;
    instant->monotonicNs = state.monotonicNs - backNs;
    lastError = ERROR_SUCCESS;
}

} // namespace

void GetClockInstant(ClockInstant* instant) {
    std::lock_guard<std::mutex> hold(state.lock);
    ReadInstantLocked(instant, 0);
}

void GetClockInstantAsOf(ClockInstant* instant, std::int64_t asOfNs) {
    std::lock_guard<std::mutex> hold(state.lock);
    // Converts the as-of instant into a distance back from now. An asOfNs later than now gives a
    // negative distance, so the reading lies ahead.
    ReadInstantLocked(instant, state.monotonicNs - asOfNs);
}

std::int64_t GetMonotonicNanoseconds() {
    std::lock_guard<std::mutex> hold(state.lock);
    return state.monotonicNs;
}

// UTC is local time minus the offset, at millisecond precision.
void GetSystemTime(TimeRecord* time) {
    std::lock_guard<std::mutex> hold(state.lock);
    ++state.systemReads;
    *time = RecordOf(state.localMs - state.utcOffsetSeconds * 1000LL);
    lastError = ERROR_SUCCESS;
}

void SetBatteryClockInUse(BOOL inUse) {
    std::lock_guard<std::mutex> hold(state.lock);
    state.batteryClockInUse = inUse != kFalse;
}

// As of now, so the elapsed time is 0.
BOOL SetLocalTime(const TimeRecord* time) {
    return SetLocalTimeAsOf(time, GetMonotonicNanoseconds());
}

BOOL SetLocalTimeAsOf(const TimeRecord* time, std::int64_t asOfNs) {
    std::lock_guard<std::mutex> hold(state.lock);
    Call call = NewCall(CallKind::SetLocalTime);
    call.time = *time;
    call.batteryClockInUse = state.batteryClockInUse;
    call.asOfNs = asOfNs;
    // How long ago, on the monotonic clock, the time given was meant. A successful set adds it to
    // that time. For example, 12:00:00.000 as of 2,500,000 ns ago sets localMs to 12:00:00.002 and
    // subMsNs to 500,000.
    call.elapsedNs = state.monotonicNs - asOfNs;
    // A scripted error is reported before any check of the fields.
    if (state.setLocalTimeError != 0) {
        lastError = state.setLocalTimeError;
    } else if (!ValidTimeFields(*time) || call.elapsedNs < 0 || call.elapsedNs > kMaxSetAgeNs) {
        lastError = ERROR_INVALID_PARAMETER;
    } else {
        const std::int64_t localNs = MsOf(*time) * 1'000'000 + call.elapsedNs;
        state.localMs = localNs / 1'000'000;
        state.subMsNs = static_cast<std::int32_t>(localNs % 1'000'000);
        lastError = ERROR_SUCCESS;
        call.result = kTrue;
    }
    call.lastError = lastError;
    Record(call);
    return call.result;
}

PROCESS_HANDLE GetCurrentProcess() {
    return &currentProcess;
}

BOOL OpenProcessToken(PROCESS_HANDLE process, DWORD desiredAccess, TOKEN_HANDLE* token) {
    std::lock_guard<std::mutex> hold(state.lock);
    Call call = NewCall(CallKind::OpenProcessToken);
    call.access = desiredAccess;
    // Only the address of currentProcess is a valid handle, and the token pointer must not be
    // null.
    if (process != &currentProcess || token == nullptr) {
        lastError = ERROR_INVALID_HANDLE;
    } else if (state.openTokenError != 0) {
        lastError = state.openTokenError;
    } else {
        *token = new TokenObject{desiredAccess};
        call.token = *token;
        // Incremented for each successful open and decremented in CloseTokenHandle, so a test can
        // see every opened token closed.
        ++state.openTokens;
        lastError = ERROR_SUCCESS;
        call.result = kTrue;
    }
    call.lastError = lastError;
    Record(call);
    return call.result;
}

BOOL LookupPrivilegeValueA(const char* systemName, const char* name, LUID* luid) {
    std::lock_guard<std::mutex> hold(state.lock);
    Call call = NewCall(CallKind::LookupPrivilegeValue);
    call.name = name != nullptr ? name : "";
    // Only the local machine (a null systemName) is accepted, and SE_SYSTEMTIME_NAME is the only
    // privilege name it knows. That name gets a fixed LUID.
    if (systemName != nullptr || name == nullptr || luid == nullptr) {
        lastError = ERROR_INVALID_PARAMETER;
    } else if (call.name != SE_SYSTEMTIME_NAME) {
        lastError = ERROR_NO_SUCH_PRIVILEGE;
    } else {
        *luid = LUID{25, 0};
        call.luid = *luid;
        lastError = ERROR_SUCCESS;
        call.result = kTrue;
    }
    call.lastError = lastError;
    Record(call);
    return call.result;
}

BOOL AdjustTokenPrivileges(TOKEN_HANDLE token, BOOL disableAll, const TOKEN_PRIVILEGES* newState) {
    std::lock_guard<std::mutex> hold(state.lock);
    Call call = NewCall(CallKind::AdjustTokenPrivileges);
    call.token = token;
    call.disableAll = disableAll;
    // Only the first entry of Privileges is recorded, and only when newState is given.
    if (newState != nullptr) {
        call.privilegeCount = newState->PrivilegeCount;
        call.luid = newState->Privileges[0].Luid;
        call.attributes = newState->Privileges[0].Attributes;
    }
    // A null token fails before the scripted result is used.
    if (token == nullptr) {
        lastError = ERROR_INVALID_HANDLE;
    } else {
        call.result = state.adjustResult;
        lastError = state.adjustError;
        // The privilege state changes only on a scripted success with ERROR_SUCCESS. It becomes
        // enabled only when disableAll is off and exactly one privilege carries
        // SE_PRIVILEGE_ENABLED; any other successful adjustment disables it.
        if (state.adjustResult && state.adjustError == ERROR_SUCCESS)
            state.privilegeEnabled =
                !disableAll && newState != nullptr && newState->PrivilegeCount == 1 &&
                (newState->Privileges[0].Attributes & SE_PRIVILEGE_ENABLED) != 0;
    }
    call.lastError = lastError;
    Record(call);
    return call.result;
}

BOOL CloseTokenHandle(TOKEN_HANDLE token) {
    std::lock_guard<std::mutex> hold(state.lock);
    Call call = NewCall(CallKind::CloseTokenHandle);
    call.token = token;
    if (token == nullptr) {
        lastError = ERROR_INVALID_HANDLE;
    } else {
        // Frees the TokenObject that OpenProcessToken allocated.
        delete token;
        --state.openTokens;
        lastError = ERROR_SUCCESS;
        call.result = kTrue;
    }
    call.lastError = lastError;
    Record(call);
    return call.result;
}

BOOL ReadRtcDate(RtcDate* date) {
    std::lock_guard<std::mutex> hold(state.lock);
    Call call = NewCall(CallKind::ReadRtcDate);
    // While failing, nothing is written and lastError is left as it was.
    if (!state.rtcDateFails) {
        if (!state.rtcDates.empty()) {
            *date = state.rtcDates.front();
            state.rtcDates.pop_front();
        } else {
            const TimeRecord t = RecordOf(state.localMs);
            // The century in the high byte and the year of the century in the low byte. For
            // example, 2026 gives 0x20 << 8 | 0x26 = 0x2026.
            date->centuryYear = static_cast<WORD>(Bcd(t.wYear / 100) << 8 | Bcd(t.wYear % 100));
            date->month = Bcd(t.wMonth);
            date->day = Bcd(t.wDay);
        }
        call.result = kTrue;
    }
    Record(call);
    return call.result;
}

BOOL ReadRtcTime(RtcTime* time) {
    std::lock_guard<std::mutex> hold(state.lock);
    Call call = NewCall(CallKind::ReadRtcTime);
    if (!state.rtcTimeFails) {
        if (!state.rtcTimes.empty()) {
            *time = state.rtcTimes.front();
            state.rtcTimes.pop_front();
        } else {
            // Without a scripted reading, the time comes from localMs as BCD, with its
            // milliseconds dropped.
            const TimeRecord t = RecordOf(state.localMs);
            time->hours = Bcd(t.wHour);
            time->minutes = Bcd(t.wMinute);
            time->seconds = Bcd(t.wSecond);
        }
        call.result = kTrue;
    }
    Record(call);
    return call.result;
}
