// The machine's clock as a clock source: read here, set through the program's clock helper
// (which alone holds the right), the battery clock /dev/rtc0 read in RTC mode. Only the program
// links it.
#pragma once

// Hand the system source to the clock layer. The program calls it first thing at start-up,
// before any clock call; then QUORVANE_CLOCK=system (or unset) selects it.
void InstallSystemClock();
