// The window thread waiting for another thread's work (the TCP link's lookup and connect) on
// Qt: a nested event loop that keeps the window timer ticking, the face painting and box
// requests served, while the user's input, posted messages and tasks and socket notifiers (the
// session's end, the signals' self-pipe) wait until it is over; it looks for the end every 10 ms.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include "platform/posix/window_thread_wait.h"
#include "platform/qt/qt_host.h"

namespace {

constexpr int kLookMs = 10;

bool ServeWhileWaiting(const std::function<bool()>& done, DWORD timeoutMs) {
    if (!QtOnWindowThread()) return false;
    if (done()) return true;
    QEventLoop loop;
    QElapsedTimer waited;
    waited.start();
    QTimer look;
    look.setInterval(kLookMs);
    QObject::connect(&look, &QTimer::timeout, &loop, [&] {
        if (done() || waited.elapsed() >= static_cast<qint64>(timeoutMs)) loop.quit();
    });
    look.start();
    // Posted messages and tasks wait too: a command or a log's answer handled in here would
    // run inside the waiting tick handler.
    QtBeginWindowWait();
    loop.exec(QEventLoop::ExcludeUserInputEvents | QEventLoop::ExcludeSocketNotifiers);
    QtEndWindowWait();
    return true;
}

} // namespace

void QtRegisterWindowThreadWait() {
    SetWindowThreadWait(ServeWhileWaiting);
}
