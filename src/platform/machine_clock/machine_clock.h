// What ZIZODI does on the machine's own clock: the kernel's NTP state read (read only, any user
// may) and the battery clock written from the system clock. Linked only into ZIZODI: no test
// may reach the calls that can change the machine's clock.
#pragma once

#include <string>

// The kernel's NTP state, as the kernel reports it to a read-only request.
struct KernelClockState {
    bool read = false;         // the kernel answered
    bool synchronized = false; // STA_UNSYNC clear: something keeps the kernel's clock disciplined
    long estimatedErrorUs = 0; // the kernel's estimated error, microseconds
    long offsetUs = 0;         // a correction the kernel is still slewing, microseconds
};
KernelClockState ReadKernelClockState();

// Writes the machine's battery clock (/dev/rtc0) from the system clock at the start of the next
// second, in UTC or local time as /etc/adjtime says; CAP_SYS_TIME is raised only around the
// write. True with a sentence for the report in `message`, else false with the reason.
bool WriteMachineBatteryClock(std::string* message);
