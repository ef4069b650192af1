// ZIZODI G under a virtual clock: the virtual clock's own battery clock (its rtc= file) written
// from that clock at the start of its next second, never the machine's.
#include <cstdio>
#include <cstring>
#include <ctime>
#include <unistd.h>

#include "platform/common/time_fields.h"
#include "platform/posix/clock_source.h"
#include "zizodi/zizodi.h"

std::string BatteryClockText(const std::tm& tm) {
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", tm.tm_year + 1900,
                  tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
    return text;
}

bool WriteVirtualBatteryClock(const char* clockText, std::string* message) {
    std::string error;
    ClockChoice choice;
    const ClockSource* source = ClockSourceFor(clockText, &error);
    if (source == nullptr || !ParseClockChoice(clockText, &choice, &error)) {
        *message = "ZIZODI G: " + error;
        return false;
    }
    if (choice.rtcFile.empty()) {
        *message = "ZIZODI G: the virtual clock keeps no battery clock of its own (no rtc=<file> "
                   "in QUORVANE_CLOCK); its battery clock reads the virtual time: nothing to write";
        return true;
    }
    // The start of the virtual clock's next second.
    TimeRecord utc{};
    source->getSystemTime(&utc);
    usleep(static_cast<useconds_t>(1000 - utc.wMilliseconds) * 1000);
    const std::int64_t seconds = DaysFromCivil(utc.wYear, utc.wMonth, utc.wDay) * 86400 +
                                 utc.wHour * 3600 + utc.wMinute * 60 + utc.wSecond + 1;
    if (!VirtualSetBatteryClock(seconds, &error)) {
        *message = "ZIZODI G: " + error;
        return false;
    }
    std::tm tm{};
    const std::time_t t = static_cast<std::time_t>(seconds);
    localtime_r(&t, &tm);
    *message = "ZIZODI G: the virtual clock's battery clock (" + choice.rtcFile + ") set to " +
               BatteryClockText(tm) + " local time from the virtual clock";
    return true;
}
