// The clock helper's one right, CAP_SYS_TIME: kept permitted and nothing else, raised into the
// effective set only around a call that sets a clock and dropped right after.
#pragma once

// Leaves the process (its one thread) with CAP_SYS_TIME permitted at most: every other
// capability leaves the permitted set, the effective and inheritable sets and the ambient set
// are emptied. False when the kernel refused.
bool LimitToClockRight();
// Whether CAP_SYS_TIME is in the permitted set.
bool ClockRightPermitted();
// CAP_SYS_TIME into the effective set, only when it is permitted.
void RaiseClockRight();
// The effective set emptied.
void DropClockRight();
