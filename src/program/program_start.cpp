// The first steps both programs share: the options that end at once, and the clock with its
// helper, started before any library of the desktop is loaded.
#include "program/program_start.h"

#include <cstdio>
#include <string>

#include "platform/files.h"
#include "platform/posix/clock_source.h"
#include "platform/system_clock/system_clock.h"

int AnswerCommandLine(const CommandLine& options) {
    switch (options.action) {
    case CommandLineAction::Help:
        std::fputs(HelpText().c_str(), stdout);
        return 0;
    case CommandLineAction::Version:
        std::fputs(VersionText().c_str(), stdout);
        return 0;
    case CommandLineAction::Refused:
        std::fprintf(stderr, "quorvane: %s (see quorvane --help)\n", options.message.c_str());
        return kCommandLineRefusedStatus;
    case CommandLineAction::Headless:
    case CommandLineAction::Window:
        break;
    }
    return -1;
}

void StartClockWithHelper() {
    InstallSystemClock();
    StartClock();
    char helper[4096];
    const DWORD length = GetClockHelperFile(helper, sizeof helper);
    std::string error;
    if (length == 0 || length >= sizeof helper)
        std::fprintf(stderr, "quorvane: the clock helper's file cannot be named\n");
    else if (!StartClockHelperForClock(helper, &error))
        std::fprintf(stderr, "quorvane: %s\n", error.c_str());
}
