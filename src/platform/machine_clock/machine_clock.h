// What ZIZODI reads of the machine's own clock: the kernel's NTP state (read only, any user
// may). Linked only into ZIZODI.
#pragma once

// The kernel's NTP state, as the kernel reports it to a read-only request.
struct KernelClockState {
    bool read = false;         // the kernel answered
    bool synchronized = false; // STA_UNSYNC clear: something keeps the kernel's clock disciplined
    long estimatedErrorUs = 0; // the kernel's estimated error, microseconds
    long offsetUs = 0;         // a correction the kernel is still slewing, microseconds
};
KernelClockState ReadKernelClockState();
