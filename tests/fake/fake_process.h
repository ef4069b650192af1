// The fake platform's programs: CreateProcessA "starts" a program when its path names an
// existing regular file (not a link), and records the path, the arguments and the fake time.
// A started program runs for a scripted number of fake milliseconds; WaitForProcess moves the
// fake time (through Sleep, so no timer ticks meanwhile) until the program ends or the wait
// times out, and can run a test's code while it waits. A program's exit code and what it
// writes to its standard output (RunForOutput) can be scripted by its file name. SearchPathA is
// the real one (common to both layers): a test puts the files it wants found on PATH.
// Thread-safe; Reset() between tests.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/process.h"

namespace FakeProcess {

struct Start {
    std::string path;
    std::vector<std::string> argv;
    std::int64_t tick = 0; // fake ms of the start (FakeWindow::Tick)
    bool started = false;  // a handle was returned
};

struct Wait {
    DWORD timeoutMs = 0;
    DWORD result = 0;
    std::int64_t tick = 0;   // fake ms when the wait began
    std::int64_t waited = 0; // fake ms the wait took
};

// What a program does when it is started.
struct Outcome {
    DWORD exitCode = 0;
    std::string output;        // written to its standard output (RunForOutput)
    std::int64_t runTime = -1; // fake ms it runs; -1: the time SetRunTime gave
};

// No programs, no calls, run time 0, no hook, no scripted outcomes.
void Reset();
// What every program whose file name (the last part of its path) is `fileName` does from now on.
void Script(const std::string& fileName, Outcome outcome);
// How long each program started from now on runs, in fake ms.
void SetRunTime(std::int64_t ms);
// Called while each wait is in progress (outside the fake's lock), before time moves.
void OnWait(std::function<void()> hook);

std::vector<Start> Starts();
std::vector<Wait> Waits();
int OpenHandles(); // handles returned and not given back

} // namespace FakeProcess
