// Time codes of the five telephone time services: the table that tells them apart, the
// decoder that turns one received line into a TimeRecord in local time, and the code phase
// that picks one line, waits for the next one and sets the clock at its arrival.
#pragma once

#include <cstdint>

#include "clock/time_record.h"
#include "platform/types.h"

// One time service, selected by the `country` setting (0 to 4).
struct TimeServiceRow {
    const char* Name;            // name shown in the configuration dialog (string 850 + row)
    const char* HostKey;         // settings key of its telephone number ("Host1" ... "Host5")
    const char* DefaultNumber;   // telephone number used when the settings hold none
    std::int32_t PrefixLength;   // characters at the start of a line passed over unread
    std::int32_t StandardOffset; // service time minus UTC in seconds, standard time
    std::int32_t SummerOffset;   // service time minus UTC in seconds, summer time
    const char* SummerWord;      // word in the first 30 characters marking summer time
    const char* OtherSummerWord; // a second word that also marks summer time, or nullptr
                                 // (Belgium: "CEST" as well as "CST")
};

inline constexpr std::int32_t kTimeServiceCount = 5;
extern const TimeServiceRow TimeServiceTable[kTimeServiceCount];

// Characters of a line searched for the summer word.
inline constexpr std::int32_t kSummerWordSpan = 30;

// Results of ParseTimeCode.
inline constexpr std::int32_t kParseOk = 0;
inline constexpr std::int32_t kParseTooFewDigits = 2;
inline constexpr std::int32_t kParseOutOfRange = 3;

// State of the code phase. Every field is used on the serial reader thread only.
struct TimeCodeState {
    std::int32_t CodeStep = 0;          // step counter of the ReadingCode state; 0 on entry
    std::int32_t PreparedTry = 0;       // try (0-3) whose line the prepared time came from
    std::int32_t PreparedLateTicks = 0; // ticks between the prepared line's arrival and handling
    std::int32_t SummerFlag = 0;        // 1 when the last parse for rows 1-4 saw the summer word
    TimeRecord SavedLocalTime{};        // NowSample as it stood at the on-time line
    std::int32_t SavedTickCount = 0;    // TickCount frozen at the on-time line
    std::int32_t CodeIntervalTicks = 0; // ConnectTicks frozen at the on-time line (ticks/second)
    // After the on-time line, with chronyd's socket named: the lines still to be measured for it,
    // the time the last measured line stood for, and the call's offset for the end of the call.
    std::int32_t FollowingLines = 0;
    TimeRecord LastMeasured{};
    std::int32_t CallOffset = 0;
};

extern TimeCodeState TimeCode;

// Decodes `line` by the row of `country` into `record`: 0 when filled, 2 when fewer than twelve
// digits follow the skipped prefix, 3 when a value is out of range. Writes SummerFlag.
std::int32_t ParseTimeCode(const char* line, TimeRecord& record);

// Shifts `record` by `seconds` in place; a shift of more than one day leaves it unchanged.
void ShiftBySeconds(std::int32_t seconds, TimeRecord& record);

// One second on: 1, or 0 when the hour passed 23 (the record then holds hour 24).
std::int32_t AddOneSecond(TimeRecord& record);

// Seconds to add to a decoded service time to make it local time: TzOffset minus the row's
// summer or standard offset, as SummerFlag says.
std::int32_t ServiceToLocalShift();

// The code phase, fed every completed line while ModemState is Connected or ReadingCode.
// Returns 1 to go on receiving, 0 when the dialogue is over for this run.
std::int32_t CodePhase(HWND window, const char* line);
