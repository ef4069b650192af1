// The two run commands of the main window: a synchronization (Shift+Page Up) and a correction
// (Shift+Page Down) started by the user.
#pragma once

#include "platform/types.h"

void StartManualSynchronization(HWND window);
void StartManualCorrection(HWND window);

#include <cstdint>

// The external time-setting program: `finish` 0 runs "S", 1 runs "G"; nonzero when started.
std::int32_t RunTimeSetter(std::int32_t finish);
