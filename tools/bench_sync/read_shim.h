// read_shim.h: bench_sync's own stamp of the reader's wakes and of the reads that bring a line's
// end. The benchmark is linked with read() and poll() wrapped (-Wl,--wrap=read,--wrap=poll), so
// every call of the program's code goes through the shim: it takes CLOCK_MONOTONIC as soon as
// the call returns and keeps the instant and the thread of a read whose bytes hold a CR from a
// terminal and of a poll that found a terminal readable. A watcher thread notes the scheduling
// policy of each thread seen reading, without slowing the reader.
#pragma once

#include <string>
#include <vector>

#include "set_judge.h"

namespace benchsync {

// The wakes and line-end reads stamped since the last call.
std::vector<ShimEvent> TakeShimEvents();

// Starts and stops the watcher of the readers' scheduling.
void StartSchedulingWatch();
void StopSchedulingWatch();

// The scheduling policy seen for thread `tid` ("SCHED_FIFO 10", "SCHED_OTHER nice 0"), or
// "unknown" when the watcher never saw it.
std::string SchedulingOf(long tid);

} // namespace benchsync
