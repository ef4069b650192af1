// What ZIZODI reads of the machine's clock itself, linked only into ZIZODI (no test links it):
// the kernel's NTP state read with adjtimex (modes 0: read only). Writing the battery clock is
// the clock helper's (quorvane-clock), the one file that holds the right.
#include <sys/timex.h>

#include "platform/machine_clock/machine_clock.h"

KernelClockState ReadKernelClockState() {
    KernelClockState state;
    timex request{};
    request.modes = 0; // read only
    const int result = adjtimex(&request);
    if (result < 0) return state;
    state.read = true;
    state.synchronized = (request.status & STA_UNSYNC) == 0;
    state.estimatedErrorUs = request.esterror;
    // The offset is in microseconds, or nanoseconds with STA_NANO.
    state.offsetUs = (request.status & STA_NANO) != 0 ? request.offset / 1000 : request.offset;
    return state;
}
