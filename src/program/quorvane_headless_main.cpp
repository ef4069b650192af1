// quorvane-headless: the program as a service without a display (what `quorvane --headless`
// runs). The same start-up, settings, schedule, runs and files as the window program, on the
// headless window thread and without Qt: message boxes go to stderr, one line each, and are
// answered as a box left alone; SIGTERM and SIGHUP end it with the end-of-program work. It takes
// the same one-copy-per-machine marker as the window program.
#include <clocale>
#include <cstdio>

#include "engine/main_window.h"
#include "program/program_start.h"
#include "ui/command_line.h"
#include "ui/startup.h"

int main(int argc, char** argv) {
    const int answered = AnswerCommandLine(ParseCommandLine(argc, argv));
    if (answered >= 0) return answered;
    std::setlocale(LC_NUMERIC, "C");
    // A service's lines reach its journal at once.
    std::setvbuf(stderr, nullptr, _IOLBF, 0);
    StartClockWithHelper();
    WatchSessionEnd();
    const int code = ProgramMain(nullptr, nullptr, "", SW_SHOWNORMAL);
    return code != 0 ? code : Startup.ExitStatus.load();
}
