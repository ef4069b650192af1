// Fault scenarios: parsing NAME[=N] and choosing the answer to each dial command.
#include "scenarios.h"

#include <cstdlib>

namespace sim {

// Accepts a non-negative base-10 count; empty text or trailing characters are rejected.
static bool ParseCount(const std::string& text, long& value) {
    if (text.empty()) return false;
    char* end = nullptr;
    long v = strtol(text.c_str(), &end, 10);
    if (*end != '\0' || v < 0) return false;
    value = v;
    return true;
}

// Splits at the first '=', e.g. "busy=2" gives name "busy" and count 2. The count is checked
// before the name, so "foo=x" reports a bad count rather than an unknown scenario.
bool AddScenario(Scenarios& s, const std::string& item, std::string& error) {
    std::string name = item;
    std::string valueText;
    bool hasValue = false;
    size_t eq = item.find('=');
    if (eq != std::string::npos) {
        name = item.substr(0, eq);
        valueText = item.substr(eq + 1);
        hasValue = true;
    }
    long value = 0;
    if (hasValue && !ParseCount(valueText, value)) {
        error = "scenario " + name + ": '" + valueText + "' is not a count";
        return false;
    }
    static const struct {
        const char* name;
        const char* word;
    } dialWords[] = {{"busy", "BUSY"},
                     {"no-answer", "NO ANSWER"},
                     {"no-dialtone", "NO DIALTONE"},
                     {"no-carrier", "NO CARRIER"},
                     {"error-dial", "ERROR"}};
    // Dial faults are appended in the order given. Without a count, a fault gets count 0: every
    // dial from its turn on.
    for (const auto& d : dialWords) {
        if (name == d.name) {
            s.dialFaults.push_back(DialFault{d.word, hasValue ? value : 0});
            return true;
        }
    }
    // silent and garbage take no count; "silent=1" falls through to the unknown-scenario error.
    if (name == "silent" && !hasValue) {
        s.silent = true;
    } else if (name == "error-init") {
        // Without a count, error-init becomes 0, which answers every initialise command with
        // ERROR; -1 means off.
        s.errorInit = hasValue ? value : 0;
    } else if (name == "garbage" && !hasValue) {
        s.garbage = true;
    } else if (name == "long") {
        // long, nul, drop and hangup-mid default to 400, 30, 5 and 3 when no count is given. An
        // explicit count, even 0, is stored as given.
        s.longLength = hasValue ? value : 400;
    } else if (name == "nul") {
        s.nulPosition = hasValue ? value : 30;
    } else if (name == "drop") {
        s.dropAfter = hasValue ? value : 5;
    } else if (name == "hangup-mid") {
        s.hangupMidAfter = hasValue ? value : 3;
    } else {
        error = "unknown scenario '" + item + "' (see --help)";
        return false;
    }
    return true;
}

// Walks the faults and adds up where each one starts. With busy=2 then no-answer=1, dials 0 and 1
// get BUSY; dial 2 has first=2 and 2<3, so NO ANSWER; dial 3 is past the list and gets ""
// (connect). A count-0 fault ends the walk, so any faults listed after it are never used.
std::string DialFaultFor(const Scenarios& s, long dialIndex) {
    long first = 0;
    for (const DialFault& f : s.dialFaults) {
        if (f.count == 0) return dialIndex >= first ? f.word : std::string();
        if (dialIndex < first + f.count) return f.word;
        first += f.count;
    }
    return std::string();
}

// Returns a static string literal that stays valid for the whole run.
const char* ScenarioHelp() {
    return "  silent          the modem answers nothing at all (no echo, no result words)\n"
           "  error-init[=N]  ERROR to every command line holding a command other than\n"
           "                  Z, E, H or D (the initialise command); with N only the first N\n"
           "  busy[=N]        BUSY to the dial command (with N: the next N dial commands)\n"
           "  no-answer[=N]   NO ANSWER to the dial command\n"
           "  no-dialtone[=N] NO DIALTONE to the dial command\n"
           "  no-carrier[=N]  NO CARRIER to the dial command\n"
           "  error-dial[=N]  ERROR to the dial command\n"
           "                  Dial faults are used in the order given: '--scenario busy=2\n"
           "                  --scenario no-answer=1' answers BUSY, BUSY, NO ANSWER, then\n"
           "                  connects. Without N a fault answers every dial from its turn on.\n"
           "  garbage         a line of random printable characters in the middle of every\n"
           "                  second, between the time-code lines\n"
           "  long[=N]        every time-code line padded with '.' to N characters (400)\n"
           "  nul[=N]         a NUL byte inserted at index N of every time-code line (30)\n"
           "  drop[=N]        the line drops after N time-code lines (5): NO CARRIER half a\n"
           "                  second after the Nth line, back in command mode\n"
           "  hangup-mid[=N]  after N whole time-code lines (3) the next one is cut in the\n"
           "                  middle, followed by NO CARRIER\n";
}

} // namespace sim
