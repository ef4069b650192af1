// Notifications on Qt: org.freedesktop.Notifications.Notify on the session bus. A thread of its
// own sends them, one after the other, and never waits for a reply: connecting to a bus that
// never answers holds only that thread, never the window thread or a run's. At most a few wait
// to be sent; beyond that the oldest is dropped.
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QStringList>
#include <QVariantMap>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>

#include "platform/desktop_shell.h"

namespace {

constexpr std::size_t kMostWaiting = 8;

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
    for (;;) {
        std::pair<QString, QString> next;
        {
            std::unique_lock<std::mutex> hold(queue.lock);
            queue.wake.wait(hold, [&] { return !queue.waiting.empty(); });
            next = std::move(queue.waiting.front());
            queue.waiting.pop_front();
        }
        SendOne(next.first, next.second);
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
