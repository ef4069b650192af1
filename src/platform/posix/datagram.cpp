// One datagram to a unix-domain datagram socket: a fresh non-blocking socket per send, so a
// daemon that restarts (a new socket under the same name) is found again, and a full queue or a
// missing reader is an answer at once, never a wait.
#include "platform/datagram.h"

#include <cerrno>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

DatagramResult SendDatagram(const char* path, const void* bytes, std::size_t size) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path == nullptr || path[0] == '\0' || std::strlen(path) >= sizeof address.sun_path)
        return DatagramResult::BadName;
    std::memcpy(address.sun_path, path, std::strlen(path) + 1);
    const int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return DatagramResult::Failed;
    const ssize_t sent = sendto(fd, bytes, size, MSG_DONTWAIT | MSG_NOSIGNAL,
                                reinterpret_cast<const sockaddr*>(&address), sizeof address);
    const int error = errno;
    close(fd);
    if (sent == static_cast<ssize_t>(size)) return DatagramResult::Sent;
    switch (error) {
    case ENOENT:
    case ENOTDIR:
    case ENOTSOCK:
    case EPROTOTYPE:
        return DatagramResult::NoSocket;
    case ECONNREFUSED:
        return DatagramResult::Refused;
    case EAGAIN:
    case ENOBUFS:
        return DatagramResult::Busy;
    case EACCES:
    case EPERM:
        return DatagramResult::Denied;
    case ENAMETOOLONG:
        return DatagramResult::BadName;
    default:
        return DatagramResult::Failed;
    }
}
