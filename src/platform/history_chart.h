// Platform layer: the history chart, a window of its own that plots DEVO.LOG (each
// synchronization's offset and each correction over time, with the learned drift rate) and
// follows the log while it is open. Nothing of it exists until it is first shown.
#pragma once

#include "platform/types.h"

// Shows the chart (made and filled now, or brought to the front when it is open already).
// Nonzero when it is shown.
BOOL ShowHistoryChart(HWND owner);
