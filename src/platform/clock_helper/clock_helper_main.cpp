// quorvane-clock: the one file that holds the right to set the clock (CAP_SYS_TIME, permitted
// only). It starts with an empty environment and keeps that one right and no other, so that
// nothing its caller chose (variables, descriptors, other capabilities) reaches what it does.
//   quorvane-clock --serve [--virtual [--right=none]]
//       serves the program's requests on descriptor 3 (a SOCK_SEQPACKET socket) until the
//       program closes it: the machine's clock, or the virtual clock the program hands over
//   quorvane-clock --write-battery-clock [--clock <QUORVANE_CLOCK text>]
//       ZIZODI G's one shot: the battery clock from the system clock at the start of the next
//       second (/dev/rtc0), or the virtual clock's own battery clock; one line on stdout
// Exit status: 0 done, 1 failed, 2 a bad command line or descriptor 3 no such socket.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/clock_helper/clock_serve.h"
#include "platform/clock_helper/helper_rights.h"
#include "platform/clock_helper/machine_backend.h"
#include "platform/clock_helper/virtual_backend.h"
#include "platform/posix/clock_source.h"
#include "zizodi/zizodi.h"

extern char** environ;

namespace {

constexpr int kSocketFd = 3;

// What the command line asked for.
struct HelperCommand {
    bool serve = false;              // --serve
    bool virtualClock = false;       // --virtual (with --serve)
    bool holdsRight = true;          // --right=held|none (with --serve --virtual)
    bool writeBatteryClock = false;  // --write-battery-clock
    const char* clockText = nullptr; // --clock <text> (with --write-battery-clock)
};

int Usage() {
    std::fprintf(stderr,
                 "usage: quorvane-clock --serve [--virtual [--right=held|none]]\n"
                 "       quorvane-clock --write-battery-clock [--clock <QUORVANE_CLOCK>]\n");
    return 2;
}

bool ParseCommand(int argc, char** argv, HelperCommand* command) {
    if (argc < 2) return false;
    const std::string mode = argv[1];
    bool rightGiven = false;
    if (mode == "--serve") {
        command->serve = true;
        for (int i = 2; i < argc; ++i) {
            const std::string arg = argv[i];
            if (arg == "--virtual" && !command->virtualClock) {
                command->virtualClock = true;
            } else if ((arg == "--right=none" || arg == "--right=held") && !rightGiven) {
                rightGiven = true;
                command->holdsRight = arg == "--right=held";
            } else {
                return false;
            }
        }
        return command->virtualClock || !rightGiven;
    }
    if (mode == "--write-battery-clock") {
        command->writeBatteryClock = true;
        if (argc == 2) return true;
        if (argc != 4 || std::strcmp(argv[2], "--clock") != 0) return false;
        command->clockText = argv[3];
        return true;
    }
    return false;
}

// Whether `fd` is an open AF_UNIX SOCK_SEQPACKET socket.
bool IsSeqpacketSocket(int fd) {
    struct stat info {};
    if (fstat(fd, &info) != 0 || !S_ISSOCK(info.st_mode)) return false;
    int domain = 0, type = 0;
    socklen_t length = sizeof domain;
    if (getsockopt(fd, SOL_SOCKET, SO_DOMAIN, &domain, &length) != 0) return false;
    length = sizeof type;
    if (getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &length) != 0) return false;
    return domain == AF_UNIX && type == SOCK_SEQPACKET;
}

int Serve(const HelperCommand& command) {
    if (!IsSeqpacketSocket(kSocketFd)) {
        std::fprintf(stderr, "quorvane-clock: descriptor 3 is no SOCK_SEQPACKET unix socket\n");
        return 2;
    }
    close_range(kSocketFd + 1, ~0u, 0);
    const ClockBackend backend =
        command.virtualClock ? VirtualClockBackend(command.holdsRight) : MachineClockBackend();
    const int error = ServeClockRequests(kSocketFd, backend);
    if (error != 0) {
        std::fprintf(stderr, "quorvane-clock: cannot receive: %s\n", std::strerror(error));
        return 1;
    }
    return 0;
}

int WriteBatteryClock(const HelperCommand& command) {
    close_range(kSocketFd, ~0u, 0);
    std::string message;
    bool written = false;
    if (command.clockText != nullptr) {
        // Only a virtual clock is named: the machine's battery clock is the form without it.
        ClockChoice choice;
        std::string error;
        if (!ParseClockChoice(command.clockText, &choice, &error) || choice.system) {
            std::printf("ZIZODI G: %s\n",
                        error.empty() ? "--clock names no virtual clock" : error.c_str());
            return 2;
        }
        written = WriteVirtualBatteryClock(command.clockText, &message);
    } else {
        written = WriteMachineBatteryClock(true, &message) == 0;
    }
    std::printf("%s\n", message.c_str());
    return written ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
    // Nothing of the caller's environment reaches what follows; a started copy whose
    // environment was not empty starts itself again without one, so that not even the process's
    // record of it (/proc/<pid>/environ) keeps what it was given.
    const bool hadEnvironment = environ != nullptr && environ[0] != nullptr;
    clearenv();
    if (!LimitToClockRight()) {
        std::fprintf(stderr, "quorvane-clock: cannot give up the rights it does not need\n");
        return 1;
    }
    if (hadEnvironment) {
        char* empty[] = {nullptr};
        execve("/proc/self/exe", argv, empty);
        // Without /proc the cleared environment stands.
    }
    HelperCommand command;
    if (!ParseCommand(argc, argv, &command)) return Usage();
    return command.serve ? Serve(command) : WriteBatteryClock(command);
}
