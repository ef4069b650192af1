// Stand-ins for the run code (the synchronization and correction runs and the time-setting
// program) so that the window builds and runs before that code is here. Weak: the real
// definitions replace them. The Synchronization command starts the run as the real one does
// (the commands grayed, Busy, the run's fields, mode 99); its waiting phase does nothing.
#include "engine/engine_state.h"
#include "engine/errors.h"
#include "engine/run_commands.h"
#include "link/modem.h"
#include "link/serial_port.h"

__attribute__((weak)) void StartManualSynchronization(HWND window) {
    EnableMenuItem(window, kCommandSynchronization, MF_BYCOMMAND | MF_GRAYED | MF_DISABLED);
    EnableMenuItem(window, kCommandCorrection, MF_BYCOMMAND | MF_GRAYED | MF_DISABLED);
    Engine.Busy = 1;
    Engine.WaitCounter = 1;
    Engine.RetryWait = 0;
    Engine.DialStep = 0;
    Errors.LastErrorCode = 0;
    Engine.RunDone = 0;
    Engine.SyncRequested = 1;
    Modem.ModemState = AwaitResetOk;
    Engine.WaitThreshold = 8;
    Engine.LoadDelayCount = 0;
    SetTimerMode(window, kModeRun);
}

__attribute__((weak)) void StartManualCorrection(HWND) {}
__attribute__((weak)) void RunTick(HWND) {}
__attribute__((weak)) void ConnectedTick(HWND) {}
__attribute__((weak)) void CorrectionTick(HWND) {}
__attribute__((weak)) void CoolDownTick(HWND) {}
__attribute__((weak)) std::int32_t RunTimeSetter(std::int32_t) {
    return 0;
}
