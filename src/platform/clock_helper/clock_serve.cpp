// The clock helper's loop. Each message is read whole with any descriptors it carries (received
// close-on-exec); a message that is no well-formed request, or that carries a descriptor it
// should not, is answered EINVAL and every descriptor it brought is closed; the loop goes on.
#include "platform/clock_helper/clock_serve.h"

#include <cerrno>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <vector>

#include "platform/clock_helper/clock_protocol.h"

namespace {

// The most descriptors one message may bring that we still see (and close); more are cut by
// the kernel, which closes them itself, and the message is refused.
constexpr std::size_t kMaxReceivedFds = 16;

// One message as received: its bytes, whether it was longer than a record or its descriptors
// did not all fit, and the descriptors it carried.
struct Received {
    unsigned char bytes[sizeof(ClockRequest)] = {};
    std::size_t size = 0;
    bool cut = false;
    std::vector<int> fds;
};

// Receives one message: 1 with it in *message, 0 at the end of the stream, -1 with errno.
int ReceiveOne(int socketFd, Received* message) {
    // One byte more than a record, so that a longer message shows as cut.
    unsigned char buffer[sizeof(ClockRequest) + 1];
    alignas(cmsghdr) unsigned char control[CMSG_SPACE(sizeof(int) * kMaxReceivedFds)];
    iovec io{buffer, sizeof buffer};
    msghdr header{};
    header.msg_iov = &io;
    header.msg_iovlen = 1;
    header.msg_control = control;
    header.msg_controllen = sizeof control;
    ssize_t got;
    do {
        got = recvmsg(socketFd, &header, MSG_CMSG_CLOEXEC);
    } while (got < 0 && errno == EINTR);
    if (got < 0) return -1;
    for (cmsghdr* c = CMSG_FIRSTHDR(&header); c != nullptr; c = CMSG_NXTHDR(&header, c)) {
        if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_RIGHTS) continue;
        const std::size_t count = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
        for (std::size_t i = 0; i < count; ++i) {
            int fd;
            std::memcpy(&fd, CMSG_DATA(c) + i * sizeof(int), sizeof fd);
            message->fds.push_back(fd);
        }
    }
    message->cut = (header.msg_flags & (MSG_TRUNC | MSG_CTRUNC)) != 0;
    message->size = static_cast<std::size_t>(got);
    std::memcpy(message->bytes, buffer,
                message->size < sizeof message->bytes ? message->size : sizeof message->bytes);
    if (got > 0) return 1;
    // No bytes: the end of the stream once the peer has closed its end, else a message of no
    // bytes, which is answered as any malformed one.
    pollfd hangup{socketFd, POLLRDHUP, 0};
    const bool closed =
        poll(&hangup, 1, 0) == 1 && (hangup.revents & (POLLHUP | POLLRDHUP | POLLERR)) != 0;
    return closed ? 0 : 1;
}

void CloseAll(std::vector<int>* fds) {
    for (int fd : *fds)
        close(fd);
    fds->clear();
}

void SendAnswer(int socketFd, const ClockAnswer& answer) {
    // A peer that has gone shows as the end of the stream at the next receive.
    while (send(socketFd, &answer, sizeof answer, MSG_NOSIGNAL) < 0 && errno == EINTR) {
    }
}

// What the backend answers to the well-formed `request`, with its descriptors `fds` (taken).
int Answer(const ClockBackend& backend, const ClockRequest& request, std::vector<int>* fds,
           std::int64_t* appliedMonotonicNs) {
    const auto kind = static_cast<ClockRequestKind>(request.kind);
    if (kind == ClockRequestKind::AttachVirtual) {
        if (fds->size() != 1) {
            CloseAll(fds);
            return EINVAL;
        }
        const int fd = fds->front();
        fds->clear();
        return backend.attachVirtual(fd);
    }
    if (!fds->empty()) {
        CloseAll(fds);
        return EINVAL;
    }
    int error = EINVAL;
    switch (kind) {
    case ClockRequestKind::HoldsRight:
        error = backend.holdsRight();
        break;
    case ClockRequestKind::SetByOffset:
        // The battery clock, when asked for too, is written after the answer has gone (see
        // ServeClockRequests): the step's answer never waits for it.
        error = backend.setByOffset(request.offsetNs, appliedMonotonicNs);
        break;
    case ClockRequestKind::WriteBatteryClock:
        error = backend.writeBatteryClock((request.flags & kAtNextSecond) != 0);
        break;
    case ClockRequestKind::AttachVirtual:
        break;
    }
    return error;
}

} // namespace

int ServeClockRequests(int socketFd, const ClockBackend& backend) {
    for (;;) {
        Received message;
        const int got = ReceiveOne(socketFd, &message);
        if (got < 0) return errno;
        if (got == 0) {
            CloseAll(&message.fds); // whatever came with the last message
            return 0;
        }
        ClockAnswer answer{};
        ClockRequest request{};
        const ClockRequestFault fault =
            message.cut ? ClockRequestFault::Size
                        : ParseClockRequest(message.bytes, message.size, &request);
        switch (fault) {
        case ClockRequestFault::None: {
            answer.kind = request.kind;
            answer.sequence = request.sequence;
            std::int64_t applied = 0;
            answer.error = Answer(backend, request, &message.fds, &applied);
            const bool stepped =
                request.kind == static_cast<std::uint16_t>(ClockRequestKind::SetByOffset) &&
                answer.error == 0;
            answer.appliedMonotonicNs = stepped ? applied : 0;
            break;
        }
        case ClockRequestFault::Kind:
        case ClockRequestFault::Flags:
        case ClockRequestFault::Offset: {
            // A record of ours that asks what it may not: its sequence is known, and its kind
            // unless there is no such kind.
            ClockRequest record{};
            std::memcpy(&record, message.bytes, sizeof record);
            answer.kind = fault == ClockRequestFault::Kind ? 0 : record.kind;
            answer.sequence = record.sequence;
            answer.error = EINVAL;
            break;
        }
        default: // too malformed to read: kind 0, sequence 0
            answer.error = EINVAL;
            break;
        }
        CloseAll(&message.fds);
        SendAnswer(socketFd, answer);
        // A step that landed, with the battery clock to follow it (RTC mode): written now, from
        // the stepped system clock; the step stands whatever the battery clock does.
        if (fault == ClockRequestFault::None &&
            request.kind == static_cast<std::uint16_t>(ClockRequestKind::SetByOffset) &&
            (request.flags & kAlsoWriteBatteryClock) != 0 && answer.error == 0)
            backend.writeBatteryClock(false);
    }
}
