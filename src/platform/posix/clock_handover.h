// How a program this process starts gets the clock this process keeps: the clock source in
// use may register a function giving the QUORVANE_CLOCK value that describes it as it is now;
// starting a program puts that value in the program's environment. With nothing registered
// (the machine's clock, which every process reads alike) the program inherits ours. A file
// of its own, so that starting programs or taking the single-copy marker does not bring in the
// clock sources.
#pragma once

#include <string>

using ClockDescriber = std::string (*)();

void SetClockDescriber(ClockDescriber describer);
// The registered function, or null.
ClockDescriber GetClockDescriber();

// Whether a QUORVANE_CLOCK value chooses the virtual clock ("virtual" or "virtual:..."); any
// other value is the machine's clock or refused at start-up.
bool ClockTextIsVirtual(const char* text);
