// The connected mode (5): the tick that counts the fast timer's ticks for the code phase's
// sub-second measurement, the two-minute connection watchdog, and "TELJJY" `tdkWait` seconds
// after CONNECT. The same handler runs from the 5 ms window timer (MMInUse 0) and as the
// multimedia timer's procedure (MMInUse 1); either way the mode changes on the window thread.
#include <cstdint>

#include "clock/calendar.h"
#include "clock/clock_access.h"
#include "clock/settings.h"
#include "engine/engine_state.h"
#include "engine/errors.h"
#include "engine/sync_run.h"
#include "engine/tick_history.h"
#include "link/modem.h"
#include "platform/clock.h"
#include "platform/window.h"

namespace {

// Keeps what this tick's counting shows, for a line handled after it arrived.
void RecordReading(std::int64_t sampledAt, const TimeRecord& now) {
    TickReading reading;
    reading.monotonicNs = sampledAt;
    reading.now = now;
    reading.tickCount = Engine.TickCount.load();
    reading.connectTicks = Engine.ConnectTicks.load();
    reading.connectTicksAtSecond = Engine.ConnectTicksAtSecond.load();
    RecordTickReading(reading);
}

} // namespace

void ConnectedTick(HWND window) {
    // 1.
    Engine.ConnectTicks += 1;
    std::int32_t ticks = Engine.TickCount.fetch_add(1) + 1;
    TimeRecord now = Engine.NowSample.Load();
    SampleClock(&now);
    const std::int64_t sampledAt = GetMonotonicNanoseconds();
    Engine.NowSample.Store(now);
    if (now.wSecond == Engine.LastSecond) {
        RecordReading(sampledAt, now);
        return;
    }
    // 2. A new second.
    Engine.LastSecond = now.wSecond;
    if (Engine.MMInUse == 0) Engine.TicksLastSecond = ticks; // the window-timer variant
    Engine.TickCount = 0;
    Engine.ConnectTicksAtSecond = Engine.ConnectTicks.load();
    RecordReading(sampledAt, now);
    // 3. The connection watchdog: one minute after CONNECT it arms, two minutes after it ends
    // the call.
    if (now.wSecond == Engine.ConnectSecond) {
        if (Engine.WatchdogArmed == 0) {
            Engine.WatchdogArmed = 1;
        } else {
            if (Engine.PortState == kPortOpen) Engine.PortState = kPortToClose;
            DisableClockPrivilege();
            PostMessage(window, WM_COMMAND, CMD_SET_TIMER_MODE, settings.displayPeriod);
            if (Engine.RunDone == kRunNoResult && !IsAnyErrorPending()) PostError(ErrorConnectHost);
            // An automatic run ends here without a result: its failure is logged now.
            if (Engine.RunDone == kRunNoResult && Engine.RetryWait != 0) SaveEndedRun();
        }
    }
    // 4. A zero or negative tdkWait never sends it.
    if (Engine.TdkCountdown > 0 && --Engine.TdkCountdown == 0) SendCommand(window, "TELJJY");
}
