// The right to set the clock (CAP_SYS_TIME) raised into, or dropped from, the calling thread's
// effective set. Linked by the program's system clock and by ZIZODI only: no test links it.
#pragma once

// True when the request was made; the call that follows finds out whether the right is held.
bool SetClockCapabilityEffective(bool raise);
