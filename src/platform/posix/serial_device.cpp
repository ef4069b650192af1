// The serial device on POSIX: a termios device (COM1..COM4, default /dev/ttyS0../dev/ttyS3) or
// a TCP connection ("\\.\TELNET" = host:port), named through the `Ports` section of NUV.INI.
// Only a terminal character device is taken for a tty; the TCP link's host lookup and connect
// share one time bound, and on the window thread they run on a helper thread while the window
// layer keeps the window's timer ticking. Opened non-blocking and exclusively (TIOCEXCL plus
// flock). The blocking wait polls the device together with an eventfd that a change of the event
// mask signals, so closing the port wakes the reader at once. A device that goes away (hang-up,
// unplugged USB adapter, the other end of the link closed) is remembered: every later wait fails at
// once instead of spinning.
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <csignal>
#include <memory>
#include <pthread.h>
#include <string>
#include <system_error>
#include <thread>
#include <unordered_map>

#include "platform/clock.h"
#include "platform/posix/host_lookup.h"
#include "platform/posix/window_thread_wait.h"
#include "platform/profile.h"
#include "platform/serial.h"

namespace {

constexpr const char* kPortsSection = "Ports";
constexpr const char* kPortsFile = "NUV.INI";
constexpr int kConnectTimeoutMs = 5000; // a TCP link that does not answer (lookup and connect)
                                        // within this counts as absent
constexpr int kWritePollSliceMs = 50;   // a waiting write looks for a close this often

} // namespace

struct CommDevice {
    CommDevice() = default;
    CommDevice(const CommDevice&) = delete;
    CommDevice& operator=(const CommDevice&) = delete;
    ~CommDevice() {
        if (fd >= 0) {
            if (!isSocket) ioctl(fd, TIOCNXCL);
            close(fd);
        }
        if (wakeFd >= 0) close(wakeFd);
    }

    int fd = -1;                       // the tty or the socket, O_NONBLOCK
    int wakeFd = -1;                   // eventfd signalled by SetCommMask and CloseHandle
    bool isSocket = false;             // the TCP link
    std::atomic<DWORD> mask{0};        // the event mask
    std::atomic<DWORD> maskChanges{0}; // counts SetCommMask calls
    std::atomic<bool> gone{false};     // the device went away; waits fail at once
    std::atomic<bool> closed{false};   // CloseHandle was called
    std::mutex writeLock;              // one write at a time, bytes never interleave
    std::mutex settingsLock;           // guards timeouts and dcb
    COMMTIMEOUTS timeouts = {};        // as last set
    DCB dcb = {};                      // line settings of the TCP link
    // The reader's timing of its reads: the monotonic instant WaitCommEvent's poll returned
    // with bytes queued and how many were queued then and are not read yet, and the instant
    // the last read's bytes had all arrived (GetReadInstant).
    std::atomic<std::int64_t> wakeNs{0};
    std::atomic<std::int64_t> queuedAtWake{0};
    std::atomic<std::int64_t> lastReadNs{0};
};

namespace {

// Open devices by handle. A handle is a number that is never used again, so a call with a
// handle that was closed meanwhile fails cleanly; a call running while its device is closed
// keeps the device (and its descriptors) alive until it returns.
std::mutex TableLock;
std::unordered_map<std::uintptr_t, std::shared_ptr<CommDevice>> Devices;
std::uintptr_t NextHandle = 1;

std::shared_ptr<CommDevice> Find(HCOMM handle) {
    std::lock_guard<std::mutex> guard(TableLock);
    auto it = Devices.find(reinterpret_cast<std::uintptr_t>(handle));
    return it == Devices.end() ? nullptr : it->second;
}

bool IsClosed(CommDevice* device) {
    return device->closed.load();
}

void Wake(CommDevice* device) {
    std::uint64_t one = 1;
    ssize_t written = write(device->wakeFd, &one, sizeof one);
    (void)written; // the counter cannot overflow in practice; a full counter is awake anyway
}

void DrainWake(CommDevice* device) {
    std::uint64_t count = 0;
    ssize_t got = read(device->wakeFd, &count, sizeof count);
    (void)got; // EAGAIN when another drain came first
}

DWORD ErrorOfErrno(int error) {
    switch (error) {
    case ENOENT:
    case ENODEV:
    case ENXIO:
    case ENOTDIR:
        return ERROR_FILE_NOT_FOUND;
    case EBUSY:
    case EWOULDBLOCK:
        return ERROR_SHARING_VIOLATION;
    case EACCES:
    case EPERM:
        return ERROR_ACCESS_DENIED;
    case EIO:
    case EPIPE:
    case ECONNRESET:
    case ENOTCONN:
        return ERROR_DEVICE_NOT_CONNECTED;
    default:
        return ERROR_GEN_FAILURE;
    }
}

// What a device name stands for on this machine: a path, or host:port for the TCP link (TELNET,
// a COM port mapped to "tcp:host:port", or a "tcp:host:port" named directly).
std::string MappedDevice(const char* name, bool* tcp) {
    *tcp = false;
    // A device named directly: a path, or "tcp:host:port".
    if (name[0] == '/') return name;
    if (std::strncmp(name, "tcp:", 4) == 0) {
        *tcp = true;
        return name + 4;
    }
    char value[260] = {};
    if (std::strcmp(name, "\\\\.\\TELNET") == 0) {
        *tcp = true;
        GetPrivateProfileStringA(kPortsSection, "TELNET", "", value, sizeof value, kPortsFile);
        return value;
    }
    if (std::strncmp(name, "COM", 3) != 0) return "";
    char defaultPath[32] = "";
    const char* digits = name + 3;
    char* end = nullptr;
    long number = std::strtol(digits, &end, 10);
    if (end == digits || *end != '\0') return "";
    if (number >= 1 && number <= 4)
        std::snprintf(defaultPath, sizeof defaultPath, "/dev/ttyS%ld", number - 1);
    GetPrivateProfileStringA(kPortsSection, name, defaultPath, value, sizeof value, kPortsFile);
    // "tcp:host:port" puts a network modem on COM1..COM4, the ports the settings can name.
    if (std::strncmp(value, "tcp:", 4) == 0) {
        *tcp = true;
        return value + 4;
    }
    return value;
}

// Connects to host:port without waiting longer than kConnectTimeoutMs in all, the host lookup
// included: a resolver that does not answer makes the link absent like a host that does not
// answer. -1 with errno set.
int ConnectTcp(const std::string& target) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kConnectTimeoutMs);
    std::size_t colon = target.rfind(':');
    if (colon == std::string::npos || colon == 0 || colon + 1 == target.size()) {
        errno = ENOENT;
        return -1;
    }
    std::string host = target.substr(0, colon);
    std::string port = target.substr(colon + 1);
    if (host.size() > 2 && host.front() == '[' && host.back() == ']')
        host = host.substr(1, host.size() - 2);
    addrinfo* found = nullptr;
    int looked = LookUpHost(host, port, deadline, &found);
    if (looked != 0) {
        errno = looked;
        return -1;
    }
    int fd = -1;
    int lastError = ENOENT;
    for (addrinfo* a = found; a != nullptr && fd < 0; a = a->ai_next) {
        fd = socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
        if (fd < 0) {
            lastError = errno;
            continue;
        }
        int result = connect(fd, a->ai_addr, a->ai_addrlen);
        if (result != 0 && errno == EINPROGRESS) {
            // A signal does not cut the wait short: it goes on for what is left of it.
            pollfd p = {fd, POLLOUT, 0};
            int error = ETIMEDOUT;
            for (;;) {
                auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                                deadline - std::chrono::steady_clock::now())
                                .count();
                int ready = poll(&p, 1, left > 0 ? static_cast<int>(left) : 0);
                if (ready < 0 && errno == EINTR && left > 0) continue;
                if (ready == 1) {
                    socklen_t length = sizeof error;
                    if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0) error = errno;
                }
                break;
            }
            result = error == 0 ? 0 : -1;
            errno = error;
        }
        if (result != 0) {
            lastError = errno;
            close(fd);
            fd = -1;
        }
    }
    freeaddrinfo(found);
    if (fd < 0) {
        errno = lastError;
        return -1;
    }
    int on = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    return fd;
}

// One connect handed to a helper thread: the target and, once it is done, the result. Shared by
// the two; a result nobody waits for any more is closed by the helper.
struct ConnectJob {
    std::string target;
    std::mutex lock;             // guards the fields below
    std::condition_variable cue; // signalled when done
    bool done = false;           // ConnectTcp has returned
    bool abandoned = false;      // the caller stopped waiting
    int fd = -1;                 // its result
    int error = 0;               // its errno when fd < 0
};

void RunConnect(std::shared_ptr<ConnectJob> job) {
    const int fd = ConnectTcp(job->target);
    const int error = errno;
    std::lock_guard<std::mutex> hold(job->lock);
    if (job->abandoned) {
        if (fd >= 0) close(fd);
        return;
    }
    job->fd = fd;
    job->error = error;
    job->done = true;
    job->cue.notify_all();
}

// ConnectTcp without holding the window thread: there, the connect runs on a helper thread
// while the window layer serves the window's timer and posted messages. Elsewhere (the reader,
// a test, a tool without a window) the caller itself waits. -1 with errno set.
int ConnectTcpServingWindow(const std::string& target) {
    auto job = std::make_shared<ConnectJob>();
    job->target = target;
    // The helper takes no signals: they stay with the program's own threads.
    sigset_t all;
    sigset_t kept;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &kept);
    bool started = true;
    try {
        std::thread(RunConnect, job).detach();
    } catch (const std::system_error&) {
        started = false;
    }
    pthread_sigmask(SIG_SETMASK, &kept, nullptr);
    if (!started) return ConnectTcp(target);
    auto done = [&job] {
        std::lock_guard<std::mutex> hold(job->lock);
        return job->done;
    };
    // ConnectTcp keeps its own bound; the margin only covers the helper's start and end.
    const DWORD most = kConnectTimeoutMs + 1000;
    const bool served = WaitServingWindowThread(done, most);
    std::unique_lock<std::mutex> hold(job->lock);
    if (!served)
        job->cue.wait_for(hold, std::chrono::milliseconds(most), [&job] { return job->done; });
    if (!job->done) {
        job->abandoned = true;
        errno = ETIMEDOUT;
        return -1;
    }
    errno = job->error;
    return job->fd;
}

// The pseudo-terminal multiplexer: opening it makes a new pty master, never a serial port.
constexpr const char* kPtyMultiplexer = "/dev/ptmx";
constexpr unsigned kPtyMultiplexerMajor = 5;
constexpr unsigned kPtyMultiplexerMinor = 2;

// Whether `info` describes a character device a serial port may be (not the multiplexer).
bool IsPortDevice(const struct stat& info) {
    return S_ISCHR(info.st_mode) && !(major(info.st_rdev) == kPtyMultiplexerMajor &&
                                      minor(info.st_rdev) == kPtyMultiplexerMinor);
}

// Opens a tty path exclusively. Only a character device that is a terminal is a serial port:
// a regular file, FIFO, directory or socket planted under a port's name is refused before it
// is opened (opening a FIFO would release a writer blocked on it), the multiplexer by its
// resolved path and its device number, and what turns out not to be a terminal once open
// (/dev/null) is closed again. A link (/dev/serial/by-id/...) is followed. -1 with errno set.
int OpenTty(const std::string& path) {
    char resolved[PATH_MAX];
    if (realpath(path.c_str(), resolved) == nullptr) return -1; // ENOENT for a missing device
    struct stat before = {};
    if (stat(resolved, &before) != 0) return -1;
    if (std::strcmp(resolved, kPtyMultiplexer) == 0 || !IsPortDevice(before)) {
        errno = ENODEV;
        return -1;
    }
    int fd = open(resolved, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return -1;
    // The same device as looked at (not swapped meanwhile), and a terminal.
    struct stat after = {};
    termios settings = {};
    if (fstat(fd, &after) != 0 || !IsPortDevice(after) || after.st_rdev != before.st_rdev ||
        !isatty(fd) || tcgetattr(fd, &settings) != 0) {
        close(fd);
        errno = ENODEV;
        return -1;
    }
    // flock keeps out every other opener that asks (root passes TIOCEXCL); TIOCEXCL keeps out
    // other programs that do not ask.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        int error = errno;
        close(fd);
        errno = error == EWOULDBLOCK ? EBUSY : error;
        return -1;
    }
    ioctl(fd, TIOCEXCL);
    return fd;
}

speed_t SpeedOf(DWORD baud) {
    switch (baud) {
    case 300:
        return B300;
    case 600:
        return B600;
    case 1200:
        return B1200;
    case 2400:
        return B2400;
    case 4800:
        return B4800;
    case 9600:
        return B9600;
    case 19200:
        return B19200;
    case 38400:
        return B38400;
    case 57600:
        return B57600;
    case 115200:
        return B115200;
    default:
        return B0;
    }
}

DWORD BaudOf(speed_t speed) {
    switch (speed) {
    case B300:
        return 300;
    case B600:
        return 600;
    case B1200:
        return 1200;
    case B2400:
        return 2400;
    case B4800:
        return 4800;
    case B9600:
        return 9600;
    case B19200:
        return 19200;
    case B38400:
        return 38400;
    case B57600:
        return 57600;
    case B115200:
        return 115200;
    default:
        return 0;
    }
}

// The line settings of the TCP link and the start of a tty's: 9600 8N1, no handshake.
DCB DefaultDcb() {
    DCB dcb = {};
    dcb.DCBlength = 28;
    dcb.BaudRate = 9600;
    dcb.fBinary = 1;
    dcb.fDtrControl = DTR_CONTROL_ENABLE;
    dcb.fRtsControl = RTS_CONTROL_ENABLE;
    dcb.XonLim = 100;
    dcb.XoffLim = 100;
    dcb.ByteSize = 8;
    dcb.Parity = NOPARITY;
    dcb.StopBits = ONESTOPBIT;
    dcb.XonChar = 17;
    dcb.XoffChar = 19;
    return dcb;
}

// Milliseconds a write of `count` bytes may take; -1 for no limit.
int WriteTimeoutMs(CommDevice* device, DWORD count) {
    std::lock_guard<std::mutex> guard(device->settingsLock);
    std::uint64_t total = std::uint64_t(device->timeouts.WriteTotalTimeoutMultiplier) * count +
                          device->timeouts.WriteTotalTimeoutConstant;
    if (total == 0) return -1;
    return total > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(total);
}

// The device has nothing queued; true when it has gone away (hang-up, end of the TCP link).
bool HasGoneAway(CommDevice* device, short revents) {
    if (revents & (POLLHUP | POLLERR | POLLNVAL)) return true;
    if (device->isSocket && (revents & POLLIN)) {
        char byte;
        ssize_t n = recv(device->fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
        return n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR);
    }
    return false;
}

BOOL Fail(DWORD error) {
    SetLastError(error);
    return kFalse;
}

} // namespace

HCOMM OpenCommDevice(const char* name) {
    if (name == nullptr) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return nullptr;
    }
    bool tcp = false;
    std::string target = MappedDevice(name, &tcp);
    if (target.empty()) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return nullptr;
    }
    int fd = tcp ? ConnectTcpServingWindow(target) : OpenTty(target);
    if (fd < 0) {
        SetLastError(ErrorOfErrno(errno));
        return nullptr;
    }
    int wakeFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (wakeFd < 0) {
        int error = errno;
        close(fd);
        SetLastError(ErrorOfErrno(error));
        return nullptr;
    }
    auto device = std::make_shared<CommDevice>();
    device->fd = fd;
    device->wakeFd = wakeFd;
    device->isSocket = tcp;
    device->dcb = DefaultDcb();
    std::uintptr_t handle = 0;
    {
        std::lock_guard<std::mutex> guard(TableLock);
        handle = NextHandle++;
        Devices.emplace(handle, std::move(device));
    }
    SetLastError(ERROR_SUCCESS);
    return reinterpret_cast<HCOMM>(handle);
}

BOOL CloseHandle(HCOMM handle) {
    std::shared_ptr<CommDevice> device;
    {
        std::lock_guard<std::mutex> guard(TableLock);
        auto it = Devices.find(reinterpret_cast<std::uintptr_t>(handle));
        if (it == Devices.end()) return Fail(ERROR_INVALID_HANDLE);
        device = std::move(it->second);
        Devices.erase(it);
    }
    device->closed.store(true);
    Wake(device.get()); // a waiting reader returns; the last call running on it closes it
    SetLastError(ERROR_SUCCESS);
    return kTrue;
}

BOOL SetCommMask(HCOMM handle, DWORD mask) {
    std::shared_ptr<CommDevice> holder = Find(handle);
    CommDevice* device = holder.get();
    if (device == nullptr) return Fail(ERROR_INVALID_HANDLE);
    device->mask.store(mask);
    device->maskChanges.fetch_add(1);
    Wake(device);
    SetLastError(ERROR_SUCCESS);
    return kTrue;
}

BOOL WaitCommEvent(HCOMM handle, DWORD* eventMask) {
    std::shared_ptr<CommDevice> holder = Find(handle);
    CommDevice* device = holder.get();
    if (eventMask != nullptr) *eventMask = 0;
    if (device == nullptr) return Fail(ERROR_INVALID_HANDLE);
    DWORD changesAtEntry = device->maskChanges.load();
    for (;;) {
        if (IsClosed(device)) return Fail(ERROR_OPERATION_ABORTED);
        if (device->gone.load()) return Fail(ERROR_DEVICE_NOT_CONNECTED);
        DWORD mask = device->mask.load();
        if (mask == 0 || device->maskChanges.load() != changesAtEntry) {
            SetLastError(ERROR_SUCCESS);
            return kTrue; // the mask was changed: the wait ends with no event
        }
        pollfd p[2] = {{device->wakeFd, POLLIN, 0}, {device->fd, POLLIN, 0}};
        nfds_t count = (mask & EV_RXCHAR) ? 2 : 1;
        int ready = poll(p, count, -1);
        if (ready < 0) {
            if (errno == EINTR) continue;
            return Fail(ErrorOfErrno(errno));
        }
        if (p[0].revents & POLLIN) {
            DrainWake(device);
            continue; // looks at closed, the mask and its changes again
        }
        if (count < 2 || p[1].revents == 0) continue;
        int queued = 0;
        if (ioctl(device->fd, FIONREAD, &queued) != 0) {
            device->gone.store(true);
            return Fail(ERROR_DEVICE_NOT_CONNECTED);
        }
        // Taken right after the count: every byte it counts was there by then, also one that
        // came between poll()'s return and the ioctl (an instant from before the ioctl would
        // date that byte before its arrival and set the clock ahead by the gap).
        const std::int64_t woke = GetMonotonicNanoseconds();
        if (queued > 0) {
            device->wakeNs.store(woke);
            device->queuedAtWake.store(queued);
            if (eventMask != nullptr) *eventMask = EV_RXCHAR;
            SetLastError(ERROR_SUCCESS);
            return kTrue;
        }
        if (HasGoneAway(device, p[1].revents)) {
            device->gone.store(true);
            return Fail(ERROR_DEVICE_NOT_CONNECTED);
        }
        // Readable with nothing queued and no hang-up: let the line settle before polling on.
        pollfd wake = {device->wakeFd, POLLIN, 0};
        poll(&wake, 1, 10);
    }
}

BOOL SetupComm(HCOMM handle, DWORD, DWORD) {
    std::shared_ptr<CommDevice> holder = Find(handle);
    CommDevice* device = holder.get();
    if (device == nullptr) return Fail(ERROR_INVALID_HANDLE);
    SetLastError(ERROR_SUCCESS);
    return kTrue;
}

BOOL PurgeComm(HCOMM handle, DWORD flags) {
    std::shared_ptr<CommDevice> holder = Find(handle);
    CommDevice* device = holder.get();
    if (device == nullptr) return Fail(ERROR_INVALID_HANDLE);
    if (device->isSocket) {
        if (flags & PURGE_RXCLEAR) {
            char scrap[512];
            while (recv(device->fd, scrap, sizeof scrap, MSG_DONTWAIT) > 0) {
            }
        }
    } else {
        bool input = (flags & PURGE_RXCLEAR) != 0;
        bool output = (flags & PURGE_TXCLEAR) != 0;
        if (input || output) {
            int which = input && output ? TCIOFLUSH : input ? TCIFLUSH : TCOFLUSH;
            if (tcflush(device->fd, which) != 0) return Fail(ErrorOfErrno(errno));
        }
    }
    SetLastError(ERROR_SUCCESS);
    return kTrue;
}

BOOL SetCommTimeouts(HCOMM handle, const COMMTIMEOUTS* timeouts) {
    std::shared_ptr<CommDevice> holder = Find(handle);
    CommDevice* device = holder.get();
    if (device == nullptr || timeouts == nullptr) return Fail(ERROR_INVALID_HANDLE);
    std::lock_guard<std::mutex> guard(device->settingsLock);
    device->timeouts = *timeouts;
    SetLastError(ERROR_SUCCESS);
    return kTrue;
}

BOOL GetCommState(HCOMM handle, DCB* dcb) {
    std::shared_ptr<CommDevice> holder = Find(handle);
    CommDevice* device = holder.get();
    if (device == nullptr || dcb == nullptr) return Fail(ERROR_INVALID_HANDLE);
    if (device->isSocket) {
        std::lock_guard<std::mutex> guard(device->settingsLock);
        *dcb = device->dcb;
        SetLastError(ERROR_SUCCESS);
        return kTrue;
    }
    termios t = {};
    if (tcgetattr(device->fd, &t) != 0) return Fail(ErrorOfErrno(errno));
    DCB d = DefaultDcb();
    d.BaudRate = BaudOf(cfgetospeed(&t));
    switch (t.c_cflag & CSIZE) {
    case CS5:
        d.ByteSize = 5;
        break;
    case CS6:
        d.ByteSize = 6;
        break;
    case CS7:
        d.ByteSize = 7;
        break;
    default:
        d.ByteSize = 8;
        break;
    }
    d.Parity = !(t.c_cflag & PARENB) ? NOPARITY : (t.c_cflag & PARODD) ? ODDPARITY : EVENPARITY;
    d.StopBits = (t.c_cflag & CSTOPB) ? TWOSTOPBITS : ONESTOPBIT;
    d.fParity = (t.c_iflag & INPCK) ? 1 : 0;
    bool rtsCts = (t.c_cflag & CRTSCTS) != 0;
    d.fOutxCtsFlow = rtsCts ? 1 : 0;
    d.fRtsControl = rtsCts ? RTS_CONTROL_HANDSHAKE : RTS_CONTROL_ENABLE;
    d.fOutX = (t.c_iflag & IXON) ? 1 : 0;
    d.fInX = (t.c_iflag & IXOFF) ? 1 : 0;
    d.XonChar = static_cast<char>(t.c_cc[VSTART]);
    d.XoffChar = static_cast<char>(t.c_cc[VSTOP]);
    *dcb = d;
    SetLastError(ERROR_SUCCESS);
    return kTrue;
}

BOOL SetCommState(HCOMM handle, const DCB* dcb) {
    std::shared_ptr<CommDevice> holder = Find(handle);
    CommDevice* device = holder.get();
    if (device == nullptr || dcb == nullptr) return Fail(ERROR_INVALID_HANDLE);
    if (dcb->ByteSize < 5 || dcb->ByteSize > 8 || dcb->Parity > EVENPARITY ||
        dcb->StopBits > TWOSTOPBITS)
        return Fail(ERROR_INVALID_PARAMETER);
    if (device->isSocket) {
        std::lock_guard<std::mutex> guard(device->settingsLock);
        device->dcb = *dcb;
        SetLastError(ERROR_SUCCESS);
        return kTrue;
    }
    speed_t speed = SpeedOf(dcb->BaudRate);
    if (speed == B0) return Fail(ERROR_INVALID_PARAMETER);
    termios t = {};
    if (tcgetattr(device->fd, &t) != 0) return Fail(ErrorOfErrno(errno));
    cfmakeraw(&t); // bytes as they are: no echo, no translation, no signals
    t.c_cflag &= ~(CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS);
    static const tcflag_t sizes[] = {CS5, CS6, CS7, CS8};
    t.c_cflag |= sizes[dcb->ByteSize - 5] | CREAD | CLOCAL | HUPCL;
    if (dcb->Parity != NOPARITY) t.c_cflag |= PARENB | (dcb->Parity == ODDPARITY ? PARODD : 0);
    if (dcb->StopBits == TWOSTOPBITS) t.c_cflag |= CSTOPB;
    if (dcb->fOutxCtsFlow || dcb->fRtsControl == RTS_CONTROL_HANDSHAKE) t.c_cflag |= CRTSCTS;
    t.c_iflag &= ~(IXON | IXOFF | IXANY | INPCK);
    if (dcb->fParity && dcb->Parity != NOPARITY) t.c_iflag |= INPCK;
    if (dcb->fOutX) t.c_iflag |= IXON;
    if (dcb->fInX) t.c_iflag |= IXOFF;
    t.c_cc[VSTART] = static_cast<cc_t>(dcb->XonChar);
    t.c_cc[VSTOP] = static_cast<cc_t>(dcb->XoffChar);
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 0;
    cfsetispeed(&t, speed);
    cfsetospeed(&t, speed);
    if (tcsetattr(device->fd, TCSANOW, &t) != 0) return Fail(ErrorOfErrno(errno));
    SetLastError(ERROR_SUCCESS);
    return kTrue;
}

BOOL EscapeCommFunction(HCOMM handle, DWORD function) {
    std::shared_ptr<CommDevice> holder = Find(handle);
    CommDevice* device = holder.get();
    if (device == nullptr) return Fail(ERROR_INVALID_HANDLE);
    if (function != SETDTR && function != CLRDTR) return Fail(ERROR_INVALID_PARAMETER);
    if (!device->isSocket) {
        int bits = TIOCM_DTR;
        if (ioctl(device->fd, function == SETDTR ? TIOCMBIS : TIOCMBIC, &bits) != 0 &&
            errno != ENOTTY && errno != EINVAL) // a pty has no modem lines
            return Fail(ErrorOfErrno(errno));
    }
    SetLastError(ERROR_SUCCESS);
    return kTrue;
}

BOOL ClearCommError(HCOMM handle, DWORD* errors, COMSTAT* status) {
    std::shared_ptr<CommDevice> holder = Find(handle);
    CommDevice* device = holder.get();
    if (errors != nullptr) *errors = 0;
    if (status != nullptr) *status = COMSTAT{};
    if (device == nullptr) return Fail(ERROR_INVALID_HANDLE);
    int queued = 0;
    if (ioctl(device->fd, FIONREAD, &queued) != 0) return Fail(ErrorOfErrno(errno));
    int outgoing = 0;
    if (ioctl(device->fd, TIOCOUTQ, &outgoing) != 0) outgoing = 0;
    if (status != nullptr) {
        status->cbInQue = queued > 0 ? static_cast<DWORD>(queued) : 0;
        status->cbOutQue = outgoing > 0 ? static_cast<DWORD>(outgoing) : 0;
    }
    SetLastError(ERROR_SUCCESS);
    return kTrue;
}

BOOL ReadFile(HCOMM handle, void* buffer, DWORD count, DWORD* bytesRead, OVERLAPPED*) {
    std::shared_ptr<CommDevice> holder = Find(handle);
    CommDevice* device = holder.get();
    if (bytesRead != nullptr) *bytesRead = 0;
    if (device == nullptr || (buffer == nullptr && count > 0)) return Fail(ERROR_INVALID_HANDLE);
    if (count == 0) {
        SetLastError(ERROR_SUCCESS);
        return kTrue;
    }
    for (;;) {
        ssize_t n = read(device->fd, buffer, count);
        if (n > 0) {
            const std::int64_t returned = GetMonotonicNanoseconds();
            // Bytes that were queued when the wait woke arrived by then; any beyond those came
            // in after it, by the read's return.
            const std::int64_t atWake = device->queuedAtWake.load();
            if (n <= atWake) {
                device->queuedAtWake.store(atWake - n);
                device->lastReadNs.store(device->wakeNs.load());
            } else {
                device->queuedAtWake.store(0);
                device->lastReadNs.store(returned);
            }
            if (bytesRead != nullptr) *bytesRead = static_cast<DWORD>(n);
            SetLastError(ERROR_SUCCESS);
            return kTrue;
        }
        if (n < 0 && errno == EINTR) continue;
        // Nothing queued: the read completes with 0 bytes. A raw tty answers 0 then, which
        // means an end only when the line has hung up.
        bool nothing = n < 0 && errno == EAGAIN;
        if (n == 0 && !device->isSocket) {
            pollfd p = {device->fd, POLLIN, 0};
            nothing = poll(&p, 1, 0) >= 0 && !(p.revents & (POLLHUP | POLLERR | POLLNVAL));
        }
        if (nothing) {
            SetLastError(ERROR_SUCCESS);
            return kTrue;
        }
        // End of the TCP link, or a tty that hung up (EIO): the device has gone away.
        device->gone.store(true);
        return Fail(n == 0 ? ERROR_DEVICE_NOT_CONNECTED : ErrorOfErrno(errno));
    }
}

std::int64_t GetReadInstant(HCOMM handle) {
    std::shared_ptr<CommDevice> holder = Find(handle);
    return holder ? holder->lastReadNs.load() : 0;
}

BOOL WriteFile(HCOMM handle, const void* buffer, DWORD count, DWORD* bytesWritten, OVERLAPPED*) {
    std::shared_ptr<CommDevice> holder = Find(handle);
    CommDevice* device = holder.get();
    if (bytesWritten != nullptr) *bytesWritten = 0;
    if (device == nullptr || (buffer == nullptr && count > 0)) return Fail(ERROR_INVALID_HANDLE);
    std::lock_guard<std::mutex> writing(device->writeLock);
    int timeoutMs = WriteTimeoutMs(device, count);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    const char* bytes = static_cast<const char*>(buffer);
    DWORD done = 0;
    while (done < count) {
        ssize_t n = device->isSocket ? send(device->fd, bytes + done, count - done, MSG_NOSIGNAL)
                                     : write(device->fd, bytes + done, count - done);
        if (n > 0) {
            done += static_cast<DWORD>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno != EAGAIN) {
            int error = errno;
            if (error == EIO || error == EPIPE || error == ECONNRESET) device->gone.store(true);
            if (done > 0) break; // what went out counts; the rest is lost with the line
            return Fail(ErrorOfErrno(error));
        }
        // The output queue is full (or the handshake holds it): wait, at most the time-out.
        int sliceMs = kWritePollSliceMs;
        if (timeoutMs >= 0) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                            deadline - std::chrono::steady_clock::now())
                            .count();
            if (left <= 0) break; // the write time-out: it completes with what was sent
            if (left < sliceMs) sliceMs = static_cast<int>(left);
        }
        // Closed while it waited: it was accepted, so it completes with what went out (a write
        // whose device is closed under it counts as written, not as one that could not start).
        if (IsClosed(device)) break;
        pollfd p = {device->fd, POLLOUT, 0};
        poll(&p, 1, sliceMs);
    }
    if (bytesWritten != nullptr) *bytesWritten = done;
    SetLastError(ERROR_SUCCESS);
    return kTrue;
}

BOOL GetOverlappedResult(HCOMM handle, OVERLAPPED*, DWORD* transferred, BOOL) {
    // Reads and writes of this layer complete inside ReadFile and WriteFile; there is never
    // an operation left to finish.
    if (transferred != nullptr) *transferred = 0;
    if (Find(handle) == nullptr) return Fail(ERROR_INVALID_HANDLE);
    SetLastError(ERROR_SUCCESS);
    return kTrue;
}
