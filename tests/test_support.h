// Small helpers the tests share: a TimeRecord as text, and the tendency model back to "no
// synchronization recorded".
#pragma once

#include <cstdio>
#include <string>

#include "clock/tendency.h"
#include "clock/time_record.h"

// "YYYY-MM-DD hh:mm:ss.mmm".
inline std::string RecordText(const TimeRecord& t) {
    char text[64];
    std::snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u:%02u.%03u", t.wYear, t.wMonth,
                  t.wDay, t.wHour, t.wMinute, t.wSecond, t.wMilliseconds);
    return text;
}

inline void ClearTendency() {
    Tendency.referenceDate = 0;
    Tendency.referenceTime = 0;
    Tendency.appliedSinceReference = 0;
    Tendency.tendency = 0;
    Tendency.clockPhase = 0;
}
