// The run mode (99): the Synchronization command that starts a run, the run tick with its
// waiting phase (a quiet machine and `wait` counting seconds), the opening of the port and the
// modem's reset, the dialling watchdog, and the end of a failed automatic attempt with its
// retries. The modem dialogue on the reader thread takes the call on from the modem's first
// "OK"; the connected mode's tick is in connected_tick.cpp.
#include "engine/sync_run.h"

#include <cstdint>

#include "clock/clock_access.h"
#include "clock/history.h"
#include "clock/settings.h"
#include "engine/desktop_notices.h"
#include "engine/engine_state.h"
#include "engine/errors.h"
#include "engine/run_notices.h"
#include "link/modem.h"
#include "link/serial_port.h"
#include "platform/message_box.h"
#include "platform/window.h"

namespace {

bool UserRun() {
    return Engine.RetryWait == 0;
}

void GrayRunCommands(HWND window) {
    EnableMenuItem(window, CMD_SYNCHRONIZATION, MF_GRAYED | MF_DISABLED);
    EnableMenuItem(window, CMD_CORRECTION, MF_GRAYED | MF_DISABLED);
    Engine.Busy = 1;
}

void EnableRunCommands(HWND window) {
    EnableMenuItem(window, CMD_SYNCHRONIZATION, MF_ENABLED);
    EnableMenuItem(window, CMD_CORRECTION, MF_ENABLED);
    Engine.Busy = 0;
}

void ClearStatusText(HWND window) {
    Engine.OverrideText.Clear();
    InvalidateRect(window, nullptr, kTrue);
}

// The start was postponed: the waiting period starts over.
void PostponeStart() {
    Engine.WaitCounter = 1;
    Engine.WaitThreshold = kWaitThresholdCounting;
}

// Load test: true when the start goes on, false when it was postponed.
bool LoadAllowsStart(HWND window) {
    if (Engine.SkippedSeconds == 0) return true;
    Engine.SkippedSeconds = 0;
    Engine.LoadDelayCount += 1;
    if (Engine.LoadDelayCount <= kLoadDelaysBeforeAsking) {
        PostponeStart();
        return false;
    }
    // The question is asked, but it does not hold the run: the run takes the answer of a box
    // left alone, OK, and goes on (a run nobody watches must still happen).
    if (settings.showDialog || settings.showError) ShowRunNotice(window, RunNotice::LoadTooHigh);
    return true;
}

// DialStep 0: count the quiet seconds, then correct or open the port for an attempt.
void WaitingPhase(HWND window) {
    // 1. An open error box does not hold the start: boxes never hold their caller, so no tick
    // runs inside one, and a failure met again while its box is open is not shown twice.
    if (Engine.TicksLastSecond < Engine.WaitThreshold) return;
    // 2. The attempt begins on the (RetryWait + 1)-th counting second.
    std::int32_t counted = Engine.WaitCounter.fetch_add(1);
    if (counted <= Engine.RetryWait) return;
    // 3. No more counting, also while the load question below is open.
    Engine.WaitThreshold = kWaitThresholdStarted;
    // 4.
    if (!LoadAllowsStart(window)) return;
    // 5.
    if (!TimeSetterReady()) {
        EnableRunCommands(window);
        SetTimerMode(window, settings.displayPeriod);
        return;
    }
    // 6.
    Engine.TzOffset = UtcOffset();
    Engine.MMInUse = settings.mmTimer;
    // 7. The desktop is told the result under the way the run takes here.
    NoticeRunKind(Engine.SyncRequested != 0);
    if (Engine.SyncRequested == 0) {
        DecideCorrection(window);
        return;
    }
    // 8.
    if (!UserRun() && settings.dontSynchronize) {
        EnableRunCommands(window);
        SetTimerMode(window, settings.displayPeriod);
        return;
    }
    // 9.
    if (OpenPort(window) != 0) {
        // An open that took its time (a network modem looked up and connected while this tick
        // waited) ends in a later second: the reset's three seconds count from its end.
        TimeRecord opened{};
        GetLocalTime(&opened);
        Engine.LastSecond = opened.wSecond;
        Engine.TickCount = 0;
        Engine.PortState = kPortOpen;
        Modem.ModemState = AwaitResetOk;
        Engine.DialStep = 1;
        return;
    }
    // 10. An open that the program's end overtook (it waited for a network modem) is no
    // failure of the run: the end stops and saves everything.
    if (Engine.Ending != 0) return;
    if (!UserRun()) Engine.FailCount += 1;
    PostError(ErrorCantOpenPort);
    EnableRunCommands(window);
    if (UserRun()) {
        SetTimerMode(window, settings.displayPeriod);
        return;
    }
    EndFailedAttempt(window);
}

// DialStep 1 to 16: reset the modem three seconds after the port opened, and fail when no
// "OK" came in the 16 seconds after the opening.
void ModemInitialisation(HWND window, std::int32_t step) {
    // 1. The reader thread sets DialStep when the modem answers (100) or refuses (10): count
    // only from the value seen, so such an answer is never overwritten by the count.
    if (!Engine.DialStep.compare_exchange_strong(step, step + 1)) return;
    if (step > kDialStepLastWait) {
        if (Engine.PortState == kPortOpen) Engine.PortState = kPortToClose;
        if (!UserRun()) Engine.FailCount += 1;
        PostError(ErrorModemInit);
        if (UserRun()) {
            SetTimerMode(window, settings.displayPeriod);
            return;
        }
        Engine.DialStep = 0;
        EndFailedAttempt(window);
        return;
    }
    // 2.
    if (step + 1 == kDialStepReset) {
        Engine.WatchdogArmed = 0;
        Engine.ConnectSecond = Engine.LastSecond.load();
        SetAndShowOverrideText(window, "MODEM");
        SendCommand(window, "ATZ");
    }
}

// DialStep 100: the modem answered; two minutes after "ATZ" without CONNECT the attempt ends.
void DiallingWatchdog(HWND window) {
    // 1.
    if (Engine.LastSecond != Engine.ConnectSecond) return;
    // 2. One minute has passed.
    if (Engine.WatchdogArmed == 0) {
        Engine.WatchdogArmed = 1;
        return;
    }
    // 3. Two minutes: no code is posted for this time-out.
    if (Engine.PortState == kPortOpen) Engine.PortState = kPortToClose;
    DisableClockPrivilege();
    if (UserRun() || Engine.RunDone != kRunNoResult) {
        SetTimerMode(window, settings.displayPeriod);
    } else {
        Modem.ModemState = AwaitResetOk;
        // The next attempt starts from the waiting phase; left at 100, the run would only
        // see this watchdog again every minute and never retry.
        Engine.DialStep = 0;
        EndFailedAttempt(window);
    }
    ClearStatusText(window);
}

} // namespace

// The "S" call of the external time-setting program, once per program run, on machines that
// need it (IBM AT compatibles under NT). False when it is needed and could not be started.
bool TimeSetterReady() {
    if (settings.machine != IbmAt || settings.os == Win95 || Engine.TimeSetterStage != 0)
        return true;
    Engine.TimeSetterStage = 1;
    TimeSetterRunner runTimeSetter = RunTimeSetterHandler.load();
    if (runTimeSetter == nullptr || runTimeSetter(0) == 0) {
        Engine.TimeSetterStage = 0;
        return false;
    }
    Engine.TimeSetterStage = 2;
    return true;
}

void StartManualSynchronization(HWND window) {
    // 1.
    if (!TimeSetterReady()) return;
    // 2.
    GrayRunCommands(window);
    // 3.
    Engine.WaitCounter = 1;
    Engine.RetryWait = 0;
    Engine.DialStep = 0;
    Engine.FailCount = 0;
    Engine.FailedCalls = 0;
    Errors.LastErrorCode = 0;
    Engine.RunDone = kRunNoResult;
    Engine.SyncRequested = 1;
    Modem.ModemState = AwaitResetOk;
    Engine.WaitThreshold = kWaitThresholdCounting;
    Engine.LoadDelayCount = 0;
    // 4. Without its timer the run never starts: the commands are freed again, or nothing
    // could start a run any more.
    if (SetTimerMode(window, kModeRun) == 0) EnableRunCommands(window);
}

void RunTick(HWND window) {
    // 1.
    TimeRecord now{};
    GetLocalTime(&now);
    Engine.NowSample.Store(now);
    Engine.TickCount += 1;
    if (now.wSecond == Engine.LastSecond) return;
    // 2. A new second. From 59 to 0 the difference is negative: not a skip.
    if (Engine.LastHour > now.wHour) Engine.RedrawAll = 1;
    Engine.LastHour = now.wHour;
    Engine.TicksLastSecond = Engine.TickCount.load();
    if (now.wSecond - Engine.LastSecond > 1 && Engine.WaitCounter != 1) Engine.SkippedSeconds += 1;
    Engine.TickCount = 0;
    Engine.LastSecond = now.wSecond;
    // 3. Also while an error box is open: the box holds no thread, so nothing waits inside it
    // for the port, and a dead port is freed at once.
    if (Engine.PortState == kPortToClose) {
        Engine.PortState = kPortClosed;
        if (ClosePort(window) == 0) Engine.PortState = kPortToClose;
    }
    // 4.
    RefreshDisplay(window);
    // 5.
    std::int32_t step = Engine.DialStep;
    if (step == 0)
        WaitingPhase(window);
    else if (step == kDialStepAnswered)
        DiallingWatchdog(window);
    else
        ModemInitialisation(window, step);
}

void SaveEndedRun() {
    if (SaveHistoryAndLog() != 0) PostError(ErrorCantCreateFile);
}

void SaveFailedRun() {
    NoticeRunFailure(Errors.LastErrorCode.load());
    SaveEndedRun();
}

void EndFailedAttempt(HWND window) {
    // 1. The third counted failure: the run gives up.
    if (Engine.FailCount > kFailuresBeforeGivingUp) {
        Engine.FailCount = 0;
        Engine.FailedCalls = 0;
        NoticeRunFailure(Errors.LastErrorCode.load());
        bool saveFailed = SaveHistoryAndLog() != 0;
        ClearAllErrors();
        // A history or log that cannot be written is said after the clearing, or it would
        // be lost with the other codes.
        if (saveFailed) PostError(ErrorCantCreateFile);
        SetTimerMode(window, settings.displayPeriod);
    }
    // 2.
    Engine.WaitThreshold = kWaitThresholdCounting;
    Engine.RetryWait = settings.wait;
    Engine.WaitCounter = 1;
    Engine.LoadDelayCount = 0;
    if (settings.showError) ShowAllPendingErrors();
    ClearStatusText(window);
}
