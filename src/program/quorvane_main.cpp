// quorvane: the program. Chooses the clock (the machine's unless QUORVANE_CLOCK says
// otherwise), starts its clock helper (the one process that may set the clock) before any
// library of the desktop is loaded, starts Qt with numbers formatted the same in every locale,
// and runs the main window until it ends. A start that failed or was refused exits with a
// status of its own.
#include <QApplication>
#include <clocale>
#include <cstdio>
#include <string>

#include "engine/main_window.h"
#include "platform/files.h"
#include "platform/posix/clock_source.h"
#include "platform/system_clock/system_clock.h"
#include "ui/startup.h"

int main(int argc, char** argv) {
    InstallSystemClock();
    StartClock();
    // Without a helper the start-up check finds no right and says so in a box.
    char helper[4096];
    const DWORD length = GetClockHelperFile(helper, sizeof helper);
    std::string error;
    if (length == 0 || length >= sizeof helper)
        std::fprintf(stderr, "quorvane: the clock helper's file cannot be named\n");
    else if (!StartClockHelperForClock(helper, &error))
        std::fprintf(stderr, "quorvane: %s\n", error.c_str());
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
