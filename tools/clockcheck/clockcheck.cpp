// clockcheck: shows what the clock layer reads from the clock source that QUORVANE_CLOCK
// chooses (the machine's clock when unset): local time, UTC, the battery clock's BCD fields,
// and whether the right to set the clock can be taken. It never sets any clock.
#include <cstdio>

#include "platform/clock.h"
#include "platform/posix/clock_source.h"
#include "platform/system_clock/system_clock.h"

namespace {

void Print(const char* label, const TimeRecord& t) {
    std::printf("%-12s %04u-%02u-%02u %02u:%02u:%02u.%03u (day of week %u)\n", label, t.wYear,
                t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond, t.wMilliseconds, t.wDayOfWeek);
}

} // namespace

int main() {
    InstallSystemClock();
    std::printf("clock source %s\n", StartClock().name);

    TimeRecord local{}, utc{};
    GetLocalTime(&local);
    GetSystemTime(&utc);
    Print("local time", local);
    Print("UTC", utc);

    RtcDate date{};
    RtcTime time{};
    const BOOL dateRead = ReadRtcDate(&date);
    const BOOL timeRead = ReadRtcTime(&time);
    std::printf("battery      date %s: %04X-%02X-%02X  time %s: %02X:%02X:%02X (BCD)\n",
                dateRead ? "read" : "FAILED", date.centuryYear, date.month, date.day,
                timeRead ? "read" : "FAILED", time.hours, time.minutes, time.seconds);

    TOKEN_HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token)) {
        std::printf("privilege    cannot open the process token (error %u)\n", GetLastError());
        return 1;
    }
    TOKEN_PRIVILEGES privileges{};
    LookupPrivilegeValueA(nullptr, SE_SYSTEMTIME_NAME, &privileges.Privileges[0].Luid);
    privileges.PrivilegeCount = 1;
    privileges.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
    AdjustTokenPrivileges(token, kFalse, &privileges);
    const DWORD enableError = GetLastError();
    privileges.Privileges[0].Attributes = 0;
    AdjustTokenPrivileges(token, kFalse, &privileges);
    std::printf("privilege    %s (error %u)\n",
                enableError == ERROR_SUCCESS ? "can be taken" : "NOT available", enableError);
    CloseTokenHandle(token);
    return 0;
}
