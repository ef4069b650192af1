// The two run commands as the main window's command table runs them: a run that holds them
// (Busy) keeps them from doing anything, however they arrive.
#include "engine/run_commands.h"

#include "engine/desktop_notices.h"
#include "engine/engine_state.h"

void RunCommand(HWND window, UINT command) {
    // A second start while a run is going would open the port the call holds, fail and leave
    // the call going on with nothing watching it: while Busy, nothing happens.
    if (Engine.Busy != 0) return;
    if (command == CMD_SYNCHRONIZATION)
        StartManualSynchronization(window);
    else if (command == CMD_CORRECTION) {
        // Its result is a correction's, whatever SyncRequested still says of the last run.
        NoticeRunKind(false);
        StartManualCorrection(window);
    }
}
