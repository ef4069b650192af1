// The error tendency model: elapsed time since the last synchronization, the correction
// pending now, whether a synchronization is due, learning the tendency after a
// synchronization and recording a correction.
#include "clock/tendency.h"

#include <cstdio>

#include "clock/calendar.h"
#include "clock/centiseconds_text.h"
#include "clock/clock_access.h"
#include "clock/history.h"
#include "clock/settings.h"
#include "engine/engine_state.h"
#include "engine/errors.h"
#include "platform/clock.h"
#include "platform/window.h"

TendencyState Tendency;

std::int32_t ElapsedSinceReference(const TimeRecord& t) {
    const std::int32_t referenceDate = Tendency.referenceDate;
    if (referenceDate == 0) return 0;
    const std::int64_t d = DayNumberOf(DateNumberOf(t)) - DayNumberOf(referenceDate);
    return Saturate32((d * 24 + t.wHour) * 10000 + (6000 * t.wMinute + 100 * t.wSecond) / 36 -
                      Tendency.referenceTime);
}

std::int32_t PendingCorrection() {
    const std::int32_t tendency = Tendency.tendency;
    if (tendency == 0) return 0;

    // The local time, not the battery clock, also in RTC mode.
    TimeRecord now{};
    GetLocalTime(&now);
    Engine.NowSample.Store(now);
    const std::int32_t e = ElapsedSinceReference(now);

    if (e <= 0) return 0;
    return Saturate32(static_cast<std::int64_t>(e / tendency) - Tendency.appliedSinceReference);
}

int SynchronizationDue(std::int32_t days) {
    const std::int32_t referenceDate = Tendency.referenceDate;
    if (days != 0 && referenceDate != 0) {
        TimeRecord today{};
        GetLocalTime(&today);
        if (DayNumberOf(DateNumberOf(today)) - DayNumberOf(referenceDate) < days) return 0;
    }
    return settings.dontSynchronize ? 0 : 1;
}

std::int32_t UpdateTendency(const TimeRecord& newTime, const TimeRecord& oldTime,
                            std::int32_t ticks, std::int32_t ticksPerSecond) {
    // 1. The fraction of the local second that had passed at the marker.
    const std::int32_t b = ticksPerSecond != 0
                               ? Saturate32(static_cast<std::int64_t>(ticks) * 100 / ticksPerSecond)
                               : 0;

    // 2. The clock's offset, positive when it was behind.
    std::int32_t r =
        Saturate32(static_cast<std::int64_t>(SecondsBetween(newTime, oldTime)) * 100 - b);

    // 3. The battery clock's phase.
    if (RtcMode()) {
        r = Saturate32(static_cast<std::int64_t>(r) + Tendency.clockPhase);
        Tendency.clockPhase = b;
    }

    // 4. The correction due but not applied yet counts as applied.
    const std::int32_t d = PendingCorrection();
    Tendency.appliedSinceReference =
        Saturate32(static_cast<std::int64_t>(Tendency.appliedSinceReference) + d);
    r = Saturate32(static_cast<std::int64_t>(r) - d);

    // 5. More than 24 hours since the reference: a new tendency from the whole span.
    if (Tendency.referenceDate != 0) {
        const std::int32_t e = ElapsedSinceReference(newTime);
        if (e > 240000) {
            const std::int32_t total =
                Saturate32(static_cast<std::int64_t>(Tendency.appliedSinceReference) + r);
            const std::int64_t limit = static_cast<std::int64_t>(settings.goodAberration) * 6000;
            const std::int64_t magnitude = r < 0 ? -static_cast<std::int64_t>(r) : r;
            if (settings.goodAberration > 0 && magnitude > limit) {
                PostError(ErrorTendencyStale);
            } else if (total >= -3 && total <= 3) {
                Tendency.tendency = 0;
            } else {
                Tendency.tendency = e / total;
            }
        }
    }

    // 6. The new time becomes the reference.
    Tendency.referenceDate = DateNumberOf(newTime);
    Tendency.referenceTime = HourUnitsOfDay(newTime);
    Tendency.appliedSinceReference = 0;

    return r;
}

int RecordCorrection(std::int32_t a, std::int32_t applied) {
    const std::int32_t p = PendingCorrection();
    if (p == 0) return 0;

    // What the clock really moved: it was set at a, not at the phase CorrectionPhase gave, to
    // the whole second `applied` rounded to. The pending amount read now may already have
    // stepped: the elapsed time it counts moved with the clock, and a set of whole seconds
    // can cross a step (100 pending at 12:14:23.00 set to 12:14:24 reads 101 there).
    const std::int32_t m =
        Saturate32(static_cast<std::int64_t>(CorrectionPhase(applied)) + applied - a);

    if (RtcMode()) Tendency.clockPhase = a;

    if (!IsLogLineEmpty()) {
        char number[kCentisecondsTextSize];
        FormatCentiseconds(m, number, sizeof number);
        char text[48];
        std::snprintf(text, sizeof text, "  %s Correction", number);
        AppendAndPublishLogLine(text);
        std::snprintf(text, sizeof text, "%s", number);
        Engine.OverrideText.Set(text);
        const HWND window = Engine.TimerWindow.load();
        if (window != nullptr && IsIconic(window)) SetWindowText(window, text);
    }

    Tendency.appliedSinceReference =
        Saturate32(static_cast<std::int64_t>(Tendency.appliedSinceReference) + m);
    return 1;
}
