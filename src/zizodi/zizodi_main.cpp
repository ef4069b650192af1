// ZIZODI (see zizodi.h) and its command line: one argument, S or G; the clock is the one
// QUORVANE_CLOCK names, as for Quorvane. An alarm ends the program after 4 s whatever it waits for,
// within the 5 s its caller waits.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <unistd.h>

#include "platform/posix/clock_source.h"
#include "zizodi/zizodi.h"

namespace {

constexpr unsigned kBoundSeconds = 4;

} // namespace

int ZizodiMain(int argc, char** argv) {
    // The bound holds even for a caller that left SIGALRM blocked or ignored.
    std::signal(SIGALRM, SIG_DFL);
    sigset_t alarmOnly;
    sigemptyset(&alarmOnly);
    sigaddset(&alarmOnly, SIGALRM);
    sigprocmask(SIG_UNBLOCK, &alarmOnly, nullptr);
    alarm(kBoundSeconds);
    if (argc != 2 || (std::strcmp(argv[1], "S") != 0 && std::strcmp(argv[1], "G") != 0)) {
        std::fprintf(stderr, "usage: ZIZODI S   report what else disciplines the clock\n"
                             "       ZIZODI G   write the battery clock from the system clock\n");
        return 2;
    }
    const char* clockText = std::getenv("QUORVANE_CLOCK");
    ClockChoice choice;
    std::string error;
    if (!ParseClockChoice(clockText, &choice, &error)) {
        std::fprintf(stderr, "ZIZODI %s: %s\n", argv[1], error.c_str());
        return 2;
    }
    if (choice.system) {
        // A battery clock on local time keeps the machine's zone (/etc/localtime), never the
        // zone of whoever started this program.
        unsetenv("TZ");
        unsetenv("TZDIR");
        tzset();
    }
    if (argv[1][0] == 'S') {
        const std::string report = DisciplineReport(FindDisciplineDaemons("/proc"),
                                                    ReadKernelClockState(), !choice.system);
        std::printf("%s\n", report.c_str());
        return 0;
    }
    std::string message;
    const bool written = choice.system ? WriteMachineBatteryClock(&message)
                                       : WriteVirtualBatteryClock(clockText, &message);
    std::fprintf(written ? stdout : stderr, "%s\n", message.c_str());
    return written ? 0 : 1;
}

int main(int argc, char** argv) {
    return ZizodiMain(argc, argv);
}
