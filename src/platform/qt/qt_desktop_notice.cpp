// Notifications on Qt: org.freedesktop.Notifications.Notify on the session bus. A thread of its
// own sends them, one after the other, and never waits for a reply, so a notification server
// that never answers holds nothing. Qt connects to the bus on a thread of its own and waits for
// it without a limit, also at the program's end: so before the first use the bus is asked, with
// a time limit, whether it answers at all (its authentication greeting); a bus that does not is
// left alone and the notification dropped. At most a few wait to be sent; beyond that the
// oldest is dropped.
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QStringList>
#include <QVariantMap>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <utility>

#include "platform/desktop_shell.h"

namespace {

constexpr std::size_t kMostWaiting = 8;
constexpr int kGreetingLimitMs = 2000; // how long the bus may take to answer its greeting

// The socket of the session bus: the first unix: entry of DBUS_SESSION_BUS_ADDRESS (path= or
// abstract=), else $XDG_RUNTIME_DIR/bus. False when there is none.
bool SessionBusSocket(sockaddr_un* address, socklen_t* length) {
    std::memset(address, 0, sizeof *address);
    address->sun_family = AF_UNIX;
    std::string name;
    bool abstract = false;
    const char* given = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (given != nullptr && given[0] != '\0') {
        std::string all(given);
        for (std::size_t start = 0; start <= all.size() && name.empty();) {
            std::size_t end = all.find(';', start);
            if (end == std::string::npos) end = all.size();
            const std::string entry = all.substr(start, end - start);
            start = end + 1;
            if (entry.rfind("unix:", 0) != 0) continue;
            std::size_t at = 5;
            while (at < entry.size()) {
                std::size_t next = entry.find(',', at);
                if (next == std::string::npos) next = entry.size();
                const std::string pair = entry.substr(at, next - at);
                if (pair.rfind("path=", 0) == 0) name = pair.substr(5);
                if (pair.rfind("abstract=", 0) == 0) {
                    name = pair.substr(9);
                    abstract = true;
                }
                at = next + 1;
            }
        }
    } else if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime != nullptr) {
        name = std::string(runtime) + "/bus";
    }
    // Escaped bytes (%xx) in an address are not expected in a socket's name: refused.
    if (name.empty() || name.size() + 1 > sizeof address->sun_path ||
        name.find('%') != std::string::npos)
        return false;
    std::memcpy(address->sun_path + (abstract ? 1 : 0), name.data(), name.size());
    *length =
        static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + name.size() + (abstract ? 1 : 0));
    return true;
}

// Waits at most until `deadline` for `fd` to be ready for `events`.
bool WaitReady(int fd, short events, std::chrono::steady_clock::time_point deadline) {
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                              deadline - std::chrono::steady_clock::now())
                              .count();
        if (left <= 0) return false;
        pollfd wait{fd, events, 0};
        const int ready = poll(&wait, 1, static_cast<int>(left));
        if (ready > 0) return (wait.revents & events) != 0;
        if (ready < 0 && errno != EINTR) return false;
    }
}

// True when the session bus answers its authentication greeting within the limit.
bool BusAnswers() {
    sockaddr_un address{};
    socklen_t length = 0;
    if (!SessionBusSocket(&address, &length)) return false;
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return false;
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(kGreetingLimitMs);
    bool answered = false;
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), length) == 0 ||
        (errno == EINPROGRESS && WaitReady(fd, POLLOUT, deadline))) {
        // The credentials byte, then the greeting; a live bus answers OK, REJECTED or ERROR.
        char uid[32];
        std::snprintf(uid, sizeof uid, "%u", static_cast<unsigned>(getuid()));
        std::string greeting(1, '\0');
        greeting += "AUTH EXTERNAL ";
        for (const char* c = uid; *c != '\0'; ++c) {
            char hex[3];
            std::snprintf(hex, sizeof hex, "%02x", static_cast<unsigned char>(*c));
            greeting += hex;
        }
        greeting += "\r\n";
        if (send(fd, greeting.data(), greeting.size(), MSG_NOSIGNAL) ==
                static_cast<ssize_t>(greeting.size()) &&
            WaitReady(fd, POLLIN, deadline)) {
            char reply[64];
            const ssize_t got = recv(fd, reply, sizeof reply, 0);
            answered = got >= 2;
        }
    }
    close(fd);
    return answered;
}

struct NoticeQueue {
    std::mutex lock;
    std::condition_variable wake;
    std::deque<std::pair<QString, QString>> waiting; // summary, body
    bool started = false;                            // the sending thread runs
};

// Made once and never destroyed: the sending thread may still wait on it at the process's end.
NoticeQueue& Queue() {
    static NoticeQueue* queue = new NoticeQueue();
    return *queue;
}

void SendOne(const QString& summary, const QString& body) {
    QDBusMessage call = QDBusMessage::createMethodCall("org.freedesktop.Notifications",
                                                       "/org/freedesktop/Notifications",
                                                       "org.freedesktop.Notifications", "Notify");
    QVariantMap hints;
    hints.insert("desktop-entry", QString("org.quorvane.Quorvane"));
    call << QString("Quorvane") << 0u << QString("org.quorvane.Quorvane") << summary << body
         << QStringList() << hints << -1;
    call.setAutoStartService(true);
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (bus.isConnected()) bus.send(call); // no reply is waited for
}

void SendLoop() {
    NoticeQueue& queue = Queue();
    bool busAnswered = false; // once it has, Qt's connection to it is used from then on
    for (;;) {
        std::pair<QString, QString> next;
        {
            std::unique_lock<std::mutex> hold(queue.lock);
            queue.wake.wait(hold, [&] { return !queue.waiting.empty(); });
            next = std::move(queue.waiting.front());
            queue.waiting.pop_front();
        }
        if (!busAnswered) busAnswered = BusAnswers();
        if (busAnswered) SendOne(next.first, next.second);
    }
}

} // namespace

BOOL ShowDesktopNotice(const char* summary, const char* body) {
    if (QCoreApplication::instance() == nullptr) return kFalse;
    NoticeQueue& queue = Queue();
    {
        std::lock_guard<std::mutex> hold(queue.lock);
        if (queue.waiting.size() >= kMostWaiting) queue.waiting.pop_front();
        queue.waiting.emplace_back(QString::fromLatin1(summary != nullptr ? summary : ""),
                                   QString::fromLatin1(body != nullptr ? body : ""));
        if (!queue.started) {
            queue.started = true;
            std::thread(SendLoop).detach();
        }
    }
    queue.wake.notify_one();
    return kTrue;
}
