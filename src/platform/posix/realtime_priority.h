// Real-time priority for the threads that stamp events (the serial reader, the multimedia
// timer), by the first way this system allows, and a report of what each really got.
#pragma once

#include <string>
#include <sys/types.h>

// The kinds of thread the reports are kept for (PRIORITY_REPORT_* of platform/serial.h).
// Raises thread `tid` of this process to the lowest real-time priority: SCHED_FIFO directly
// (root, CAP_SYS_NICE or RLIMIT_RTPRIO allow it), else the best nice RLIMIT_NICE allows at
// once and RealtimeKit asked from a thread of its own (at most a second; the caller never
// waits for it). Children forked by the thread start at normal priority. True when the thread
// runs real-time on return; a RealtimeKit answer arrives in the report later.
bool RaiseToRealtime(pid_t tid, int kind);

// What the last thread of `kind` runs with, as "SCHED_FIFO 1 (direct)", "SCHED_RR 1 (rtkit)",
// "SCHED_OTHER nice -5 (refused: EPERM; rtkit: no system bus)"; "" before any. `settled` is
// false while RealtimeKit has not answered yet.
std::string PriorityReport(int kind, bool* settled);
