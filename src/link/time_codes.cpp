// Time codes of the five telephone time services. A line is decoded by the row of the selected
// service, shifted to local time and moved on by one second; the end of the next received line
// is the instant that time is exact, and the clock is set as of that instant (the read that
// brought it), however late the line is handled. The sub-second part of the
// clock's error comes from the fast timer's tick counts and goes to the tendency model.
#include "link/time_codes.h"

#include <cstdio>
#include <cstring>

#include "clock/calendar.h"
#include "clock/centiseconds_text.h"
#include "clock/clock_access.h"
#include "clock/history.h"
#include "clock/settings.h"
#include "clock/tendency.h"
#include "engine/engine_state.h"
#include "engine/errors.h"
#include "engine/tick_history.h"
#include "link/chrony_link.h"
#include "link/modem.h"
#include "platform/clock.h"
#include "platform/window.h"

const TimeServiceRow TimeServiceTable[kTimeServiceCount] = {
    {"[USA] - NlST (National Inst. of Standards & Technology)", "Host1", "1-303-494-4774", 5, 0, 0,
     nullptr, nullptr},
    {"[Netherlands] - DMI (Dutch Measuring Institute)", "Host2", "31-15-2617181", 2, 3600, 7200,
     "MEZT", nullptr},
    // Belgian summer time is written "CST" or "CEST": a line saying either is read as summer
    // time, so that "CEST" never sets the clock an hour wrong.
    {"[Belgium] - ROB (Royal Observatory of Belgium)", "Host3", "32-2-3730320", 2, 3600, 7200,
     "CST", "CEST"},
    {"[Germany] - FIPM (Federal Institute of Physics & Metrology)", "Host4", "49-531-512038", 2,
     3600, 7200, "MESZ", nullptr},
    {"[Austria] - TUG (Technical University of Graz)", "Host5", "43-3-16472366", 2, 3600, 7200,
     "CEST", nullptr},
};

TimeCodeState TimeCode;

namespace {

// The row of the selected service; the settings loader keeps `country` in 0-4.
const TimeServiceRow& SelectedRow() {
    std::int32_t country = settings.country;
    if (country < 0 || country >= kTimeServiceCount) country = 0;
    return TimeServiceTable[country];
}

// Moves the date of `record` by `days` (+1 or -1) through the day number, so month and year
// ends and 29 February carry. Returns 0, leaving the record alone, when its date is no date.
std::int32_t StepDate(TimeRecord& record, std::int32_t days) {
    std::int32_t day = DayNumberOf(DateNumberOf(record));
    if (day < 0) return 0;
    std::int32_t date = DateNumberFromDay(day + days);
    record.wYear = static_cast<std::uint16_t>(date / 10000);
    record.wMonth = static_cast<std::uint16_t>((date % 10000) / 100);
    record.wDay = static_cast<std::uint16_t>(date % 100);
    return 1;
}

// The line that opens the code phase: its time is not used.
void OpenCodePhase(HWND window) {
    SetTimerMode(window, kModeConnected);
    Engine.ConnectSecond = Engine.LastSecond.load();
    Engine.WatchdogArmed = 0;
    SetAndShowOverrideText(window, "SYNCHR..");
    EnableClockPrivilege();
    ClearTickReadings();
    TimeCode.CodeStep = 0;
    Modem.ModemState = ReadingCode;
}

// The monotonic instant the line just cut had arrived: the instant of the read that brought its
// end, or now when there is none (never a later one: the set reaches back, never ahead).
std::int64_t LineArrival() {
    const std::int64_t now = GetMonotonicNanoseconds();
    const std::int64_t arrival = Modem.LineArrivalNs;
    return arrival <= 0 || arrival > now ? now : arrival;
}

// Tries 0 to 3: decode the line and prepare the time the next line will stand for.
void PrepareCode(const char* line, std::int32_t attempt) {
    TimeRecord prepared = Engine.ClockSample.Load();
    if (ParseTimeCode(line, prepared) != kParseOk) return; // the line counted as a try
    ShiftBySeconds(ServiceToLocalShift(), prepared);
    std::int32_t sameDay = AddOneSecond(prepared);
    Engine.ClockSample.Store(prepared);
    if (sameDay == 1) {
        // The ticks-per-second interval starts at this line's arrival, as it ends at the
        // on-time line's: the ticks counted since the arrival are carried into it.
        TickReading atArrival;
        const std::int32_t ticks = Engine.ConnectTicks.exchange(0);
        TimeCode.PreparedLateTicks = TickReadingAt(LineArrival(), &atArrival) == TickLookup::Found
                                         ? ticks - atArrival.connectTicks
                                         : 0;
        TimeCode.CodeStep = 6;
        TimeCode.PreparedTry = attempt;
        // Around midnight wait for a line that shows 00:00:04 or later.
        if (prepared.wHour == 0 && prepared.wMinute == 0 && prepared.wSecond <= 3) {
            TimeCode.CodeStep = 0;
            Modem.ModemState = Connected;
        }
    } else {
        TimeCode.CodeStep = 0;
        Modem.ModemState = Connected;
    }
}

// Try number `attempt` (0 to 4) of the phase; CodeStep already names the try after it. Four
// lines without a usable code, and the fifth line posts "Error on requested line." and ends
// the call.
std::int32_t CodeTry(HWND window, const char* line, std::int32_t attempt) {
    if (attempt <= 3) {
        PrepareCode(line, attempt);
        return 1;
    }
    PostError(ErrorRequestedLine);
    HangUpWithBye(window, Finished);
    return 1;
}

// True when two records show the same date and time of day, milliseconds aside.
bool SameSecond(const TimeRecord& a, const TimeRecord& b) {
    return a.wYear == b.wYear && a.wMonth == b.wMonth && a.wDay == b.wDay && a.wHour == b.wHour &&
           a.wMinute == b.wMinute && a.wSecond == b.wSecond;
}

// True when `line`, decoded and shifted to local time exactly as the prepared line was, shows
// the prepared time. Only the time is looked at, so a line whose end cannot be read (a NUL
// byte in it, or longer than the buffer) counts by the time it shows.
bool ShowsPreparedTime(const char* line, const TimeRecord& prepared) {
    TimeRecord shown = prepared;
    if (ParseTimeCode(line, shown) != kParseOk) return false;
    ShiftBySeconds(ServiceToLocalShift(), shown);
    return SameSecond(shown, prepared);
}

// The step of the code phase that measures the lines after the on-time line for chronyd.
constexpr std::int32_t kFollowingLineStep = 10;

// A line after the on-time line, while chronyd is given more samples: a line that stands for a
// later second than the last one measured (at most a few seconds later) is measured too; any
// other line (noise, a line lost in between) is only counted. A hang-up word, or the last of
// the lines, ends the call as the on-time line would have.
std::int32_t OnFollowingLine(HWND window, const char* line) {
    ClockInstant instant;
    GetClockInstantAsOf(&instant, LineArrival());
    TimeCode.CodeStep = kFollowingLineStep;
    TimeRecord shown = TimeCode.LastMeasured;
    if (HangUpCode(line) == 0 && ParseTimeCode(line, shown) == kParseOk) {
        ShiftBySeconds(ServiceToLocalShift(), shown);
        const std::int32_t later = SecondsBetween(shown, TimeCode.LastMeasured);
        if (later >= 1 && later <= kChronyFollowingLines + 1) {
            SendChronySample(shown, instant);
            TimeCode.LastMeasured = shown;
        }
    }
    if (HangUpCode(line) != 0 || --TimeCode.FollowingLines <= 0) {
        Modem.ModemState = ClockSet;
        return EndOfCall(window, TimeCode.CallOffset);
    }
    return 1;
}

// Step 6: the line after the prepared one has ended; the prepared time is exact now.
std::int32_t OnTimeLine(HWND window, const char* line) {
    // The instant the line ended: the clock is set as of it, and it is measured as of it, on
    // the clock in use and the machine's, for chronyd.
    const std::int64_t arrival = LineArrival();
    ClockInstant instant;
    GetClockInstantAsOf(&instant, arrival);
    // 1.-2. The fast timer's counting as it stood at the arrival: when it has ticked since, the
    // reading of its last tick before the arrival.
    TickReading atArrival;
    const TickLookup lookup = TickReadingAt(arrival, &atArrival);
    const bool countedSince = lookup == TickLookup::Found;
    if (countedSince) {
        TimeCode.SavedTickCount = atArrival.tickCount;
        TimeCode.SavedLocalTime = atArrival.now;
    } else {
        // 1. The fast timer may have sampled a new second without counting it yet.
        TimeRecord now = Engine.NowSample.Load();
        if (now.wSecond != Engine.LastSecond.load()) Engine.TickCount = 0;
        // 2.
        TimeCode.SavedTickCount = Engine.TickCount.load();
        TimeCode.SavedLocalTime = now;
    }
    // Only a line of the service that itself shows the prepared time ends on that second. An
    // empty line, a result word or noise ends at some other instant and would set the clock up
    // to a second wrong, and a line showing another time means a second was lost: the line is
    // refused and handled as the next try after the prepared one (a good line is prepared
    // afresh), so a call whose on-time lines keep being refused ends with error 10.
    // A line handled so late that the counting at its arrival is no longer kept cannot be
    // measured: it is refused the same way.
    TimeRecord target = Engine.ClockSample.Load();
    if (lookup == TickLookup::Gone || !ShowsPreparedTime(line, target)) {
        const std::int32_t attempt = TimeCode.PreparedTry + 1;
        TimeCode.CodeStep = attempt + 1;
        return CodeTry(window, line, attempt);
    }
    // 3. With SetClock=0 the clock is chronyd's: it is measured, not set.
    if (ProgramSetsClock() && SetClock(target, arrival) == 0) {
        PostError(ErrorSetSystemTime);
        HangUpWithBye(window, Finished);
        return 1;
    }
    // 4.
    Engine.WaitCounter = 0;
    TimeCode.CodeIntervalTicks =
        TimeCode.PreparedLateTicks +
        (countedSince ? atArrival.connectTicks : Engine.ConnectTicks.load());
    const std::int32_t ticksAtSecond =
        TimeCode.PreparedLateTicks +
        (countedSince ? atArrival.connectTicksAtSecond : Engine.ConnectTicksAtSecond.load());
    Modem.ModemState = ClockSet;
    std::int32_t noResult = kRunNoResult;
    Engine.RunDone.compare_exchange_strong(noResult, kRunClockSet);
    // 5.
    DisableClockPrivilege();
    // 6. The battery clock shows whole seconds only: when the line ended early in a local
    // second, look again a quarter second later to learn whether that second had really begun.
    if (RtcMode() && ticksAtSecond < TimeCode.CodeIntervalTicks / 10) {
        Sleep(250);
        TimeRecord sample = Engine.NowSample.Load();
        SampleClock(&sample);
        Engine.NowSample.Store(sample);
        if (target.wSecond == sample.wSecond &&
            TimeCode.SavedTickCount > TimeCode.CodeIntervalTicks / 2) {
            if (AddOneSecond(TimeCode.SavedLocalTime) == 1) TimeCode.SavedTickCount = 0;
        }
    }
    // 7.
    std::int32_t offset = UpdateTendency(target, TimeCode.SavedLocalTime, TimeCode.SavedTickCount,
                                         TimeCode.CodeIntervalTicks);
    // 8.
    const bool dayFirst = DayFirstDateOrder(settings.country);
    unsigned first = dayFirst ? target.wDay : target.wMonth;
    unsigned second = dayFirst ? target.wMonth : target.wDay;
    char number[kCentisecondsTextSize];
    FormatCentiseconds(offset, number, sizeof number);
    char text[kLogLineSize];
    std::snprintf(text, sizeof text, "%02u/%02u/%02u %02u:%02u:%02u  %s Synchronization", first,
                  second, static_cast<unsigned>(target.wYear % 100),
                  static_cast<unsigned>(target.wHour), static_cast<unsigned>(target.wMinute),
                  static_cast<unsigned>(target.wSecond), number);
    PublishLogLine(text);
    // The measurement goes to chronyd, and the call stays up for a few more of them.
    if (ChronyLinkOn()) {
        StartChronyCall();
        SendChronySample(target, instant);
        TimeCode.LastMeasured = target;
        TimeCode.CallOffset = offset;
        TimeCode.FollowingLines = kChronyFollowingLines;
        TimeCode.CodeStep = kFollowingLineStep;
        Modem.ModemState = ReadingCode;
        return 1;
    }
    // 9.
    return EndOfCall(window, offset);
}

} // namespace

std::int32_t ParseTimeCode(const char* line, TimeRecord& record) {
    const TimeServiceRow& row = SelectedRow();
    // 1. The summer word, in the first 30 characters only.
    if (row.StandardOffset != row.SummerOffset) {
        char scratch[kSummerWordSpan + 1];
        std::strncpy(scratch, line, kSummerWordSpan);
        scratch[kSummerWordSpan] = '\0';
        bool summer = std::strstr(scratch, row.SummerWord) != nullptr;
        if (row.OtherSummerWord != nullptr && std::strstr(scratch, row.OtherSummerWord) != nullptr)
            summer = true;
        TimeCode.SummerFlag = summer ? 1 : 0;
    }
    // 2. The prefix is passed over unread (but never past the end of a short line).
    const char* p = line;
    for (std::int32_t i = 0; i < row.PrefixLength && *p != '\0'; ++i)
        ++p;
    // 3. Six two-digit values; every other character is skipped.
    std::int32_t values[6];
    std::int32_t count = 0;
    std::int32_t field = 0;
    std::int32_t digits = 0;
    while (count < 6) {
        char c = *p++;
        if (c == '\0') return kParseTooFewDigits;
        if (c < '0' || c > '9') continue;
        field = field * 10 + (c - '0');
        if (++digits == 2) {
            values[count++] = field;
            field = 0;
            digits = 0;
        }
    }
    // 4. YY MM DD hh mm ss. Hours, minutes and seconds past their range make no time either:
    // such a line is refused like a bad date, so the clock is never set from it.
    std::int32_t yy = values[0], mm = values[1], dd = values[2];
    std::int32_t hour = values[3], minute = values[4], second = values[5];
    if (yy >= 100 || mm >= 13 || dd >= 32) return kParseOutOfRange;
    if (hour >= 24 || minute >= 60 || second >= 60) return kParseOutOfRange;
    // 5. The date: the service's, or the PC's UTC date.
    if (settings.updateDate) {
        record.wYear = static_cast<std::uint16_t>(yy <= 90 ? 2000 + yy : 1900 + yy);
        record.wMonth = static_cast<std::uint16_t>(mm);
        record.wDay = static_cast<std::uint16_t>(dd);
    } else {
        TimeRecord utc{};
        GetSystemTime(&utc);
        record.wYear = utc.wYear;
        record.wMonth = utc.wMonth;
        record.wDay = utc.wDay;
    }
    // 6.
    record.wHour = static_cast<std::uint16_t>(hour);
    record.wMinute = static_cast<std::uint16_t>(minute);
    record.wSecond = static_cast<std::uint16_t>(second);
    record.wMilliseconds = 0;
    return kParseOk;
}

void ShiftBySeconds(std::int32_t seconds, TimeRecord& record) {
    std::int32_t t = seconds + record.wHour * 3600 + record.wMinute * 60 + record.wSecond;
    if (t >= 86400) {
        t -= 86400;
        if (t >= 86400) return;
        if (StepDate(record, 1) == 0) return;
    } else if (t < 0) {
        t += 86400;
        if (t < 0) return;
        if (StepDate(record, -1) == 0) return;
    }
    record.wHour = static_cast<std::uint16_t>(t / 3600);
    record.wMinute = static_cast<std::uint16_t>((t / 60) % 60);
    record.wSecond = static_cast<std::uint16_t>(t % 60);
}

std::int32_t AddOneSecond(TimeRecord& record) {
    record.wSecond = static_cast<std::uint16_t>(record.wSecond + 1);
    if (record.wSecond == 60) {
        record.wSecond = 0;
        record.wMinute = static_cast<std::uint16_t>(record.wMinute + 1);
        if (record.wMinute == 60) {
            record.wMinute = 0;
            record.wHour = static_cast<std::uint16_t>(record.wHour + 1);
        }
    }
    return record.wHour > 23 ? 0 : 1;
}

std::int32_t ServiceToLocalShift() {
    const TimeServiceRow& row = SelectedRow();
    return Engine.TzOffset.load() -
           (TimeCode.SummerFlag == 1 ? row.SummerOffset : row.StandardOffset);
}

std::int32_t CodePhase(HWND window, const char* line) {
    if (Modem.ModemState == Connected) {
        TimeRecord decoded = Engine.ClockSample.Load();
        if (ParseTimeCode(line, decoded) == kParseOk) {
            Engine.ClockSample.Store(decoded);
            OpenCodePhase(window);
        }
        return 1;
    }
    if (Modem.ModemState != ReadingCode) return 1;

    std::int32_t step = TimeCode.CodeStep++;
    if (step >= 0 && step <= 4) return CodeTry(window, line, step);
    if (step == 6) return OnTimeLine(window, line);
    if (step >= kFollowingLineStep) return OnFollowingLine(window, line);
    Modem.ModemState = Finished;
    return 1;
}
