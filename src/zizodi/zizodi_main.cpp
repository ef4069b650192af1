// ZIZODI (see zizodi.h) and its command line: one argument, S or G; the clock is the one
// QUORVANE_CLOCK names, as for Quorvane. An alarm ends the program after 4 s whatever it waits for,
// within the 5 s its caller waits. G holds no right itself: it runs the clock helper's one shot
// (quorvane-clock --write-battery-clock) and relays its line and its outcome.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/posix/clock_source.h"
#include "zizodi/zizodi.h"

namespace {

constexpr unsigned kBoundSeconds = 4;
constexpr const char* kHelperName = "quorvane-clock";

// The directory of this program, with its '/'; "" when unknown.
std::string OwnDirectory() {
    char path[4096];
    const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0) return "";
    path[length] = '\0';
    std::string text(path);
    return text.substr(0, text.rfind('/') + 1);
}

bool IsExecutableFile(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
           access(path.c_str(), X_OK) == 0;
}

// The clock helper: installed in <prefix>/libexec/quorvane/ while ZIZODI is in
// <prefix>/lib/quorvane/, else beside ZIZODI (a build tree). "" when there is none.
std::string FindHelper() {
    const std::string directory = OwnDirectory();
    if (directory.empty()) return "";
    const std::string installed = directory + "../../libexec/quorvane/" + kHelperName;
    if (IsExecutableFile(installed)) return installed;
    const std::string beside = directory + kHelperName;
    return IsExecutableFile(beside) ? beside : "";
}

// G: runs the helper's one shot for the clock `clockText` (null: the machine's) with nothing but
// its arguments, an empty environment and its stdout into a pipe; its one line in *message. The
// helper's exit status (0 written, 1 failed), or 1 when it could not be run.
int RunHelper(const char* clockText, std::string* message) {
    const std::string helper = FindHelper();
    if (helper.empty()) {
        *message = std::string("ZIZODI G: no clock helper (") + kHelperName +
                   ") beside ZIZODI or in libexec/quorvane: the battery clock is not written";
        return 1;
    }
    std::vector<const char*> args = {helper.c_str(), "--write-battery-clock"};
    if (clockText != nullptr) {
        args.push_back("--clock");
        args.push_back(clockText);
    }
    args.push_back(nullptr);
    char* const noEnvironment[] = {nullptr};
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) {
        *message = std::string("ZIZODI G: cannot make a pipe: ") + std::strerror(errno);
        return 1;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, helper.c_str(), &actions, nullptr,
                                    const_cast<char* const*>(args.data()), noEnvironment);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    if (spawned != 0) {
        close(out[0]);
        *message = "ZIZODI G: cannot run " + helper + ": " + std::strerror(spawned);
        return 1;
    }
    std::string text;
    char buffer[512];
    for (;;) {
        const ssize_t got = read(out[0], buffer, sizeof buffer);
        if (got > 0) {
            if (text.size() < 4096) text.append(buffer, static_cast<std::size_t>(got));
        } else if (got == 0 || errno != EINTR) {
            break;
        }
    }
    close(out[0]);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    text = text.substr(0, text.find('\n'));
    const bool exited = WIFEXITED(status);
    if (exited && WEXITSTATUS(status) == 0) {
        *message = text;
        return 0;
    }
    *message = !text.empty() ? text
                             : "ZIZODI G: the clock helper " + helper + " failed (" +
                                   (exited ? "exit status " + std::to_string(WEXITSTATUS(status))
                                           : "signal " + std::to_string(WTERMSIG(status))) +
                                   ")";
    return 1;
}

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
    const bool written = RunHelper(choice.system ? nullptr : clockText, &message) == 0;
    std::fprintf(written ? stdout : stderr, "%s\n", message.c_str());
    return written ? 0 : 1;
}

int main(int argc, char** argv) {
    return ZizodiMain(argc, argv);
}
