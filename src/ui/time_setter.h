// The external time-setting program ZIZODI: an executable file among the program's own files,
// called with "S" before the first synchronization or correction of the program's life and
// with "G" after the first run that has set the clock, on IBM AT compatible machines that do
// not run 95/98. Its stage lives in Engine.TimeSetterStage.
#pragma once

#include <cstdint>

// Starts ZIZODI with "S" (finish 0) or "G" (finish 1) and waits for it at most 5 seconds,
// whether it ends or not. Nonzero when it could be started; otherwise the main window comes to
// the front and a box says that ZIZODI cannot be found, and the result is 0.
std::int32_t RunTimeSetter(std::int32_t finish);
