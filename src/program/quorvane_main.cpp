// quorvane: the program. Reads its options (--headless hands over to the service without a
// display, which is this program without Qt), chooses the clock (the machine's unless
// QUORVANE_CLOCK says otherwise), starts its clock helper (the one process that may set the
// clock) before any library of the desktop is loaded, starts Qt with numbers formatted the same
// in every locale, and runs the main window until it ends. A start that failed or was refused
// exits with a status of its own.
#include <QApplication>
#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>

#include "engine/main_window.h"
#include "platform/files.h"
#include "program/program_start.h"
#include "ui/command_line.h"
#include "ui/startup.h"

namespace {

// --headless: the service takes this process's place with the same arguments; 0 never (exec).
int RunHeadless(char** argv) {
    char program[4096];
    const DWORD length = GetHeadlessProgramFile(program, sizeof program);
    if (length == 0 || length >= sizeof program) {
        std::fprintf(stderr, "quorvane: the service's file cannot be named\n");
        return kStartFailedStatus;
    }
    execv(program, argv);
    std::fprintf(stderr, "quorvane: cannot run %s: %s\n", program, std::strerror(errno));
    return kStartFailedStatus;
}

} // namespace

int main(int argc, char** argv) {
    const CommandLine options = ParseCommandLine(argc, argv);
    const int answered = AnswerCommandLine(options);
    if (answered >= 0) return answered;
    if (options.action == CommandLineAction::Headless) return RunHeadless(argv);
    StartClockWithHelper();
    QApplication application(argc, argv);
    // Qt takes the user's locale at start; every number the program writes and shows is the
    // same in every locale.
    std::setlocale(LC_NUMERIC, "C");
    QApplication::setQuitOnLastWindowClosed(false); // a lone message box must not end the loop
    WatchSessionEnd();
    const int code = ProgramMain(&application, nullptr, "", SW_SHOWNORMAL);
    // A window that could not be made ends ProgramMain with 0; a failed start has its status.
    return code != 0 ? code : Startup.ExitStatus.load();
}
