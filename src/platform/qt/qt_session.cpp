// The end of the session and other news from outside: SIGTERM and SIGHUP through a self-pipe
// into the event loop, the session manager's end (its quit), the display lost (the X server or
// compositor gone: Qt says so and exits), a picture of the window on SIGUSR1, and, where logind
// does not tell it, the resume from suspend seen as a jump of the boot clock. Each real end
// reaches the window procedure as WM_QUERYENDSESSION. The session manager's save request
// (commitDataRequest) is no end: it also comes for checkpoints and for log-outs that are
// cancelled later, so it is not listened to.
#include <QApplication>
#include <QDialog>
#include <QSocketNotifier>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <unistd.h>

#include "platform/qt/qt_host.h"

namespace {

int SignalPipe[2] = {-1, -1};
QSocketNotifier* Notifier = nullptr;
QtMessageHandler QtsOwnHandler = nullptr; // the message handler in force before ours

void OnSignal(int number) {
    const int saved = errno;
    const char byte = static_cast<char>(number);
    if (SignalPipe[1] >= 0) (void)!write(SignalPipe[1], &byte, 1);
    errno = saved;
}

// Closes every dialog and message box that is open, as Escape would. True when there was one.
bool CloseOpenDialogs() {
    bool closed = false;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        auto* dialog = qobject_cast<QDialog*>(widget);
        if (dialog == nullptr || !dialog->isVisible()) continue;
        dialog->done(QDialog::Rejected);
        closed = true;
    }
    return closed;
}

void EndSession() {
    if (QtHost() == nullptr) return; // ended already
    // Nobody is there to answer: no box opens from now on, so none can hold the end (a box a
    // run asks for while the end waits for its thread returns at once, as after Escape).
    QtShowBoxes(false);
    // A box or dialog open now runs a loop of its own inside the code that opened it; that code
    // has to see its answer (as after Escape) and return before the program can end. So the
    // session's end closes them and comes back once their loops are left.
    if (CloseOpenDialogs()) {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [] { EndSession(); }, Qt::QueuedConnection);
        return;
    }
    QtDeliver(WM_QUERYENDSESSION, 0, 0);
    if (QtHost() != nullptr) QtDeliver(WM_CLOSE, 0, 0);
}

// The display is gone, or the loops are being left, and the process ends as soon as this
// returns: the end runs here and now, without waiting for the loops of open dialogs, which
// never return, and without boxes, which nobody could answer.
void EndAtOnce() {
    QtShowBoxes(false);
    if (QtHost() != nullptr) QtDeliver(WM_QUERYENDSESSION, 0, 0);
}

// Qt says that the connection to the X server or the compositor broke, then exits.
void OnQtMessage(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    if (QtsOwnHandler != nullptr)
        QtsOwnHandler(type, context, text);
    else
        std::fprintf(stderr, "%s\n", qPrintable(text));
    if (type != QtWarningMsg && type != QtCriticalMsg && type != QtFatalMsg) return;
    // Only the window thread runs the end; a message from another thread is left to the exit
    // that follows it there.
    if (!QtOnWindowThread()) return;
    const QByteArray message = text.toLocal8Bit();
    if (std::strstr(message.constData(), "The X11 connection broke") != nullptr ||
        std::strstr(message.constData(), "The Wayland connection") != nullptr)
        EndAtOnce();
}

// The process exits on the window thread while the message loop runs (a display error path
// that said nothing we know): the same end, once.
void OnExit() {
    if (QtOnWindowThread() && QtMessageLoopRunning()) EndAtOnce();
}

// The session manager's end arrives as a quit of the application, which would leave every
// event loop without the end: it is taken as the session's end instead.
class QuitWatch : public QObject {
  public:
    using QObject::QObject;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched != QCoreApplication::instance() || event->type() != QEvent::Quit ||
            QtHost() == nullptr)
            return false;
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [] { EndSession(); }, Qt::QueuedConnection);
        return true;
    }
};

void Screenshot() {
    const char* path = std::getenv("QUORVANE_SCREENSHOT");
    QtHostWindow* window = QtHost();
    if (path == nullptr || *path == '\0' || window == nullptr) return;
    window->grab().save(QString::fromLocal8Bit(path), "PNG");
}

void OnPipeReadable() {
    char bytes[16];
    ssize_t count = read(SignalPipe[0], bytes, sizeof bytes);
    for (ssize_t i = 0; i < count; ++i) {
        if (bytes[i] == SIGUSR1)
            Screenshot();
        else
            EndSession();
    }
}

long long Milliseconds(clockid_t id) {
    timespec now{};
    clock_gettime(id, &now);
    return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

long long SleptBefore = -1; // boot clock minus monotonic clock at the last tick
bool LogindWatched = false; // logind tells the sleeps; the boot clock is not looked at

} // namespace

BOOL WatchSessionEnd() {
    if (QCoreApplication::instance() == nullptr) return 0;
    if (SignalPipe[0] < 0 && pipe2(SignalPipe, O_CLOEXEC | O_NONBLOCK) != 0) return 0;
    if (Notifier == nullptr) {
        Notifier =
            new QSocketNotifier(SignalPipe[0], QSocketNotifier::Read, QCoreApplication::instance());
        QObject::connect(Notifier, &QSocketNotifier::activated, [] { OnPipeReadable(); });
        QCoreApplication* application = QCoreApplication::instance();
        application->installEventFilter(new QuitWatch(application));
        QObject::connect(application, &QCoreApplication::aboutToQuit, [] {
            if (QtHost() != nullptr) EndAtOnce();
        });
        QtsOwnHandler = qInstallMessageHandler(OnQtMessage);
        std::atexit(OnExit);
    }
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGHUP, &action, nullptr);
    sigaction(SIGUSR1, &action, nullptr);
    // Asked once the loop runs, so a slow bus never delays the first paint.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [] { LogindWatched = QtWatchLogind(); },
        Qt::QueuedConnection);
    return 1;
}

void QtCheckResume() {
    if (LogindWatched) return;
    const long long slept = Milliseconds(CLOCK_BOOTTIME) - Milliseconds(CLOCK_MONOTONIC);
    const long long before = SleptBefore;
    SleptBefore = slept;
    // The monotonic clock stands still while the machine sleeps; the boot clock does not.
    if (before >= 0 && slept - before > 2000) QtDeliver(WM_POWER, PWR_SUSPENDRESUME, 0);
}
