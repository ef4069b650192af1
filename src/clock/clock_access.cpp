// Clock access: the clock privilege, setting the clock to a record or by an offset, the
// moment within a second for such a set, and the offset of local time from UTC.
#include "clock/clock_access.h"

#include <cstdio>
#include <mutex>

#include "clock/calendar.h"
#include "clock/history.h"
#include "clock/settings.h"
#include "clock/tendency.h"
#include "engine/engine_state.h"
#include "link/chrony_link.h"

ClockPrivilegeState ClockPrivilege = {};

namespace {

// Enabling and disabling come from the window, timer and reader threads; one at a time.
std::mutex privilegeLock;

int DisableLocked() {
    if (ClockPrivilege.privileges.Privileges[0].Attributes == 0) return 0;
    ClockPrivilege.privileges.Privileges[0].Attributes = 0;
    AdjustTokenPrivileges(ClockPrivilege.token, kFalse, &ClockPrivilege.privileges);
    return GetLastError() == ERROR_SUCCESS ? 1 : 0;
}

} // namespace

int EnableClockPrivilege() {
    std::lock_guard<std::mutex> hold(privilegeLock);
    if (ClockPrivilege.privileges.Privileges[0].Attributes != 0) DisableLocked();

    // A fresh token every time; the one of the last enabling is given back first.
    if (ClockPrivilege.token != nullptr) {
        CloseTokenHandle(ClockPrivilege.token);
        ClockPrivilege.token = nullptr;
    }
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY,
                          &ClockPrivilege.token)) {
        ClockPrivilege.token = nullptr;
        return 0;
    }
    LookupPrivilegeValueA(nullptr, SE_SYSTEMTIME_NAME,
                          &ClockPrivilege.privileges.Privileges[0].Luid);

    ClockPrivilege.privileges.PrivilegeCount = 1;
    ClockPrivilege.privileges.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
    AdjustTokenPrivileges(ClockPrivilege.token, kFalse, &ClockPrivilege.privileges);
    return GetLastError() == ERROR_SUCCESS ? 1 : 0; // a partial grant is a failure
}

int DisableClockPrivilege() {
    std::lock_guard<std::mutex> hold(privilegeLock);
    return DisableLocked();
}

int SetClock(const TimeRecord& record) {
    SetBatteryClockInUse(RtcMode() ? kTrue : kFalse);
    return SetLocalTime(&record) ? 1 : 0;
}

int SetClock(const TimeRecord& record, std::int64_t asOfNs) {
    SetBatteryClockInUse(RtcMode() ? kTrue : kFalse);
    return SetLocalTimeAsOf(&record, asOfNs) ? 1 : 0;
}

int SetClockByOffset(std::int32_t a) {
    return SetClockByOffset(a, GetMonotonicNanoseconds());
}

int SetClockByOffset(std::int32_t a, std::int64_t asOfNs) {
    // With SetClock=0 the clock is chronyd's to correct: nothing is set, nothing recorded.
    if (!ProgramSetsClock()) return 0;
    TimeRecord t = Engine.ClockSample.Load();

    std::int32_t b = a;
    if (RtcMode()) b = Saturate32(static_cast<std::int64_t>(a) - Tendency.clockPhase);
    if (b == 0) return 0;

    std::int32_t h = b / 360000;
    std::int32_t m = (b % 360000) / 6000;
    std::int32_t s = (b % 6000) / 100;
    if (b % 100 > 0) s += 1;

    s += t.wSecond;
    if (s >= 60) {
        t.wSecond = static_cast<std::uint16_t>(s % 60);
        m += s / 60;
    } else if (s < 0) {
        t.wSecond = static_cast<std::uint16_t>(s + 60);
        m -= 1;
    } else {
        t.wSecond = static_cast<std::uint16_t>(s);
    }

    m += t.wMinute;
    if (m >= 60) {
        t.wMinute = static_cast<std::uint16_t>(m - 60);
        h += 1;
    } else if (m < 0) {
        t.wMinute = static_cast<std::uint16_t>(m + 60);
        h -= 1;
    } else {
        t.wMinute = static_cast<std::uint16_t>(m);
    }

    h += t.wHour;
    if (h < 0 || h >= 24) {
        // Past midnight either way: the date is never carried, so nothing is set. The
        // record keeps its changed seconds and minutes.
        Engine.ClockSample.Store(t);
        return 0;
    }
    t.wHour = static_cast<std::uint16_t>(h);
    t.wMilliseconds = 0;
    Engine.ClockSample.Store(t);
    // A set the platform refused has not moved the clock: nothing set, nothing logged.
    SetBatteryClockInUse(RtcMode() ? kTrue : kFalse);
    if (!SetLocalTimeAsOf(&t, asOfNs)) return 0;

    if (a != 0) {
        char line[kLogLineSize];
        const bool dayFirst = DayFirstDateOrder(settings.country);
        const unsigned first = dayFirst ? t.wDay : t.wMonth;
        const unsigned second = dayFirst ? t.wMonth : t.wDay;
        std::snprintf(line, sizeof line, "%02u/%02u/%02u %02u:%02u:%02u", first, second,
                      static_cast<unsigned>(t.wYear % 100), static_cast<unsigned>(t.wHour),
                      static_cast<unsigned>(t.wMinute), static_cast<unsigned>(t.wSecond));
        SetLogLine(line);
    }
    return 1;
}

int CorrectionPhase(std::int32_t a) {
    if (RtcMode()) a = Saturate32(static_cast<std::int64_t>(a) - Tendency.clockPhase);
    if (a == 0) return -2;
    if (a <= -8640000 || a >= 8640000) return -1;
    const std::int32_t r = a % 100;
    return r > 0 ? 100 - r : -r;
}

std::int32_t UtcOffset() {
    TimeRecord L{}, U{};
    GetLocalTime(&L);
    GetSystemTime(&U);
    std::int32_t t =
        ((DayNumberOf(DateNumberOf(L)) - DayNumberOf(DateNumberOf(U))) * 24 + L.wHour - U.wHour) *
            60 +
        L.wMinute - U.wMinute;
    t = t * 60 + L.wSecond - U.wSecond;
    const std::int32_t r = t % 60;
    if (r == 0) return t;
    if (r > 30) return t + (60 - r);
    return t - r;
}
