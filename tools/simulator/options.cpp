// Command-line parsing and the --help text.
#include "options.h"

#include <cerrno>
#include <cstdlib>

namespace sim {

// Accepts a whole base-10 integer only if it lies in [low, high]. Null or empty text, trailing
// characters ("12x"), strtoll overflow and out-of-range values all return false and leave value
// unchanged.
static bool ParseInt(const char* text, int64_t low, int64_t high, int64_t& value) {
    if (text == nullptr || *text == '\0') return false;
    // strtoll sets errno only on failure, so a value left over from an earlier call would wrongly
    // reject a good number.
    errno = 0;
    char* end = nullptr;
    long long v = strtoll(text, &end, 10);
    // The check on *end rejects anything after the digits, such as "80 " or "8a"; a sign or
    // leading blanks are still taken by strtoll.
    if (errno != 0 || *end != '\0' || v < low || v > high) return false;
    value = v;
    return true;
}

// "N=TEXT" with N a service number.
static bool ParseServiceAssignment(const std::string& text, int& service, std::string& rest) {
    // Splits at the first '=', so "3=49=1" gives service 3 and rest "49=1".
    size_t eq = text.find('=');
    if (eq == std::string::npos) return false;
    int64_t n = 0;
    // The service must be 0 to kServiceCount-1; "=123" fails because ParseInt rejects the empty
    // left side.
    if (!ParseInt(text.substr(0, eq).c_str(), 0, kServiceCount - 1, n)) return false;
    service = int(n);
    rest = text.substr(eq + 1);
    return true;
}

// Walks argv from left to right. A repeated scalar option takes its last value, while each
// --number and --scenario adds one more entry. It returns Help as soon as -h or --help is seen,
// even if later arguments are bad; options before it are already stored in o. On Error, error
// holds a message for the user.
ParseOutcome ParseOptions(int argc, char** argv, Options& o, std::string& error) {
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        std::string value;
        bool hasInline = false;
        // Only arguments starting with "--" may carry an inline value: "--tcp=8080" becomes arg
        // "--tcp" with value "8080", while -h and -q are never split.
        if (arg.rfind("--", 0) == 0) {
            size_t eq = arg.find('=');
            if (eq != std::string::npos) {
                value = arg.substr(eq + 1);
                arg = arg.substr(0, eq);
                hasInline = true;
            }
        }
        // Yields the option's value: the inline part if there is one, otherwise the next argv
        // entry, advancing i so the loop skips it. For "--record" as the last argument the error
        // is "--record needs a value".
        auto next = [&](const char*& out) {
            if (hasInline) {
                out = value.c_str();
                return true;
            }
            if (i + 1 >= argc) {
                error = arg + " needs a value";
                return false;
            }
            out = argv[++i];
            return true;
        };
        // Combines next with ParseInt and builds a range message, e.g. "--tcp: 'x' is not a number
        // from 0 to 65535".
        auto number = [&](int64_t low, int64_t high, int64_t& out) {
            const char* text = nullptr;
            if (!next(text)) return false;
            if (!ParseInt(text, low, high, out)) {
                error = arg + ": '" + text + "' is not a number from " + std::to_string(low) +
                        " to " + std::to_string(high);
                return false;
            }
            return true;
        };
        int64_t n = 0;
        const char* text = nullptr;
        // arg has already been cut at '=', so "--help=x" also returns Help.
        if (arg == "-h" || arg == "--help") return ParseOutcome::Help;
        if (arg == "--tcp") {
            // Port 0 passes the range and is stored as is.
            if (!number(0, 65535, n)) return ParseOutcome::Error;
            o.tcp = true;
            o.tcpPort = int(n);
        } else if (arg == "--offset-ms") {
            // Up to about 292 years either way fits the nanosecond arithmetic.
            if (!number(-9000000000000LL, 9000000000000LL, n)) return ParseOutcome::Error;
            o.offsetMs = n;
        } else if (arg == "--service") {
            if (!number(0, kServiceCount - 1, n)) return ParseOutcome::Error;
            o.service = int(n);
        } else if (arg == "--ring-ms") {
            if (!number(0, 600000, n)) return ParseOutcome::Error;
            o.ringMs = int(n);
        } else if (arg == "--guard-ms") {
            if (!number(20, 60000, n)) return ParseOutcome::Error;
            o.guardMs = int(n);
        } else if (arg == "--pace") {
            if (!number(0, 1000000, n)) return ParseOutcome::Error;
            o.pace = int(n);
        } else if (arg == "--calls") {
            if (!number(0, 1000000000, n)) return ParseOutcome::Error;
            o.calls = long(n);
        } else if (arg == "--seed") {
            if (!number(0, 4294967295LL, n)) return ParseOutcome::Error;
            o.seed = unsigned(n);
        } else if (arg == "--record") {
            if (!next(text)) return ParseOutcome::Error;
            o.recordPath = text;
        } else if (arg == "--scenario") {
            if (!next(text)) return ParseOutcome::Error;
            // AddScenario writes its own message into error when it rejects the item.
            if (!AddScenario(o.scenarios, text, error)) return ParseOutcome::Error;
        } else if (arg == "--number") {
            if (!next(text)) return ParseOutcome::Error;
            int service = 0;
            std::string number;
            // The number must keep at least one digit once non-digits are dropped, so "0=+-" is
            // rejected. The stored text keeps its separators, and DigitsOf strips them again when
            // dialled numbers are matched.
            if (!ParseServiceAssignment(text, service, number) || DigitsOf(number).empty()) {
                error = std::string("--number: '") + text + "' is not SERVICE=NUMBER";
                return ParseOutcome::Error;
            }
            o.numbers.emplace_back(service, number);
        } else if (arg == "--zone-words") {
            if (!next(text)) return ParseOutcome::Error;
            int service = 0;
            std::string words;
            size_t comma = std::string::npos;
            // The rest is split at its first comma: "1=MEZ,MESZ" gives winter "MEZ" and summer
            // "MESZ", and "1=A,B,C" gives summer "B,C". Either word may be empty. If the service
            // part does not parse, comma stays npos and the error below is taken.
            if (ParseServiceAssignment(text, service, words)) comma = words.find(',');
            // Service 0 is refused because FormatTimeLine never passes zone words to the USA line.
            if (comma == std::string::npos || service == 0) {
                error = std::string("--zone-words: '") + text + "' is not SERVICE=WINTER,SUMMER";
                return ParseOutcome::Error;
            }
            o.words.winter[service] = words.substr(0, comma);
            o.words.summer[service] = words.substr(comma + 1);
        } else if (arg == "--no-banner" && !hasInline) {
            o.banner = false;
        } else if (arg == "--no-mark" && !hasInline) {
            o.mark = false;
        } else if (arg == "--lenient-escape" && !hasInline) {
            o.lenientEscape = true;
        } else if ((arg == "--quiet" || arg == "-q") && !hasInline) {
            o.quiet = true;
        } else {
            // The message quotes the whole original argument, including any inline "=value".
            error = "unknown option '" + std::string(argv[i]) + "' (see --help)";
            return ParseOutcome::Error;
        }
    }
    // Reached only when every argument was accepted.
    return ParseOutcome::Run;
}

std::string HelpText() {
    std::string text =
        "Usage: quorvane-sim [OPTIONS]\n"
        "\n"
        "A Hayes modem with five telephone time services behind it, on a pseudo-terminal\n"
        "(default) or a TCP port. The first line on stdout names the line to open:\n"
        "  PTY /dev/pts/N        or        TCP 127.0.0.1:PORT\n"
        "It serves one call after another until SIGTERM/SIGINT or --calls.\n"
        "\n"
        "Transport:\n"
        "  --tcp PORT            listen on 127.0.0.1:PORT instead (0 picks a free port); one\n"
        "                        client at a time, its disconnect is a dropped DTR\n"
        "                        On the pty, closing the last slave descriptor drops DTR.\n"
        "Clock:\n"
        "  --offset-ms MS        the simulator's clock is CLOCK_REALTIME + MS (may be negative\n"
        "                        and span days or years); the real clock is never set\n"
        "Modem:\n"
        "  --ring-ms MS          delay from a dial command to its answer (2000)\n"
        "  --guard-ms MS         escape guard time before and after \"+++\" (1000)\n"
        "  --lenient-escape      accept \"+++\" followed at once by CR/LF as an escape\n"
        "                        (a real modem does not: the CR breaks the guard time)\n"
        "Services:\n"
        "  --service N           service reached by a number that is none of the known ones (0)\n"
        "  --number N=NUMBER     one more telephone number for service N (0-4)\n"
        "  --zone-words N=W,S    standard/summer zone words of service N (1-4)\n"
        "  --pace BAUD           spread each time-code line as a line at BAUD would (10 bits a\n"
        "                        byte), its CR still on the second; 0 = all at once (default)\n"
        "  --no-banner           the USA service sends no header lines before its code\n"
        "  --no-mark             time-code lines of every service end without the on-time\n"
        "                        mark: the USA line after \"UTC(NIST)\", the others after\n"
        "                        their block of digits (no blanks, no '*')\n"
        "  --seed N              seed of the garbage scenario's random lines (1)\n"
        "Faults:\n"
        "  --scenario NAME[=N]   may be given several times:\n";
    // The scenario list from scenarios.cpp goes right under the --scenario entry, so the two parts
    // must stay in this order.
    text += ScenarioHelp();
    text +=
        "Output:\n"
        "  --record FILE         JSON lines, one per event, flushed at once (see README.md)\n"
        "  --calls N             exit after N dial commands have ended (0 = never)\n"
        "  -q, --quiet           no event log on stderr\n"
        "  -h, --help            this text\n"
        "\n"
        "Services and their numbers (the dialled digits must end with them):\n"
        "  0 USA (NIST)   1-303-494-4774   UTC, e.g.\n"
        "      47999 90-04-18 21:39:15 50 0 +.1 045.0 UTC(NIST) *\n"
        "  1 Netherlands  31-15-2617181    MEZ/MEZT\n"
        "  2 Belgium      32-2-3730320     CET/CEST\n"
        "  3 Germany      49-531-512038    MEZ/MESZ, e.g.\n"
        "      1995-01-23 20:58:51 MEZ  10402303260219950123195849740+40000500              *\n"
        "  4 Austria      43-3-16472366    CET/CEST\n"
        "Services 1-4 send Central European legal time (summer time from the last Sunday of\n"
        "March 01:00 UTC to the last Sunday of October 01:00 UTC). Every line ends (its CR) on\n"
        "the simulator-clock second that it shows, followed by LF.\n"
        "\n"
        "Modem: commands start with AT (any case) and end with CR; LF is ignored; echo is on\n"
        "until ATE0. ATZ resets (echo on); ATH0 hangs up; ATO returns on line; ATD<number>\n"
        "dials; any other command line answers OK. In data mode the service takes \"BYE\"\n"
        "(then NO CARRIER) and ignores other lines (\"TELJJY\", \"%\").\n";
    return text;
}

} // namespace sim
