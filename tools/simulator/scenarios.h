// Fault scenarios: how the modem or the line misbehaves on purpose.
#pragma once

#include <string>
#include <vector>

namespace sim {

// A result word given to dial commands instead of CONNECT.
struct DialFault {
    std::string word; // "BUSY", "NO ANSWER", "NO DIALTONE", "NO CARRIER" or "ERROR"
    long count = 0;   // dial commands it answers; 0 = every one from its turn on
};

struct Scenarios {
    bool silent = false;    // the modem answers nothing at all, not even an echo
    long errorInit = -1;    // ERROR to initialise commands: -1 off, 0 always, N the first N
    long errorInitUsed = 0; // initialise commands answered ERROR so far
    std::vector<DialFault> dialFaults; // taken in order: the first dials get the first fault
    bool garbage = false;              // a garbage line between every two time-code lines
    long longLength = 0;               // time-code lines padded to this length (0 = off)
    long nulPosition = -1;             // a NUL byte inserted at this index of every time-code line
    long dropAfter = -1;               // NO CARRIER after this many time-code lines
    long hangupMidAfter = -1;          // after this many lines the next is cut mid-line
};

// Adds one scenario given as NAME or NAME=N; false with a message when it is unknown.
bool AddScenario(Scenarios& scenarios, const std::string& item, std::string& error);

// The result word for the dial command number `dialIndex` (0 first), or "" to connect.
std::string DialFaultFor(const Scenarios& scenarios, long dialIndex);

// The names and meanings, for --help.
const char* ScenarioHelp();

} // namespace sim
