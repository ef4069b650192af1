// The correction run: between synchronizations the clock is moved by the drift the tendency
// model predicts. The clock can only be set to whole seconds, so the set is made at the timer
// tick whose fraction of the second makes the whole-second result exact: the run counts ticks
// per second, waits for two successive seconds with the same count, computes the target tick
// and sets the clock there. It then lingers a few seconds in the cool-down mode to show its
// result and goes back to idle.
#pragma once

#include "platform/types.h"

// The Correction command: refuses with a box when no correction is possible, calls the
// time-setting program before the first run, and starts the correction mode at once (no wait,
// no load test, `correct` and `dontCorrect` ignored).
void StartManualCorrection(HWND window);

// The end of an automatic run's waiting phase when no synchronization is due: a correction
// below the `correct` threshold is abandoned (code 13 "Abort %ldms correction." with
// showDialog), nothing to correct or `dontCorrect` goes back to idle, else the correction mode.
void DecideCorrection(HWND window);

// CorrectionTick (mode 4) and CoolDownTick (mode 3) are declared with the other tick handlers
// in engine/engine_state.h.
