// Starting another program on the real platform layer: posix_spawn of the executable file
// with an argument list (never a shell), after checking that the file is one a hostile
// neighbour cannot have planted or swapped; the wait polls for the end in short slices through
// Sleep, so that on the window thread the requests of other threads are still served; a
// program still running when its handle is given back is reaped by a small thread of its own.
// A program started while a virtual clock is in use gets that clock as it is now in its
// QUORVANE_CLOCK, so ZIZODI reads and keeps the clock this process keeps.
#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "platform/posix/clock_handover.h"
#include "platform/process.h"
#include "platform/window.h"

struct ProcessRecord {
    pid_t pid = -1;
    bool ended = false; // reaped by a wait
    DWORD exitCode = 0; // once ended: the exit status, or 128 + the signal that ended it
};

namespace {

constexpr DWORD kWaitSliceMs = 10;
constexpr DWORD kStatusLost = 255; // the exit code of a program reaped by someone else

std::int64_t MonotonicMs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// The last error for an errno of opening or starting the file.
DWORD ErrorOf(int error) {
    return error == ENOENT || error == ENOTDIR ? ERROR_FILE_NOT_FOUND : ERROR_ACCESS_DENIED;
}

// Whether `path` names a file that may be started: not a link, a regular file, executable by
// us, no set-id bit, written only by its owner, and that owner is us or root.
bool MayStart(const char* path) {
    int fd = open(path, O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        SetLastError(ErrorOf(errno));
        return false;
    }
    struct stat info {};
    const bool statOk = fstat(fd, &info) == 0;
    close(fd);
    if (!statOk || !S_ISREG(info.st_mode) || (info.st_mode & (S_ISUID | S_ISGID)) != 0 ||
        (info.st_mode & (S_IWGRP | S_IWOTH)) != 0 ||
        (info.st_uid != geteuid() && info.st_uid != 0) || access(path, X_OK) != 0) {
        SetLastError(ERROR_ACCESS_DENIED);
        return false;
    }
    return true;
}

// The exit code of a wait status.
DWORD ExitCodeOf(int status) {
    if (WIFEXITED(status)) return static_cast<DWORD>(WEXITSTATUS(status));
    if (WIFSIGNALED(status)) return 128u + static_cast<DWORD>(WTERMSIG(status));
    return 0;
}

// Whether the program has ended (reaping it when it just did).
bool HasEnded(ProcessRecord* process) {
    if (process->ended) return true;
    int status = 0;
    pid_t done = waitpid(process->pid, &status, WNOHANG);
    if (done == process->pid) {
        process->ended = true;
        process->exitCode = ExitCodeOf(status);
    } else if (done < 0 && errno == ECHILD) {
        process->ended = true; // reaped elsewhere: its status is lost
        process->exitCode = kStatusLost;
    }
    return process->ended;
}

// Waits for the end of a program whose handle was given back, so it leaves no zombie.
void Reap(pid_t pid) {
    while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
}

// Our environment, with QUORVANE_CLOCK describing the clock in use as it is now when its
// source gives a description (a virtual clock).
std::vector<std::string> ChildEnvironment() {
    std::vector<std::string> entries;
    const ClockDescriber describer = GetClockDescriber();
    for (char** entry = environ; *entry != nullptr; ++entry)
        if (describer == nullptr || std::strncmp(*entry, "QUORVANE_CLOCK=", 15) != 0)
            entries.emplace_back(*entry);
    if (describer != nullptr) entries.push_back("QUORVANE_CLOCK=" + describer());
    return entries;
}

// Starts `path` with `argv`; `output`, when not negative, becomes its standard output.
HPROCESS Start(const char* path, const char* const* argv, int output) {
    if (path == nullptr || argv == nullptr || argv[0] == nullptr) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return nullptr;
    }
    if (!MayStart(path)) return nullptr;

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
    // Hidden: nothing to read from us. Signals the program ignores or blocks are its own again.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (output >= 0) posix_spawn_file_actions_adddup2(&actions, output, 1);
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    for (int signal : {SIGPIPE, SIGCHLD, SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGUSR1, SIGUSR2})
        sigaddset(&defaults, signal);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    std::vector<std::string> environment = ChildEnvironment();
    std::vector<char*> envp;
    for (std::string& entry : environment)
        envp.push_back(entry.data());
    envp.push_back(nullptr);
    pid_t pid = -1;
    const int result =
        posix_spawn(&pid, path, &actions, &attributes, const_cast<char* const*>(argv), envp.data());
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (result != 0) {
        SetLastError(ErrorOf(result));
        return nullptr;
    }
    SetLastError(ERROR_SUCCESS);
    auto* process = new ProcessRecord;
    process->pid = pid;
    return process;
}

} // namespace

HPROCESS CreateProcessA(const char* path, const char* const* argv) {
    return Start(path, argv, -1);
}

DWORD WaitForProcess(HPROCESS process, DWORD timeoutMs) {
    if (process == nullptr) return WAIT_FAILED;
    const std::int64_t until = MonotonicMs() + timeoutMs;
    for (;;) {
        if (HasEnded(process)) return WAIT_OBJECT_0;
        const std::int64_t left = until - MonotonicMs();
        if (left <= 0) return WAIT_TIMEOUT;
        Sleep(static_cast<DWORD>(left < kWaitSliceMs ? left : kWaitSliceMs));
    }
}

BOOL CloseHandle(HPROCESS process) {
    if (process == nullptr) return kFalse;
    if (!process->ended) {
        try {
            std::thread(Reap, process->pid).detach();
        } catch (...) {
            // No thread for it: the ended program stays a zombie until we exit.
        }
    }
    delete process;
    return kTrue;
}

BOOL GetExitCodeProcess(HPROCESS process, DWORD* exitCode) {
    if (process == nullptr || exitCode == nullptr) return kFalse;
    *exitCode = process->ended ? process->exitCode : STILL_ACTIVE;
    return kTrue;
}

DWORD RunForOutput(const char* path, const char* const* argv, DWORD timeoutMs, char* output,
                   DWORD size, DWORD* exitCode) {
    if (output != nullptr && size > 0) output[0] = '\0';
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) {
        SetLastError(ERROR_ACCESS_DENIED);
        return WAIT_FAILED;
    }
    HPROCESS process = Start(path, argv, ends[1]);
    close(ends[1]);
    if (process == nullptr) {
        close(ends[0]);
        return WAIT_FAILED;
    }
    fcntl(ends[0], F_SETFL, fcntl(ends[0], F_GETFL) | O_NONBLOCK);
    std::size_t kept = 0;
    // Takes what the pipe holds now; false once it is at its end.
    auto drain = [&]() {
        char chunk[512];
        for (;;) {
            ssize_t got = read(ends[0], chunk, sizeof chunk);
            if (got == 0) return false;
            if (got < 0) return errno == EAGAIN || errno == EINTR;
            for (ssize_t i = 0; i < got && output != nullptr && kept + 1 < size; ++i)
                output[kept++] = chunk[i];
            if (output != nullptr && size > 0) output[kept] = '\0';
        }
    };
    const std::int64_t until = MonotonicMs() + timeoutMs;
    DWORD result = WAIT_TIMEOUT;
    for (;;) {
        const bool open = drain();
        if (HasEnded(process)) {
            drain(); // what it wrote just before it ended
            result = WAIT_OBJECT_0;
            break;
        }
        const std::int64_t left = until - MonotonicMs();
        if (left <= 0) break;
        if (!open) { // its output is closed: only its end is awaited
            result = WaitForProcess(process, static_cast<DWORD>(left));
            break;
        }
        Sleep(static_cast<DWORD>(left < kWaitSliceMs ? left : kWaitSliceMs));
    }
    close(ends[0]);
    if (exitCode != nullptr) GetExitCodeProcess(process, exitCode);
    CloseHandle(process);
    SetLastError(ERROR_SUCCESS);
    return result;
}
