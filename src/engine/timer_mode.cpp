// Switching the engine's timer between its modes, the run-finished step that the first switch
// after a run's result performs, and the dispatch of window-timer and multimedia-timer ticks to
// the handler of the current mode.
#include <cstdint>
#include <mutex>

#include "clock/history.h"
#include "clock/settings.h"
#include "engine/desktop_notices.h"
#include "engine/engine_state.h"
#include "engine/errors.h"
#include "engine/sync_run.h"
#include "link/chrony_link.h"
#include "platform/window.h"

std::atomic<TickHandler> RunTickHandler{nullptr};
std::atomic<TickHandler> ConnectedTickHandler{nullptr};
std::atomic<TickHandler> CorrectionTickHandler{nullptr};
std::atomic<TickHandler> CoolDownTickHandler{nullptr};
std::atomic<TimeSetterRunner> RunTimeSetterHandler{nullptr};

namespace {

void CallHandler(const std::atomic<TickHandler>& handler, HWND window) {
    TickHandler tick = handler.load();
    if (tick != nullptr) tick(window);
}

// True while a tick handler runs on this thread. Boxes never hold a run, but a handler may still
// wait (the port's closing, the external program), and a wait on the window thread serves what
// other threads ask of it: a tick that comes through such a wait is dropped, so that no handler
// runs inside itself or inside another mode's handler. The next tick after it is handled.
thread_local bool TickRunning = false;

class TickScope {
  public:
    TickScope() : entered_(!TickRunning) { TickRunning = true; }
    ~TickScope() {
        if (entered_) TickRunning = false;
    }
    bool Entered() const { return entered_; }

  private:
    bool entered_;
};

// The run-finished step: the run's result is shown (with showDialog), the external program's
// "G" call is made once, the error codes are dropped and history and log are written.
void RunFinishedStep() {
    // Taking RunDone from 1 to 2 in one step: when the reader thread and the window thread
    // switch modes at the same moment, only one of them handles the result.
    std::int32_t clockSet = kRunClockSet;
    if (!Engine.RunDone.compare_exchange_strong(clockSet, kRunResultHandled)) return;

    // With SetClock=0 the run set nothing (chronyd keeps the clock): no battery clock to write.
    if (Engine.TimeSetterStage == 2 && settings.machine == IbmAt && settings.os != Win95 &&
        ProgramSetsClock()) {
        Engine.TimeSetterStage = 3;
        TimeSetterRunner runTimeSetter = RunTimeSetterHandler.load();
        if (runTimeSetter != nullptr) runTimeSetter(1);
    }
    // The desktop is told whatever the result box option says (nothing once the program ends).
    NoticeRunResult();
    // Once the program is ending nobody is asked: the result goes to the log below.
    if (settings.showDialog && Engine.Ending == 0) {
        ShowPendingError(PostError(ErrorRunResult));
        ShowPendingError(ErrorTendencyStale);
    }
    ClearAllErrors();
    SaveEndedRun();
}

// Stops the timer that carries the current mode.
void StopTimerInForce() {
    if (Engine.TimerMode < kModeRun && Engine.MMInUse == 1) {
        UINT id = Engine.MMTimerId.exchange(0);
        if (id != 0) timeKillEvent(id);
    } else {
        KillTimer(Engine.TimerWindow, Engine.TimerId);
    }
}

// Arms the timer of mode `kind`; 1 on success, else 0 with code 8 posted.
std::int32_t ArmTimer(HWND window, std::int32_t kind) {
    // The end has stopped every timer: none is armed again (a run ending on the reader thread
    // while the port closes switches back to idle), and no error is posted for it.
    if (Engine.Ending != 0) return 0;
    DWORD_PTR user = reinterpret_cast<DWORD_PTR>(window);
    if (kind < kModeRun && Engine.MMInUse == 1) {
        if (kind == kModeCorrection) {
            Engine.MMTimerId = timeSetEvent(Engine.CorrectionPeriod, Engine.MMResolution,
                                            CorrectionTimerProc, user, TIME_PERIODIC);
        } else if (kind == kModeConnected) {
            Engine.ConnectSecond = Engine.LastSecond.load();
            Engine.WatchdogArmed = 0;
            Engine.MMTimerId = timeSetEvent(Engine.ConnectPeriod, Engine.MMResolution,
                                            ConnectedTimerProc, user, TIME_PERIODIC);
        }
        if (Engine.MMTimerId != 0) return 1;
        PostError(ErrorWindowTimer);
        return 0;
    }
    if (SetTimer(window, kWindowTimerId, static_cast<UINT>(kind)) != 0) {
        Engine.TimerWindow = window;
        Engine.TimerId = kWindowTimerId;
        return 1;
    }
    PostError(ErrorWindowTimer);
    return 0;
}

} // namespace

// In steps of Sleep(1): a holder may be stopping a multimedia timer whose procedure waits for
// the window thread, which Sleep keeps serving.
std::unique_lock<std::mutex> TakeModeLock() {
    std::unique_lock<std::mutex> hold(Engine.ModeLock, std::try_to_lock);
    while (!hold.owns_lock()) {
        Sleep(1);
        hold.try_lock();
    }
    return hold;
}

// The stop of the old timer and the arming of the new one each run under Engine.ModeLock, so
// two threads switching at once (the reader thread's modem dialogue, the window thread's
// commands and ticks) never both stop the same timer and both arm one: exactly one timer is in
// force afterwards, the one of the TimerMode that won. Message boxes stay outside the lock:
// the run-finished step (boxes, the history and the log) sits between stop and arm, so the
// switch lets the lock go for it and takes it again to arm. A switch that ran meanwhile (on
// another thread, or dispatched by a box's modal loop on this one) has armed its timer by
// then; ModeSwitches tells, and that timer is stopped before ours is armed. For one thread
// alone the order of effects is unchanged: stop, clear the status word, run-finished step,
// arm, TimerMode, pending errors. The pending errors are shown after the lock is let go.
std::int32_t SetTimerMode(HWND window, std::int32_t kind) {
    std::int32_t result = 1;
    std::unique_lock<std::mutex> hold = TakeModeLock();
    if (kind != Engine.TimerMode) {
        StopTimerInForce();
        if (kind >= kModeRun) {
            Engine.OverrideText.Clear();
            InvalidateRect(window, nullptr, kTrue);
        }
        if (Engine.RunDone == kRunClockSet) {
            const std::uint32_t switches = Engine.ModeSwitches;
            hold.unlock();
            RunFinishedStep();
            hold = TakeModeLock();
            if (Engine.ModeSwitches != switches) StopTimerInForce();
        }
        result = ArmTimer(window, kind);
        ++Engine.ModeSwitches;
        // A timer that could not be made leaves the old mode, although its timer is stopped:
        // no handler runs until another switch succeeds.
        if (result == 1) Engine.TimerMode = kind;
    }
    hold.unlock();
    if ((settings.showError || Engine.RetryWait == 0) && Engine.Ending == 0) ShowAllPendingErrors();
    return result;
}

void OnSetTimerModeCommand(HWND window, LPARAM kind) {
    SetTimerMode(window, static_cast<std::int32_t>(kind));
}

void OnWindowTimer(HWND window) {
    TickScope tick;
    if (!tick.Entered()) return;
    switch (Engine.TimerMode.load()) {
    case kModeRun:
        CallHandler(RunTickHandler, window);
        break;
    case kModeConnected:
        if (Engine.MMInUse == 1) return;
        CallHandler(ConnectedTickHandler, window);
        break;
    case kModeCorrection:
        if (Engine.MMInUse == 1) return;
        CallHandler(CorrectionTickHandler, window);
        break;
    case kModeCoolDown:
        if (Engine.MMInUse == 1) return;
        CallHandler(CoolDownTickHandler, window);
        break;
    default:
        IdleTick(window);
        break;
    }
}

// The correction's timer keeps running after the correction tick has written mode 3 directly:
// from then on it carries the cool-down.
void CorrectionTimerProc(UINT, UINT, DWORD_PTR user, DWORD_PTR, DWORD_PTR) {
    TickScope tick;
    if (!tick.Entered()) return;
    HWND window = reinterpret_cast<HWND>(user);
    switch (Engine.TimerMode.load()) {
    case kModeCorrection:
        CallHandler(CorrectionTickHandler, window);
        break;
    case kModeCoolDown:
        CallHandler(CoolDownTickHandler, window);
        break;
    default: // the switch away from the correction is stopping this timer
        break;
    }
}

void ConnectedTimerProc(UINT, UINT, DWORD_PTR user, DWORD_PTR, DWORD_PTR) {
    TickScope tick;
    if (!tick.Entered()) return;
    if (Engine.TimerMode != kModeConnected) return; // being stopped by a switch
    CallHandler(ConnectedTickHandler, reinterpret_cast<HWND>(user));
}
