// The program's side of the clock helper: its start (posix_spawn with argv only, an empty
// environment, its end of the socket pair as descriptor 3, /dev/null as 0-2 and nothing else,
// its own process group so that a terminal's Ctrl+C does not end it), one request at a time
// over the socket, an answer awaited for a bounded time, and the helper's end.
#include "platform/clock_helper/clock_helper_client.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "platform/clock.h"
#include "platform/clock_helper/clock_protocol.h"

namespace {

// How long a request waits for its answer. A helper that has not answered by then is stuck
// (stopped, or the machine starved it): it is ended, and the next request starts a new one.
constexpr int kAnswerWaitMs = 2000;
// How long the end of a helper waits for it to leave on its own once its socket is closed.
constexpr int kEndWaitMs = 1000;

struct ClientState {
    std::mutex lock;             // one request at a time; guards every field below
    std::string path;            // the helper file, "" until started once
    ClockHelperChoice choice;    // what it serves (the virtual offset's file stays ours)
    int socket = -1;             // our end of the socket pair, -1 without a helper
    pid_t pid = -1;              // the helper's process, -1 without one
    std::uint32_t sequence = 0;  // the last request's number
    std::vector<pid_t> unreaped; // killed helpers not yet gone (stuck in the kernel), reaped later
};

// Never destroyed: a thread may still ask for a set while the process exits.
ClientState& client = *new ClientState;

std::int64_t MonotonicMs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1'000'000;
}

// Reaps the killed helpers that have gone since. Caller holds client.lock.
void ReapKilledLocked() {
    std::vector<pid_t> left;
    for (const pid_t pid : client.unreaped)
        if (waitpid(pid, nullptr, WNOHANG) == 0) left.push_back(pid);
    client.unreaped.swap(left);
}

// Ends the helper: our end closed (it leaves when it reads the end of the stream), then reaped;
// one that does not leave within kEndWaitMs (or at once, `now`) is killed. Never waits longer:
// a helper that even SIGKILL does not end at once (stuck in the kernel) is reaped later, so no
// caller (the reader or timer thread) is held by it. Caller holds client.lock.
void EndLocked(bool now) {
    if (client.socket >= 0) close(client.socket);
    client.socket = -1;
    ReapKilledLocked();
    if (client.pid <= 0) return;
    if (now) kill(client.pid, SIGKILL);
    bool killed = now;
    const std::int64_t until = MonotonicMs() + kEndWaitMs;
    for (;;) {
        const pid_t done = waitpid(client.pid, nullptr, WNOHANG);
        if (done == client.pid || (done < 0 && errno != EINTR)) break;
        if (MonotonicMs() >= until) {
            if (!killed) {
                kill(client.pid, SIGKILL);
                killed = true;
                usleep(2000);
                if (waitpid(client.pid, nullptr, WNOHANG) == client.pid) break;
            }
            client.unreaped.push_back(client.pid);
            break;
        }
        usleep(now ? 200 : 2000);
    }
    client.pid = -1;
}

// Sends one request, with the descriptor `fd` (SCM_RIGHTS) when it is not negative.
bool SendRequest(int socket, const ClockRequest& request, int fd) {
    iovec part{const_cast<ClockRequest*>(&request), sizeof request};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    msghdr message{};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    if (fd >= 0) {
        message.msg_control = control;
        message.msg_controllen = sizeof control;
        cmsghdr* header = CMSG_FIRSTHDR(&message);
        header->cmsg_level = SOL_SOCKET;
        header->cmsg_type = SCM_RIGHTS;
        header->cmsg_len = CMSG_LEN(sizeof(int));
        std::memcpy(CMSG_DATA(header), &fd, sizeof fd);
    }
    ssize_t sent;
    do {
        sent = sendmsg(socket, &message, MSG_NOSIGNAL);
    } while (sent < 0 && errno == EINTR);
    return sent == static_cast<ssize_t>(sizeof request);
}

// One request and its answer. 0 and the answer, or an errno value: EPIPE without a helper or
// when it ended, ETIMEDOUT when it did not answer in time (it is ended then). Caller holds
// client.lock.
int ExchangeLocked(ClockRequestKind kind, std::uint32_t flags, std::int64_t offsetNs,
                   int descriptor, ClockAnswer* answer);

bool StartLocked(std::string* error) {
    int ends[2];
    if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends) != 0) {
        *error =
            std::string("cannot make a socket pair for the clock helper: ") + std::strerror(errno);
        return false;
    }
    // The helper's end becomes its descriptor 3; one that already is 3 is moved first, since
    // a dup2 onto itself would keep its close-on-exec flag, and so is one at 0-2 (a program
    // started with those closed).
    int helperEnd = ends[1];
    if (helperEnd <= 3) { // 0-2 would be covered by /dev/null in the helper before the move
        helperEnd = fcntl(ends[1], F_DUPFD_CLOEXEC, 10);
        close(ends[1]);
        if (helperEnd < 0) {
            close(ends[0]);
            *error = std::string("cannot place the clock helper's socket: ") + std::strerror(errno);
            return false;
        }
    }
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, helperEnd, 3);
    posix_spawn_file_actions_addclosefrom_np(&actions, 4);
    sigset_t none, defaults;
    sigemptyset(&none);
    sigfillset(&defaults);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF |
                                              POSIX_SPAWN_SETPGROUP);
    std::vector<const char*> argv{client.path.c_str(), "--serve"};
    if (client.choice.virtualClock) {
        argv.push_back("--virtual");
        if (!client.choice.virtualRight) argv.push_back("--right=none");
    }
    argv.push_back(nullptr);
    char* const noEnvironment[] = {nullptr};
    pid_t pid = -1;
    const int result = posix_spawn(&pid, client.path.c_str(), &actions, &attributes,
                                   const_cast<char* const*>(argv.data()), noEnvironment);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    close(helperEnd);
    if (result != 0) {
        close(ends[0]);
        *error = "cannot start the clock helper " + client.path + ": " + std::strerror(result);
        return false;
    }
    client.socket = ends[0];
    client.pid = pid;
    if (client.choice.virtualClock) {
        ClockAnswer answer{};
        const int attached = ExchangeLocked(ClockRequestKind::AttachVirtual, 0, 0,
                                            client.choice.virtualOffsetFd, &answer);
        if (attached != 0) {
            EndLocked(true);
            *error = "the clock helper " + client.path +
                     " did not take the virtual clock: " + std::strerror(attached);
            return false;
        }
    }
    return true;
}

int ExchangeLocked(ClockRequestKind kind, std::uint32_t flags, std::int64_t offsetNs,
                   int descriptor, ClockAnswer* answer) {
    if (client.socket < 0) {
        // Ended earlier (it did not answer, or it left): a new one serves this request.
        std::string ignored;
        if (client.path.empty() || !StartLocked(&ignored)) return EPIPE;
        if (kind == ClockRequestKind::AttachVirtual) return 0; // StartLocked attached it
    }
    ClockRequest request;
    request.kind = static_cast<std::uint16_t>(kind);
    request.sequence = ++client.sequence;
    request.flags = flags;
    request.offsetNs = offsetNs;
    if (!SendRequest(client.socket, request, descriptor)) {
        // The helper had gone (ended, or killed) before the request reached it: nothing was
        // done, so a new helper takes the request, once.
        EndLocked(true);
        std::string ignored;
        if (descriptor >= 0 || !StartLocked(&ignored)) return EPIPE;
        if (!SendRequest(client.socket, request, -1)) {
            EndLocked(true);
            return EPIPE;
        }
    }
    const std::int64_t until = MonotonicMs() + kAnswerWaitMs;
    for (;;) {
        const std::int64_t left = until - MonotonicMs();
        if (left <= 0) {
            EndLocked(true);
            return ETIMEDOUT;
        }
        pollfd wait{client.socket, POLLIN, 0};
        const int ready = poll(&wait, 1, static_cast<int>(left));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) continue; // the time is checked above
        unsigned char bytes[sizeof(ClockAnswer) + 1];
        const ssize_t got = recv(client.socket, bytes, sizeof bytes, MSG_DONTWAIT);
        if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (got <= 0 || !ParseClockAnswer(bytes, static_cast<std::size_t>(got), answer)) {
            // It left, or it says something we cannot read: it is not ours to trust.
            EndLocked(true);
            return EPIPE;
        }
        if (answer->sequence != request.sequence || answer->kind != request.kind)
            continue; // a late answer to an earlier request
        return answer->error;
    }
}

int Request(ClockRequestKind kind, std::uint32_t flags, std::int64_t offsetNs,
            ClockAnswer* answer) {
    std::lock_guard<std::mutex> guard(client.lock);
    return ExchangeLocked(kind, flags, offsetNs, -1, answer);
}

} // namespace

bool StartClockHelper(const std::string& path, const ClockHelperChoice& choice,
                      std::string* error) {
    std::lock_guard<std::mutex> guard(client.lock);
    EndLocked(false);
    client.path = path;
    client.choice = choice;
    if (path.empty()) {
        *error = "no clock helper file was named";
        return false;
    }
    return StartLocked(error);
}

bool ClockHelperStarted() {
    std::lock_guard<std::mutex> guard(client.lock);
    return !client.path.empty();
}

int ClockHelperProcess() {
    std::lock_guard<std::mutex> guard(client.lock);
    return client.pid;
}

int ClockHelperHoldsRight() {
    ClockAnswer answer{};
    return Request(ClockRequestKind::HoldsRight, 0, 0, &answer);
}

int ClockHelperSetByOffset(std::int64_t offsetNs, bool alsoWriteBatteryClock,
                           std::int64_t* appliedMonotonicNs) {
    ClockAnswer answer{};
    const int error =
        Request(ClockRequestKind::SetByOffset, alsoWriteBatteryClock ? kAlsoWriteBatteryClock : 0,
                offsetNs, &answer);
    if (error == 0 && appliedMonotonicNs != nullptr)
        *appliedMonotonicNs = answer.appliedMonotonicNs;
    return error;
}

int ClockHelperWriteBatteryClock(bool atNextSecond) {
    ClockAnswer answer{};
    return Request(ClockRequestKind::WriteBatteryClock, atNextSecond ? kAtNextSecond : 0, 0,
                   &answer);
}

DWORD ClockHelperError(int error) {
    if (error == EINVAL) return ERROR_INVALID_PARAMETER;
    if (error == ETIMEDOUT) return ERROR_TIMEOUT;
    return ERROR_PRIVILEGE_NOT_HELD;
}

void StopClockHelper() {
    std::lock_guard<std::mutex> guard(client.lock);
    EndLocked(false);
    client.path.clear();
}
