// quorvane-headless: the program as a service without a display (what `quorvane --headless`
// runs). The same start-up, settings, schedule, runs and files as the window program, on the
// headless window thread and without Qt: message boxes go to stderr, one line each, and are
// answered as a box left alone; SIGTERM and SIGHUP end it with the end-of-program work. It takes
// the same one-copy-per-machine marker as the window program.
#include <clocale>
#include <cstdio>
#include <string>

#include "engine/main_window.h"
#include "platform/files.h"
#include "platform/posix/clock_source.h"
#include "platform/system_clock/system_clock.h"
#include "ui/command_line.h"
#include "ui/startup.h"

int main(int argc, char** argv) {
    const CommandLine options = ParseCommandLine(argc, argv);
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
    std::setlocale(LC_NUMERIC, "C");
    // A service's lines reach its journal at once.
    std::setvbuf(stderr, nullptr, _IOLBF, 0);
    InstallSystemClock();
    StartClock();
    char helper[4096];
    const DWORD length = GetClockHelperFile(helper, sizeof helper);
    std::string error;
    if (length == 0 || length >= sizeof helper)
        std::fprintf(stderr, "quorvane: the clock helper's file cannot be named\n");
    else if (!StartClockHelperForClock(helper, &error))
        std::fprintf(stderr, "quorvane: %s\n", error.c_str());
    WatchSessionEnd();
    const int code = ProgramMain(nullptr, nullptr, "", SW_SHOWNORMAL);
    return code != 0 ? code : Startup.ExitStatus.load();
}
