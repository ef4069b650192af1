// The window procedure the headless window thread gives the engine by default: the window
// timer runs the engine's tick dispatch and command 267 switches its timer mode.
#include "engine/engine_state.h"
#include "platform/headless/headless_window.h"

void HeadlessEngineWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_TIMER) {
        OnWindowTimer(window);
    } else if (message == WM_COMMAND && (wParam & 0xFFFF) == CMD_SET_TIMER_MODE) {
        OnSetTimerModeCommand(window, lParam);
    }
    // WM_CLOSE is counted by the loop (HeadlessCloseRequests); nothing else is handled here.
}
