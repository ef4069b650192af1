// The clock helper on the program's virtual clock: the clock's offset lives in a sealed memory
// file the program hands over once (AttachVirtual); a set adds to it. It never reaches the
// machine's clock or battery clock.
#pragma once

#include "platform/clock_helper/clock_serve.h"

// The backend of `quorvane-clock --serve --virtual`; `holdsRight` false (--right=none) makes it
// answer that the right is not held, and refuse every set.
ClockBackend VirtualClockBackend(bool holdsRight);
