// The synchronization run: the Synchronization command, the run mode's tick with its waiting
// phase, the modem's reset and the dialling watchdog, the connected mode's tick with the
// connection watchdog and "TELJJY", and the end of a failed automatic attempt. RunTick and
// ConnectedTick are declared with the other tick handlers in engine_state.h.
#pragma once

#include <cstdint>

#include "platform/types.h"

// Seconds of modem initialisation before the attempt fails with code 7: DialStep counts from 1
// once a second, "ATZ" goes out when it reaches 4, and a count past 16 without "OK" fails.
inline constexpr std::int32_t kDialStepReset = 4;
inline constexpr std::int32_t kDialStepLastWait = 15;
// DialStep once the modem has answered the reset (the dialogue sets it).
inline constexpr std::int32_t kDialStepAnswered = 100;
// An automatic run gives up when a counted failure finds more than this many before it.
inline constexpr std::int32_t kFailuresBeforeGivingUp = 2;
// A start postponed for load more often than this asks whether to go on.
inline constexpr std::int32_t kLoadDelaysBeforeAsking = 20;
// WaitThreshold: the least ticks a second needs to count while waiting, and the value that
// stops the counting once the attempt has begun.
inline constexpr std::int32_t kWaitThresholdCounting = 8;
inline constexpr std::int32_t kWaitThresholdStarted = 10000;

// The load question of the waiting phase.
inline constexpr const char* kLoadQuestionText =
    "CPU load is too high! Closing other windows is recommended\nsince adjusting operation may "
    "cause low accuracy on this condition.You dare continue now?";
inline constexpr const char* kLoadQuestionCaption = "NUV Warning!";

// The Synchronization command: a run of one attempt that synchronizes whatever the schedule
// and dontSynchronize say. Nothing happens when the external time-setting program is needed
// and cannot be started.
void StartManualSynchronization(HWND window);

// The "S" call of the external time-setting program before a run, once per program run, on
// machines that need it (IBM AT compatibles outside 95/98), through RunTimeSetterHandler. False
// when it is needed and could not be started (the stage is 0 again and the run must not start).
bool TimeSetterReady();

// The end of a failed automatic attempt: at the third counted failure the run gives up (history
// and log written, codes cleared, idle); otherwise the next attempt waits `wait` seconds.
// Counted are a port that cannot be opened, a modem that does not answer its reset and a call
// that connected and then failed (the modem dialogue counts that one and calls this to give up).
void EndFailedAttempt(HWND window);

// An automatic run that has just ended after its call without a result (the line failed after
// CONNECT, or the connection watchdog ended it): its history and the failure's log line are
// written now, as when a run gives up; left for later, the next run would start with no error
// and the failure would never be logged. Code 9 when a file cannot be written.
void SaveEndedRun();
// SaveEndedRun for an automatic run that ended without a result: the desktop is told its
// failure (the last error's message) first.
void SaveFailedRun();

// The correction run's decision at the end of an automatic run's waiting phase when no
// synchronization is due: it corrects the clock or goes back to idle. Defined with the
// correction run.
void DecideCorrection(HWND window);
