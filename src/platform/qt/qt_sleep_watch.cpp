// The machine going to sleep and waking up, as logind announces it on the system bus
// (PrepareForSleep true before the sleep, false after the wake-up). Only the signal of the
// bus name logind owns counts. Where no system bus or no logind is there, the window timer's
// look at the boot clock (qt_session.cpp) finds the wake-up instead.
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QObject>

#include "platform/qt/qt_host.h"

namespace {

constexpr const char* kLogindService = "org.freedesktop.login1";
constexpr const char* kLogindPath = "/org/freedesktop/login1";
constexpr const char* kLogindManager = "org.freedesktop.login1.Manager";

} // namespace

class QtSleepWatch : public QObject {
    Q_OBJECT

  public slots:
    void PrepareForSleep(bool starting) {
        QtDeliver(WM_POWER, starting ? PWR_SUSPENDREQUEST : PWR_SUSPENDRESUME, 0);
    }
};

bool QtWatchLogind() {
    static QtSleepWatch* watch = nullptr;
    if (watch != nullptr) return true;
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected() || bus.interface() == nullptr) return false;
    if (!bus.interface()->isServiceRegistered(kLogindService).value()) return false;
    auto* candidate = new QtSleepWatch();
    if (!bus.connect(kLogindService, kLogindPath, kLogindManager, "PrepareForSleep", candidate,
                     SLOT(PrepareForSleep(bool)))) {
        delete candidate;
        return false;
    }
    watch = candidate;
    return true;
}

#include "qt_sleep_watch.moc"
