// read_shim.h: bench_sync's own stamp of the reads that bring a line's end. The benchmark is
// linked with read() wrapped (-Wl,--wrap=read), so every read() of the program's code goes
// through the shim: it takes CLOCK_MONOTONIC as soon as read() returns and, when the bytes hold
// a CR from a terminal, keeps the instant and the thread. A watcher thread notes the scheduling
// policy of each thread seen reading, without slowing the reader.
#pragma once

#include <string>
#include <vector>

#include "set_judge.h"

namespace benchsync {

// The line-end reads stamped since the last call.
std::vector<LineEndRead> TakeLineEndReads();

// Starts and stops the watcher of the readers' scheduling.
void StartSchedulingWatch();
void StopSchedulingWatch();

// The scheduling policy seen for thread `tid` ("SCHED_FIFO 10", "SCHED_OTHER nice 0"), or
// "unknown" when the watcher never saw it.
std::string SchedulingOf(long tid);

} // namespace benchsync
