// The machine's clock as a clock source: clock_gettime/clock_settime, CAP_SYS_TIME raised and
// dropped with libcap, the battery clock /dev/rtc0 (read in RTC mode, and written by a set
// only in RTC mode). Only the program links it.
#pragma once

// Hand the system source to the clock layer. The program calls it first thing at start-up,
// before any clock call; then QUORVANE_CLOCK=system (or unset) selects it.
void InstallSystemClock();
