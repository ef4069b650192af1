// The two run commands of the main window: a synchronization (Shift+Page Up) and a correction
// (Shift+Page Down) started by the user.
#pragma once

#include "platform/types.h"

void StartManualSynchronization(HWND window);
void StartManualCorrection(HWND window);

// Command 256 (Synchronization) or 257 (Correction) from the accelerator, a menu or a message:
// nothing while a run holds the commands (Busy is 1), else the command's start.
void RunCommand(HWND window, UINT command);

#include <cstdint>

// The external time-setting program: `finish` 0 runs "S", 1 runs "G"; nonzero when started.
std::int32_t RunTimeSetter(std::int32_t finish);
