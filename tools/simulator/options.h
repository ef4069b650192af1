// Command-line options of quorvane-sim.
#pragma once

#include "scenarios.h"
#include "service_format.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace sim {

struct Options {
    bool tcp = false;           // listen on TCP instead of opening a pseudo-terminal
    int tcpPort = 0;            // TCP port; 0 picks a free one
    int64_t offsetMs = 0;       // simulator clock minus the real clock
    int service = 0;            // service of a number that is none of the known ones
    int ringMs = 2000;          // time from the dial command to its answer
    int guardMs = 1000;         // escape guard time before and after "+++"
    int pace = 0;               // baud rate the time-code lines are paced at; 0 = all at once
    long calls = 0;             // exit after this many dial commands have ended; 0 = never
    std::string recordPath;     // machine-readable record; empty = none
    unsigned seed = 1;          // seed of the garbage lines
    bool banner = true;         // the USA service sends its header lines first
    bool mark = true;           // time-code lines end with the on-time mark '*'
    bool lenientEscape = false; // a CR or LF right after "+++" does not break the guard time
    bool quiet = false;         // no event log on stderr
    ZoneWords words = DefaultZoneWords();             // zone words per service
    std::vector<std::pair<int, std::string>> numbers; // extra telephone numbers per service
    Scenarios scenarios;                              // faults
};

enum class ParseOutcome { Run, Help, Error };

ParseOutcome ParseOptions(int argc, char** argv, Options& options, std::string& error);
std::string HelpText();

} // namespace sim
