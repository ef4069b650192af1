// The correction run: its two starts (the Correction command and the automatic decision at the
// end of a run's waiting phase), the correction tick that finds a steady tick rate, computes
// the target tick and sets the clock there, and the cool-down tick that shows the result for a
// few seconds and hands the return to idle to the window thread.
#include "engine/correction_run.h"

#include <cstdint>

#include "clock/calendar.h"
#include "clock/clock_access.h"
#include "clock/module_directory.h"
#include "clock/settings.h"
#include "clock/tendency.h"
#include "engine/engine_state.h"
#include "engine/errors.h"
#include "engine/sync_run.h"
#include "link/modem.h"
#include "platform/clock.h"
#include "platform/message_box.h"
#include "platform/window.h"

namespace {

// The least tick count of a steady second on the window timer (the multimedia timer uses
// MinTicksPerSecond).
constexpr std::int32_t kWindowTimerFloor = 10;

void GrayRunCommands(HWND window) {
    EnableMenuItem(window, CMD_SYNCHRONIZATION, MF_BYCOMMAND | MF_GRAYED | MF_DISABLED);
    EnableMenuItem(window, CMD_CORRECTION, MF_BYCOMMAND | MF_GRAYED | MF_DISABLED);
}

void EnableRunCommands(HWND window) {
    EnableMenuItem(window, CMD_SYNCHRONIZATION, MF_BYCOMMAND | MF_ENABLED);
    EnableMenuItem(window, CMD_CORRECTION, MF_BYCOMMAND | MF_ENABLED);
}

// Samples ClockSample: the local time, or the battery clock in RTC mode (whose reading keeps
// the fields it does not carry from the previous sample).
TimeRecord SampleClockSample() {
    TimeRecord sample = Engine.ClockSample.Load();
    SampleClock(&sample);
    Engine.ClockSample.Store(sample);
    return sample;
}

// The correction mode with the status word "CORRECT", from either start. 0 when its timer
// could not be made (code 8 is posted).
std::int32_t EnterCorrectionMode(HWND window) {
    Engine.CorrectionTarget = kNoCorrectionTarget;
    return SetTimerMode(window, kModeCorrection);
}

// The monotonic instant the correction was aimed at: when the clock read the second of
// ClockSample at the correction's phase. The target tick comes a little after it (the tick
// that saw the second was late by up to a tick, and ticks wander); the clock in use tells by
// how much. True with that instant; false with now when it cannot be told: in RTC mode (the
// battery clock shows whole seconds only), and when the tick came early or a second or more
// late.
bool AimedInstant(std::int32_t phase, std::int64_t* asOfNs) {
    ClockInstant instant;
    GetClockInstant(&instant);
    *asOfNs = instant.monotonicNs;
    if (RtcMode() || phase < 0) return false;
    const TimeRecord aimed = Engine.ClockSample.Load();
    const auto secondOfDay = [](const TimeRecord& t) {
        return static_cast<std::int64_t>(t.wHour) * 3600 + t.wMinute * 60 + t.wSecond;
    };
    std::int64_t seconds = secondOfDay(instant.local) - secondOfDay(aimed);
    if (seconds < 0) seconds += 86400; // past midnight since the sample
    const std::int64_t late = seconds * 1'000'000'000 + instant.nanoseconds -
                              static_cast<std::int64_t>(phase) * 10'000'000;
    if (late < 0 || late >= 1'000'000'000) return false;
    *asOfNs = instant.monotonicNs - late;
    return true;
}

// The target tick's second has come: set the clock by the pending correction, as of the
// instant it was aimed at, and record what moved (the aimed phase when the set was made as of
// its instant, else the phase of the tick); cool-down either way.
void ApplyCorrection(HWND window) {
    const std::int32_t ticksPerSecond = Engine.TicksLastSecond;
    const std::int32_t pending = PendingCorrection();
    const std::int32_t phase = CorrectionPhase(pending);
    std::int64_t asOf = 0;
    const bool aimed = AimedInstant(phase, &asOf);
    const std::int32_t usedPhase = aimed ? phase : Engine.CorrectionTarget * 100 / ticksPerSecond;
    if (SetClockByOffset(pending, asOf) != 0 && RecordCorrection(usedPhase, pending) != 0) {
        Engine.TickCount = 0;
        Engine.TimerMode = kModeCoolDown;
        InvalidateRect(window, nullptr, kTrue);
        char sound[kModuleDirectorySize + 16];
        if (ResourceFilePath("DEVO.WAV", sound, sizeof sound) != 0)
            sndPlaySoundA(sound, SND_SYNC | SND_NODEFAULT | SND_NOSTOP);
        if (Engine.RunDone == kRunNoResult) Engine.RunDone = kRunClockSet;
    } else {
        Engine.TickCount = 3; // the cool-down ends at the second new second
        Engine.TimerMode = kModeCoolDown;
    }
    DisableClockPrivilege();
}

} // namespace

void StartManualCorrection(HWND window) {
    if (CorrectionPhase(PendingCorrection()) < 0) {
        MessageBeep(0);
        MessageBoxA(window, "Can't correct your system time.", "Quorvane",
                    MB_OK | MB_ICONEXCLAMATION);
        return;
    }
    if (!TimeSetterReady()) return;

    Engine.MMInUse = settings.mmTimer;
    // Without its timer the correction never starts: the commands stay free, or nothing could
    // start a run again.
    if (EnterCorrectionMode(window) == 0) return;

    GrayRunCommands(window);
    Engine.Busy = 1;
    Engine.RunDone = kRunNoResult;
    SetAndShowOverrideText(window, "CORRECT");
}

void DecideCorrection(HWND window) {
    if (settings.machine == Others || Engine.AnyTimeRun == 0) {
        const std::int64_t d = PendingCorrection();
        const std::int64_t magnitude = d < 0 ? -d : d;
        if (magnitude < static_cast<std::int64_t>(settings.correct) * 10) {
            if (settings.showDialog && d != 0) {
                FormatAbortCorrection(static_cast<long>(d * 10));
                PostError(ErrorCantCorrect);
            }
            SetTimerMode(window, settings.displayPeriod);
            return;
        }
    }
    if (CorrectionPhase(PendingCorrection()) < 0 || settings.dontCorrect) {
        SetTimerMode(window, settings.displayPeriod);
        return;
    }
    GrayRunCommands(window);
    Engine.Busy = 1;
    // Without its timer the correction never runs: the commands are freed again, or nothing
    // could start a run any more.
    if (EnterCorrectionMode(window) == 0) {
        Engine.Busy = 0;
        EnableRunCommands(window);
        return;
    }
    SetAndShowOverrideText(window, "CORRECT");
}

void CorrectionTick(HWND window) {
    const TimeRecord sample = SampleClockSample();

    if (sample.wSecond != Engine.LastSecond) {
        Engine.LastSecond = sample.wSecond;
        // The target tick did not come in the second just ended: look for a steady rate again.
        if (Engine.CorrectionTarget != kNoCorrectionTarget &&
            Engine.TickCount < Engine.CorrectionTarget)
            Engine.CorrectionTarget = kNoCorrectionTarget;

        const std::int32_t floor =
            Engine.MMInUse == 1 ? Engine.MinTicksPerSecond.load() : kWindowTimerFloor;
        const std::int32_t ticks = Engine.TickCount;
        if (ticks == Engine.TicksLastSecond && ticks > floor) {
            const std::int32_t phase = CorrectionPhase(PendingCorrection());
            Engine.CorrectionTarget = phase * Engine.TicksLastSecond / 100;
            if (Engine.CorrectionTarget < 0) {
                Engine.TickCount = 0;
                Engine.TimerMode = kModeCoolDown;
                SetAndShowOverrideText(window, "FAIL");
                MessageBeep(0);
            } else {
                EnableClockPrivilege();
            }
        }
        Engine.TicksLastSecond = Engine.TickCount.load();
        Engine.TickCount = 0;
    }

    // A target of 0 is met on the tick that saw the new second.
    const std::int32_t n = Engine.TickCount.fetch_add(1);
    if (n != Engine.CorrectionTarget || Engine.TicksLastSecond == 0) return;
    ApplyCorrection(window);
}

void CoolDownTick(HWND window) {
    const TimeRecord sample = SampleClockSample();
    if (sample.wSecond == Engine.LastSecond) return;
    Engine.LastSecond = sample.wSecond;
    // In this mode TickCount counts new seconds.
    const std::int32_t n = Engine.TickCount.fetch_add(1);
    if (n > 3) {
        // Repeated each new second until the window thread has switched the mode.
        PostMessage(window, WM_COMMAND, CMD_SET_TIMER_MODE, settings.displayPeriod);
        EnableRunCommands(window);
        Engine.Busy = 0;
    }
}
