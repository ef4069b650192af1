// How a window layer keeps its window thread responsive while that thread sleeps: Sleep asks
// the registered function first. It returns true when it has waited the time itself (it was
// called on its window thread and served requests from other threads meanwhile), false to let
// Sleep simply suspend the calling thread.
//
// Likewise a wait for another thread's work (the TCP link's lookup and connect): the registered
// function, called on its window thread, keeps the window's timer ticking and its posted
// messages and requests served (never the user's input, which waits) until `done` holds or the
// time is up.
#pragma once

#include <functional>

#include "platform/types.h"

using WindowThreadSleep = bool (*)(DWORD ms);

// Registers the window layer's function (null removes it).
void SetWindowThreadSleep(WindowThreadSleep sleeper);

using WindowThreadWait = bool (*)(const std::function<bool()>& done, DWORD timeoutMs);

// Registers the window layer's wait (null removes it).
void SetWindowThreadWait(WindowThreadWait wait);

// Waits until `done` holds or `timeoutMs` passed, serving the window thread when called on it
// (true), else returns false at once: the caller then waits in its own way.
bool WaitServingWindowThread(const std::function<bool()>& done, DWORD timeoutMs);
