// quorvane: the program. Chooses the clock (the machine's unless QUORVANE_CLOCK says
// otherwise), starts Qt with numbers formatted the same in every locale, and runs the main
// window until it ends. A start that failed or was refused exits with a status of its own.
#include <QApplication>
#include <clocale>

#include "engine/main_window.h"
#include "platform/posix/clock_source.h"
#include "platform/system_clock/system_clock.h"
#include "ui/startup.h"

int main(int argc, char** argv) {
    InstallSystemClock();
    StartClock();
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
