// The two dialogs of the main window's commands: Configuration (resource 101, edits the
// settings and the connection record) and About (resource 100).
#pragma once

#include "platform/types.h"

struct ConnectionRecord;

// Runs the configuration dialog modally over `record`; the dialog's result (1 whether it was
// left with OK or Cancel: configState tells which), -1 when it could not be shown.
int RunConfigurationDialog(HWND window, ConnectionRecord* record);
// Runs the About dialog modally.
int RunAboutDialog(HWND window);
