// The clock calls of the real platform layer: QUORVANE_CLOCK is read once, the chosen source
// serves local time, UTC, setting the time and the battery clock; the process token and its
// one privilege are kept here; the last error is per thread.
#include "platform/posix/clock_source.h"
#include "platform/posix/clock_handover.h"

#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <linux/rtc.h>
#include <mutex>
#include <strings.h>

#include "platform/clock.h"
#include "platform/clock_helper/clock_helper_client.h"
#include "platform/common/time_fields.h"

namespace {

thread_local DWORD lastError = ERROR_SUCCESS;

// The battery clock is the clock in use (RTC mode), as the clock code last said.
std::atomic<bool> batteryClockInUse{false};

std::atomic<const ClockSource*> systemSource{nullptr};

// The privilege identifier of "SeSystemtimePrivilege" on this platform: CAP_SYS_TIME (25).
constexpr DWORD kSystemTimeLuid = 25;

// Reads an optionally signed decimal number at *text, advancing past it.
bool ReadNumber(const char** text, std::int64_t* value) {
    const char* p = *text;
    bool negative = false;
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    if (!std::isdigit(static_cast<unsigned char>(*p))) return false;
    std::int64_t v = 0;
    while (std::isdigit(static_cast<unsigned char>(*p))) {
        if (v > 1'000'000'000'000'000LL) return false; // far beyond any sensible value
        v = v * 10 + (*p++ - '0');
    }
    *value = negative ? -v : v;
    *text = p;
    return true;
}

// A hundred years either way is the most a virtual clock may be moved from the machine's.
constexpr std::int64_t kMaxOffsetMs = 3'155'760'000'000LL;

bool ParseOffset(const char* value, std::int64_t* offsetMs) {
    std::int64_t n = 0;
    if (!ReadNumber(&value, &n)) return false;
    std::int64_t unitMs = 0;
    if (std::strcmp(value, "ms") == 0 || *value == '\0') {
        unitMs = 1;
    } else if (std::strcmp(value, "s") == 0) {
        unitMs = 1000;
    } else {
        return false;
    }
    // The range is checked before the unit is applied, so no number can overflow on the way.
    if (n < -kMaxOffsetMs / unitMs || n > kMaxOffsetMs / unitMs) return false;
    *offsetMs = n * unitMs;
    return true;
}

bool ParseDrift(const char* value, std::int32_t* driftPpm) {
    std::int64_t n = 0;
    if (!ReadNumber(&value, &n)) return false;
    if (std::strcmp(value, "ppm") != 0 && *value != '\0') return false;
    if (n < -500000 || n > 500000) return false;
    *driftPpm = static_cast<std::int32_t>(n);
    return true;
}

bool ParseStart(const char* value, TimeRecord* start) {
    unsigned y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
    int used = 0;
    if (std::sscanf(value, "%4u-%2u-%2uT%2u:%2u:%2u%n", &y, &mo, &d, &h, &mi, &s, &used) != 6 ||
        value[used] != '\0')
        return false;
    *start = TimeRecord{static_cast<std::uint16_t>(y),
                        static_cast<std::uint16_t>(mo),
                        0,
                        static_cast<std::uint16_t>(d),
                        static_cast<std::uint16_t>(h),
                        static_cast<std::uint16_t>(mi),
                        static_cast<std::uint16_t>(s),
                        0};
    return ValidTimeFields(*start);
}

const ClockSource& ChooseOnce() {
    std::string error;
    const ClockSource* source = ClockSourceFor(std::getenv("QUORVANE_CLOCK"), &error);
    if (source == nullptr) {
        std::fprintf(stderr, "quorvane: %s\n", error.c_str());
        std::fflush(stderr);
        std::_Exit(2);
    }
    return *source;
}

} // namespace

// ---- Choosing the source -------------------------------------------------------------------

bool ParseClockChoice(const char* text, ClockChoice* choice, std::string* error) {
    *choice = ClockChoice{};
    if (text == nullptr || *text == '\0' || std::strcmp(text, "system") == 0) {
        choice->system = true;
        return true;
    }
    if (!ClockTextIsVirtual(text)) {
        *error = std::string("QUORVANE_CLOCK=\"") + text +
                 "\" names no clock source (use \"system\" or \"virtual[:offset=<n>ms|<n>s,"
                 "drift=<n>ppm,start=YYYY-MM-DDTHH:MM:SS]\")";
        return false;
    }
    if (text[7] == '\0') return true;
    std::string rest(text + 8);
    std::size_t from = 0;
    while (from <= rest.size()) {
        std::size_t comma = rest.find(',', from);
        if (comma == std::string::npos) comma = rest.size();
        const std::string item = rest.substr(from, comma - from);
        const std::size_t eq = item.find('=');
        const std::string key = item.substr(0, eq);
        const std::string value = eq == std::string::npos ? "" : item.substr(eq + 1);
        bool ok = eq != std::string::npos;
        if (ok && key == "offset") {
            ok = ParseOffset(value.c_str(), &choice->offsetMs);
        } else if (ok && key == "drift") {
            ok = ParseDrift(value.c_str(), &choice->driftPpm);
        } else if (ok && key == "start") {
            ok = ParseStart(value.c_str(), &choice->start);
            choice->hasStart = ok;
        } else if (ok && key == "rtc") {
            ok = !value.empty() && value[0] == '/';
            choice->rtcFile = value;
        } else if (ok && key == "privilege") {
            ok = value == "held" || value == "none";
            choice->noPrivilege = value == "none";
        } else {
            ok = false;
        }
        if (!ok) {
            *error =
                "QUORVANE_CLOCK: cannot use \"" + item +
                "\" (offset=<n>ms or <n>s within 100 years, drift=<n>ppm within "
                "+-500000, start=YYYY-MM-DDTHH:MM:SS with a year 1970-2099, privilege=held|none, "
                "rtc=<absolute file>)";
            return false;
        }
        from = comma + 1;
    }
    return true;
}

void RegisterSystemClockSource(const ClockSource* source) {
    systemSource.store(source, std::memory_order_release);
}

const ClockSource* ClockSourceFor(const char* text, std::string* error) {
    ClockChoice choice;
    if (!ParseClockChoice(text, &choice, error)) return nullptr;
    if (choice.system) {
        const ClockSource* source = systemSource.load(std::memory_order_acquire);
        if (source == nullptr) {
            *error = "QUORVANE_CLOCK asks for the machine's clock (\"system\", also when the "
                     "variable is unset), but this build has no system clock source; it will "
                     "not touch the machine's clock. Use QUORVANE_CLOCK=virtual.";
        }
        return source;
    }
    const ClockSource* source = VirtualClockSource(choice);
    if (source == nullptr) *error = "QUORVANE_CLOCK: the virtual clock's start time does not exist";
    return source;
}

const ClockSource& StartClock() {
    static const ClockSource& source = ChooseOnce();
    return source;
}

bool StartClockHelperForClock(const std::string& helperPath, std::string* error) {
    const ClockSource& source = StartClock();
    ClockHelperChoice choice;
    if (std::strcmp(source.name, "virtual") == 0) {
        choice.virtualClock = true;
        choice.virtualRight = VirtualClockHoldsRight();
        choice.virtualOffsetFd = VirtualClockOffsetFd();
        if (choice.virtualOffsetFd < 0) {
            *error = "the virtual clock's offset could not be shared with the clock helper";
            return false;
        }
    }
    return StartClockHelper(helperPath, choice, error);
}

// ---- Conversions shared by the sources -----------------------------------------------------

namespace {

void FromTm(const std::tm& tm, std::int32_t nanoseconds, TimeRecord* time) {
    time->wYear = static_cast<std::uint16_t>(tm.tm_year + 1900);
    time->wMonth = static_cast<std::uint16_t>(tm.tm_mon + 1);
    time->wDayOfWeek = static_cast<std::uint16_t>(tm.tm_wday);
    time->wDay = static_cast<std::uint16_t>(tm.tm_mday);
    time->wHour = static_cast<std::uint16_t>(tm.tm_hour);
    time->wMinute = static_cast<std::uint16_t>(tm.tm_min);
    time->wSecond = static_cast<std::uint16_t>(tm.tm_sec > 59 ? 59 : tm.tm_sec);
    time->wMilliseconds = static_cast<std::uint16_t>(nanoseconds / 1000000);
}

} // namespace

// The C library's time-zone state (re-read by every tzset and mktime) is shared by the window,
// timer and reader threads, which all read the clock: one of them at a time, under a lock of
// ours that the thread sanitizer sees as well.
std::mutex TimeZoneLock;

void LocalTimeOf(std::int64_t secondsSinceEpoch, std::int32_t nanoseconds, TimeRecord* time) {
    const std::time_t t = static_cast<std::time_t>(secondsSinceEpoch);
    std::tm tm{};
    {
        std::lock_guard<std::mutex> hold(TimeZoneLock);
        tzset(); // a changed TZ takes effect at the next reading
        localtime_r(&t, &tm);
    }
    FromTm(tm, nanoseconds, time);
}

void UtcTimeOf(std::int64_t secondsSinceEpoch, std::int32_t nanoseconds, TimeRecord* time) {
    const std::time_t t = static_cast<std::time_t>(secondsSinceEpoch);
    std::tm tm{};
    gmtime_r(&t, &tm);
    FromTm(tm, nanoseconds, time);
}

std::tm TmOf(const TimeRecord& time) {
    std::tm tm{};
    tm.tm_year = time.wYear - 1900;
    tm.tm_mon = time.wMonth - 1;
    tm.tm_mday = time.wDay;
    tm.tm_hour = time.wHour;
    tm.tm_min = time.wMinute;
    tm.tm_sec = time.wSecond;
    tm.tm_isdst = -1;
    return tm;
}

rtc_time RtcTimeOf(const std::tm& tm) {
    rtc_time fields{};
    fields.tm_sec = tm.tm_sec;
    fields.tm_min = tm.tm_min;
    fields.tm_hour = tm.tm_hour;
    fields.tm_mday = tm.tm_mday;
    fields.tm_mon = tm.tm_mon;
    fields.tm_year = tm.tm_year;
    fields.tm_wday = tm.tm_wday;
    fields.tm_yday = tm.tm_yday;
    fields.tm_isdst = 0;
    return fields;
}

namespace {

bool SameFields(const std::tm& a, const std::tm& b) {
    return a.tm_year == b.tm_year && a.tm_mon == b.tm_mon && a.tm_mday == b.tm_mday &&
           a.tm_hour == b.tm_hour && a.tm_min == b.tm_min && a.tm_sec == b.tm_sec;
}

} // namespace

bool LocalInstant(const TimeRecord& time, std::int64_t nearSeconds,
                  std::int64_t* secondsSinceEpoch) {
    if (!ValidTimeFields(time)) return false;
    // The C library's time-zone state is read under our lock (see TimeZoneLock).
    std::lock_guard<std::mutex> hold(TimeZoneLock);
    tzset(); // a changed TZ takes effect at the next set
    const std::tm asked = TmOf(time);
    bool found = false;
    std::int64_t best = 0;
    // An instant names the asked time when local time at that instant shows exactly its
    // fields; of those, the one nearest nearSeconds wins (the earlier one on a tie).
    const auto consider = [&](std::int64_t candidate) {
        const std::time_t t = static_cast<std::time_t>(candidate);
        std::tm back{};
        if (localtime_r(&t, &back) == nullptr || !SameFields(back, asked)) return;
        const std::int64_t distance =
            candidate > nearSeconds ? candidate - nearSeconds : nearSeconds - candidate;
        const std::int64_t bestDistance =
            best > nearSeconds ? best - nearSeconds : nearSeconds - best;
        if (!found || distance < bestDistance || (distance == bestDistance && candidate < best))
            best = candidate;
        found = true;
    };
    // The wall time less each offset from UTC in force a day before and a day after it: where
    // the clocks go back both instants exist, an hour apart (mktime with tm_isdst -1 would
    // guess between them); where nothing changes the two are one. The offsets come from
    // localtime_r, so a zone that moves its standard offset with no summer time is covered
    // too, and no mktime search for a summer time the zone may not have is made.
    const std::int64_t wall = DaysFromCivil(time.wYear, time.wMonth, time.wDay) * 86400 +
                              time.wHour * 3600 + time.wMinute * 60 + time.wSecond;
    long lastOffset = 0;
    for (std::int64_t probe : {wall - 86400, wall + 86400}) {
        const std::time_t t = static_cast<std::time_t>(probe);
        std::tm around{};
        if (localtime_r(&t, &around) == nullptr) continue;
        if (probe == wall - 86400 || around.tm_gmtoff != lastOffset)
            consider(wall - around.tm_gmtoff);
        lastOffset = around.tm_gmtoff;
    }
    if (!found) return false; // skipped by a change: no instant shows it
    *secondsSinceEpoch = best;
    return true;
}

// ---- The calls of platform/clock.h ---------------------------------------------------------

DWORD GetLastError() {
    return lastError;
}
void SetLastError(DWORD error) {
    lastError = error;
}

void GetLocalTime(TimeRecord* time) {
    StartClock().getLocalTime(time);
}
void GetSystemTime(TimeRecord* time) {
    StartClock().getSystemTime(time);
}
void GetClockInstant(ClockInstant* instant) {
    if (instant != nullptr) StartClock().readInstant(instant, nullptr);
}
void GetClockInstantAsOf(ClockInstant* instant, std::int64_t asOfNs) {
    if (instant != nullptr) StartClock().readInstant(instant, &asOfNs);
}
std::int64_t GetMonotonicNanoseconds() {
    return MonotonicNow();
}
BOOL SetLocalTime(const TimeRecord* time) {
    return SetLocalTimeAsOf(time, MonotonicNow());
}
BOOL SetLocalTimeAsOf(const TimeRecord* time, std::int64_t asOfNs) {
    const std::int64_t now = MonotonicNow();
    if (time == nullptr || asOfNs > now || now - asOfNs > kMaxSetAgeNs) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return kFalse;
    }
    return StartClock().setLocalTime(time, asOfNs);
}

std::int64_t MonotonicNow() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

void PairedRealtime(std::int64_t* realtimeNs, std::int64_t* monotonicNs) {
    timespec before{}, real{}, after{};
    clock_gettime(CLOCK_MONOTONIC, &before);
    clock_gettime(CLOCK_REALTIME, &real);
    clock_gettime(CLOCK_MONOTONIC, &after);
    const std::int64_t b =
        static_cast<std::int64_t>(before.tv_sec) * 1'000'000'000 + before.tv_nsec;
    const std::int64_t a = static_cast<std::int64_t>(after.tv_sec) * 1'000'000'000 + after.tv_nsec;
    *monotonicNs = b + (a - b) / 2;
    *realtimeNs = static_cast<std::int64_t>(real.tv_sec) * 1'000'000'000 + real.tv_nsec;
}

struct ProcessObject {};
struct TokenObject {
    DWORD access; // what the token was opened for
};

namespace {
ProcessObject currentProcess;
}

PROCESS_HANDLE GetCurrentProcess() {
    return &currentProcess;
}

BOOL OpenProcessToken(PROCESS_HANDLE process, DWORD desiredAccess, TOKEN_HANDLE* token) {
    if (process != &currentProcess || token == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return kFalse;
    }
    *token = new TokenObject{desiredAccess};
    SetLastError(ERROR_SUCCESS);
    return kTrue;
}

BOOL LookupPrivilegeValueA(const char* systemName, const char* name, LUID* luid) {
    if ((systemName != nullptr && *systemName != '\0') || name == nullptr || luid == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return kFalse;
    }
    if (strcasecmp(name, SE_SYSTEMTIME_NAME) != 0) {
        SetLastError(ERROR_NO_SUCH_PRIVILEGE);
        return kFalse;
    }
    *luid = LUID{kSystemTimeLuid, 0};
    SetLastError(ERROR_SUCCESS);
    return kTrue;
}

BOOL AdjustTokenPrivileges(TOKEN_HANDLE token, BOOL disableAll, const TOKEN_PRIVILEGES* newState) {
    if (token == nullptr || (token->access & TOKEN_ADJUST_PRIVILEGES) == 0) {
        SetLastError(token == nullptr ? ERROR_INVALID_HANDLE : ERROR_ACCESS_DENIED);
        return kFalse;
    }
    if (disableAll) return StartClock().adjustPrivilege(kFalse);
    if (newState == nullptr || newState->PrivilegeCount > 1) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return kFalse;
    }
    if (newState->PrivilegeCount == 0) {
        SetLastError(ERROR_SUCCESS);
        return kTrue;
    }
    const LUID_AND_ATTRIBUTES& p = newState->Privileges[0];
    if (p.Luid.LowPart != kSystemTimeLuid || p.Luid.HighPart != 0) {
        SetLastError(ERROR_NOT_ALL_ASSIGNED); // a privilege this process never holds
        return kTrue;
    }
    return StartClock().adjustPrivilege((p.Attributes & SE_PRIVILEGE_ENABLED) ? kTrue : kFalse);
}

BOOL CloseTokenHandle(TOKEN_HANDLE token) {
    if (token == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return kFalse;
    }
    delete token;
    SetLastError(ERROR_SUCCESS);
    return kTrue;
}

namespace {

BYTE Bcd(unsigned value) {
    return static_cast<BYTE>(((value / 10) % 10) << 4 | value % 10);
}

} // namespace

BOOL ReadRtcDate(RtcDate* date) {
    TimeRecord t{};
    if (date == nullptr || !StartClock().readRtc(&t)) return kFalse;
    date->centuryYear = static_cast<WORD>(Bcd(t.wYear / 100) << 8 | Bcd(t.wYear % 100));
    date->month = Bcd(t.wMonth);
    date->day = Bcd(t.wDay);
    return kTrue;
}

BOOL ReadRtcTime(RtcTime* time) {
    TimeRecord t{};
    if (time == nullptr || !StartClock().readRtc(&t)) return kFalse;
    time->hours = Bcd(t.wHour);
    time->minutes = Bcd(t.wMinute);
    time->seconds = Bcd(t.wSecond);
    return kTrue;
}

void SetBatteryClockInUse(BOOL inUse) {
    batteryClockInUse.store(inUse != kFalse, std::memory_order_relaxed);
}

bool BatteryClockInUse() {
    return batteryClockInUse.load(std::memory_order_relaxed);
}

bool AdjtimeSaysLocal(const char* contents) {
    if (contents == nullptr) return false;
    const char* line = contents;
    for (int n = 1; n < 3; ++n) {
        line = std::strchr(line, '\n');
        if (line == nullptr) return false;
        ++line;
    }
    return std::strncmp(line, "LOCAL", 5) == 0;
}

bool BatteryClockFieldsForSet(bool inUse, bool keepsLocalTime, std::int64_t secondsSinceEpoch,
                              TimeRecord* fields) {
    if (!inUse) return false;
    if (keepsLocalTime)
        LocalTimeOf(secondsSinceEpoch, 0, fields);
    else
        UtcTimeOf(secondsSinceEpoch, 0, fields);
    return true;
}
