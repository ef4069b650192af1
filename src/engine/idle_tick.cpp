// The idle mode's tick: at each new second the display refresh and the closing of a port whose
// run has ended; once a minute the schedule check that starts automatic runs, and the count-down
// of the automatic exit. Also the search for the next AdjustTime slot.
#include <cstdint>

#include "clock/calendar.h"
#include "clock/settings.h"
#include "clock/tendency.h"
#include "engine/engine_state.h"
#include "engine/errors.h"
#include "link/modem.h"
#include "link/serial_port.h"
#include "platform/window.h"

namespace {

constexpr std::int32_t kMinutesPerDay = 1440;

// A run started by the schedule: it waits, then synchronizes or corrects.
void StartScheduledRun(HWND window, const TimeRecord& now) {
    Engine.AnyTimeRun = Engine.ScheduledHour == 24 ? 1 : 0;
    if (NextScheduledSlot(now) == 0) {
        Engine.ScheduledHour = (now.wHour + settings.adjustInt) % 24;
        Engine.ScheduledMinute = now.wMinute;
    }
    if (settings.configState == kConfigConfirmed) {
        settings.configState = kConfigComplete;
        Engine.RetryWait = 5;
    } else {
        Engine.RetryWait = settings.wait;
    }
    Engine.WaitCounter = 1;
    Errors.LastErrorCode = 0;
    Engine.DialStep = 0;
    // The failures counted toward giving up are this run's.
    Engine.FailCount = 0;
    Engine.FailedCalls = 0;
    Engine.WaitThreshold = 8;
    Engine.SyncRequested = SynchronizationDue(settings.interval);
    Engine.RunDone = kRunNoResult;
    Modem.ModemState = AwaitResetOk;
    Engine.LoadDelayCount = 0;
    SetTimerMode(window, kModeRun);
}

} // namespace

void IdleTick(HWND window) {
    // The local time, or the battery clock in RTC mode; a battery-clock reading leaves the day
    // of week as the sample had it.
    TimeRecord now = Engine.NowSample.Load();
    SampleClock(&now);
    Engine.NowSample.Store(now);
    if (now.wSecond == Engine.LastSecond) return;

    RefreshDisplay(window);

    if (Engine.LastHour > now.wHour) Engine.RedrawAll = 1;
    Engine.LastHour = now.wHour;
    Engine.LastSecond = now.wSecond;

    if (Engine.PortState == kPortToClose && !IsAnyErrorShowing()) {
        Engine.PortState = kPortClosed;
        if (ClosePort(window) == 0) Engine.PortState = kPortToClose; // again next second
    }

    if (now.wMinute == Engine.LastMinute) return;
    Engine.LastMinute = now.wMinute;

    if ((Engine.ScheduledHour == now.wHour || Engine.ScheduledHour == 24) &&
        (Engine.ScheduledMinute == now.wMinute || Engine.ScheduledMinute == 60)) {
        StartScheduledRun(window, now);
        return;
    }

    if (settings.autoCloseCountdown != 0 && !IsAnyErrorShowing()) {
        settings.autoCloseCountdown = settings.autoCloseCountdown - 1;
        if (settings.autoCloseCountdown == 0) PostMessage(window, WM_CLOSE, 0, 0);
    }
}

std::int32_t NextScheduledSlot(const TimeRecord& sample) {
    std::int32_t adjustTime = settings.adjustTime;
    std::int32_t hours = adjustTime / 100;
    std::int32_t minutes = adjustTime % 100;
    if (adjustTime == 0 || minutes < 0 || minutes > 59) return 0;
    if (hours < 0 || hours > 23) {
        settings.adjustTime = 0;
        return 0;
    }
    // Without a repeat interval the anchor itself is the next slot: once a day.
    if (settings.adjustInt <= 0) {
        Engine.ScheduledHour = hours;
        Engine.ScheduledMinute = minutes;
        return 1;
    }
    std::int32_t step = settings.adjustInt * 60;
    std::int32_t start = hours * 60 + minutes;
    std::int32_t now = sample.wHour * 60 + sample.wMinute;
    for (std::int32_t offset = 0; offset < kMinutesPerDay; offset += step) {
        std::int32_t slot = (start + offset) % kMinutesPerDay;
        std::int32_t d = slot - now;
        if (d < 0) d += kMinutesPerDay;
        if (d > 0 && d <= step) {
            Engine.ScheduledHour = slot / 60;
            Engine.ScheduledMinute = slot % 60;
            return 1;
        }
    }
    return 0;
}
