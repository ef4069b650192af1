// The program's command line: without options it opens its window; --headless runs the same
// program as a service without a display; --help and --version answer and end; anything else
// is refused with a message and status 2.
#pragma once

#include <string>

enum class CommandLineAction : int {
    Window = 0, // no option: the window program
    Headless,   // --headless: the service without a display
    Help,       // --help: print HelpText() and end with status 0
    Version,    // --version: print VersionText() and end with status 0
    Refused,    // an unknown option or argument: the message on stderr, status 2
};

struct CommandLine {
    CommandLineAction action = CommandLineAction::Window;
    std::string message; // Refused: what was wrong, one line
};

// The exit status of a refused command line.
inline constexpr int kCommandLineRefusedStatus = 2;

// Reads the arguments after the program's name. --help and --version win over every other
// option given with them; an option given twice counts once.
CommandLine ParseCommandLine(int argc, const char* const* argv);

// The text of --help: the usage and every option, ending with a newline.
std::string HelpText();
// The text of --version: "quorvane <version>", ending with a newline.
std::string VersionText();
