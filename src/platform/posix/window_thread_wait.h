// How a window layer keeps its window thread responsive while that thread sleeps: Sleep asks
// the registered function first. It returns true when it has waited the time itself (it was
// called on its window thread and served requests from other threads meanwhile), false to let
// Sleep simply suspend the calling thread.
#pragma once

#include "platform/types.h"

using WindowThreadSleep = bool (*)(DWORD ms);

// Registers the window layer's function (null removes it).
void SetWindowThreadSleep(WindowThreadSleep sleeper);
