// The program's few options, read the same way by the window program and the service.
#include "ui/command_line.h"

#include <cstring>

#include "quorvane_version.h"

// Starts at index 1 to skip the program's name. Every argument is read before the action is
// chosen, so an option's position does not matter.
CommandLine ParseCommandLine(int argc, const char* const* argv) {
    CommandLine result;
    bool help = false;
    bool version = false;
    bool headless = false;
    for (int i = 1; i < argc; ++i) {
        // A null entry counts as an empty argument, so it is refused as "unexpected argument ''".
        const char* argument = argv[i] != nullptr ? argv[i] : "";
        if (std::strcmp(argument, "--help") == 0 || std::strcmp(argument, "-h") == 0) {
            help = true;
        } else if (std::strcmp(argument, "--version") == 0) {
            version = true;
        } else if (std::strcmp(argument, "--headless") == 0) {
            headless = true;
        } else if (result.message.empty()) {
            result.message = argument[0] == '-'
                                 ? std::string("unknown option '") + argument + "'"
                                 : std::string("unexpected argument '") + argument + "'";
        }
    }
    // The order here sets which option wins: help, then version, then a refusal, then headless,
    // then the window. For example, "--version --bogus" prints the version and exits 0, and
    // "--headless --help" prints the help.
    if (help)
        result.action = CommandLineAction::Help;
    else if (version)
        result.action = CommandLineAction::Version;
    else if (!result.message.empty())
        result.action = CommandLineAction::Refused;
    else if (headless)
        result.action = CommandLineAction::Headless;
    // The message is cleared so that only a Refused result carries text, even when a bad argument
    // came with --help.
    if (result.action != CommandLineAction::Refused) result.message.clear();
    return result;
}

std::string HelpText() {
    return "Usage: quorvane [--headless]\n"
           "Keeps this computer's clock right by telephone: dials a time service through a\n"
           "Hayes modem, sets the clock from its time code and corrects the drift in between.\n"
           "\n"
           "Options:\n"
           "  --headless   run as a service without a window or a display: the same settings\n"
           "               (NUV.INI), schedule, runs and files; message boxes are written to\n"
           "               stderr and answered as a box left alone; SIGTERM or SIGHUP ends it\n"
           "  --help       show this text and exit\n"
           "  --version    show the program's version and exit\n"
           "\n"
           "Without options the clock window opens. See quorvane(1).\n";
}

std::string VersionText() {
    return std::string("quorvane ") + QUORVANE_VERSION + "\n";
}
