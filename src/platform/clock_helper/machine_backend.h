// The clock helper on the machine's own clock: the system clock stepped by an offset and the
// battery clock (/dev/rtc0) written from it. Linked only into the helper.
#pragma once

#include <string>

#include "platform/clock_helper/clock_serve.h"

// The backend of `quorvane-clock --serve`.
ClockBackend MachineClockBackend();

// Writes /dev/rtc0 from the system clock: its whole second at once, or the start of the next
// second; in UTC or local time as /etc/adjtime says. The caller raises the right around it.
// 0 with a sentence for the report in *message ("ZIZODI G: ..."), else an errno value (ENODEV:
// no battery clock device, EPERM: no right, EIO: it refused) with the reason.
int WriteMachineBatteryClock(bool atNextSecond, std::string* message);
