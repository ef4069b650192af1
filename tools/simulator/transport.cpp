// Pseudo-terminal and TCP transports.
#include "transport.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

namespace sim {

// While the pty's slave is closed the master reports POLLHUP at once, so it is not polled
// then; the loop looks again this often.
constexpr int64_t kReopenCheckNs = 10 * 1000000;

Transport::~Transport() {
    if (client_ >= 0) close(client_);
    if (listener_ >= 0) close(listener_);
    if (master_ >= 0) close(master_);
}

static bool MakeRaw(int fd) {
    termios tio{};
    if (tcgetattr(fd, &tio) != 0) return false;
    cfmakeraw(&tio);
    tio.c_cc[VMIN] = 1;
    tio.c_cc[VTIME] = 0;
    return tcsetattr(fd, TCSANOW, &tio) == 0;
}

bool Transport::OpenPty(std::string& error) {
    master_ = posix_openpt(O_RDWR | O_NOCTTY);
    if (master_ < 0) {
        error = std::string("posix_openpt: ") + strerror(errno);
        return false;
    }
    // Our own side raw at once: no echo, no CR/LF translation by the line discipline.
    if (!MakeRaw(master_) || grantpt(master_) != 0 || unlockpt(master_) != 0) {
        error = std::string("pty set-up: ") + strerror(errno);
        return false;
    }
    char name[128];
    if (ptsname_r(master_, name, sizeof name) != 0) {
        error = std::string("ptsname: ") + strerror(errno);
        return false;
    }
    slavePath_ = name;
    // The slave side raw as well until the program sets it up itself: a fresh pty echoes and
    // translates, which would turn the modem's own answers into commands. The settings stay
    // with the pty when this descriptor closes.
    int slave = open(name, O_RDWR | O_NOCTTY);
    if (slave < 0 || !MakeRaw(slave)) {
        error = std::string("pty slave set-up: ") + strerror(errno);
        if (slave >= 0) close(slave);
        return false;
    }
    close(slave);
    fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
    return true;
}

bool Transport::OpenTcp(int port, std::string& error) {
    tcp_ = true;
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener_ < 0) {
        error = std::string("socket: ") + strerror(errno);
        return false;
    }
    int one = 1;
    setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(uint16_t(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        listen(listener_, 4) != 0) {
        error = "TCP port " + std::to_string(port) + ": " + strerror(errno);
        return false;
    }
    socklen_t len = sizeof addr;
    getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    return true;
}

std::string Transport::Describe() const {
    if (tcp_) return "TCP 127.0.0.1:" + std::to_string(port_);
    return "PTY " + slavePath_;
}

int Transport::PreparePoll(pollfd* fds, bool wantWrite) const {
    short events = short(POLLIN | (wantWrite ? POLLOUT : 0));
    if (tcp_) {
        if (client_ >= 0) {
            fds[0] = pollfd{client_, events, 0};
        } else {
            fds[0] = pollfd{listener_, POLLIN, 0};
        }
        return 1;
    }
    if (!connected_) return 0;
    fds[0] = pollfd{master_, events, 0};
    return 1;
}

int64_t Transport::MaxSleepNs() const {
    return (!tcp_ && !connected_) ? kReopenCheckNs : -1;
}

void Transport::Drop(Events& events) {
    if (connected_) events.down = true;
    connected_ = false;
    if (client_ >= 0) {
        close(client_);
        client_ = -1;
    }
}

void Transport::Handle(const pollfd* fds, int count, Events& events) {
    if (tcp_ && client_ < 0) {
        if (count > 0 && (fds[0].revents & POLLIN)) {
            int fd = accept4(listener_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (fd >= 0) {
                int one = 1;
                setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
                client_ = fd;
                connected_ = true;
                events.up = true;
            }
        }
        return;
    }
    if (!tcp_ && !connected_) {
        // Has the program opened the slave again?
        pollfd probe{master_, POLLIN, 0};
        if (poll(&probe, 1, 0) >= 0 && !(probe.revents & POLLHUP)) {
            connected_ = true;
            events.up = true;
        } else {
            return;
        }
    }
    int fd = tcp_ ? client_ : master_;
    short revents = count > 0 ? fds[0].revents : 0;
    if (!tcp_ && count == 0) {
        pollfd probe{master_, POLLIN, 0};
        poll(&probe, 1, 0);
        revents = probe.revents;
    }
    if (revents & (POLLIN | POLLHUP | POLLERR)) {
        char buffer[512];
        for (;;) {
            ssize_t n = read(fd, buffer, sizeof buffer);
            if (n > 0) {
                events.data.append(buffer, size_t(n));
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && errno == EAGAIN) break;
            // 0 from a socket: the client has gone; EIO from a pty master: the slave closed.
            Drop(events);
            return;
        }
    }
    if (revents & (POLLHUP | POLLERR)) Drop(events);
}

ssize_t Transport::Write(const char* bytes, size_t count) {
    int fd = tcp_ ? client_ : master_;
    if (!connected_ || fd < 0) return -1;
    for (;;) {
        ssize_t n = tcp_ ? send(fd, bytes, count, MSG_NOSIGNAL) : write(fd, bytes, count);
        if (n >= 0) return n;
        if (errno == EINTR) continue;
        if (errno == EAGAIN) return 0;
        return -1;
    }
}

} // namespace sim
