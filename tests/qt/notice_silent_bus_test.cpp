// A session bus that never answers (a socket that takes the connection and says nothing) holds
// neither the caller of a notification nor the window thread, nor the program's end.
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <cstdlib>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "platform/desktop_shell.h"

namespace {

// Listens before main, so that the application's first look at the session bus finds it.
struct SilentBus {
    int listener = -1;
    std::string path;
    SilentBus() {
        char pattern[] = "/tmp/quorvane-silent-XXXXXX";
        if (mkdtemp(pattern) == nullptr) return;
        path = std::string(pattern) + "/bus";
        listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        path.copy(address.sun_path, sizeof address.sun_path - 1);
        if (bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            listen(listener, 8) != 0) {
            close(listener);
            listener = -1;
            return;
        }
        setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + path).c_str(), 1);
    }
};

SilentBus Silent;

TEST(SilentBus, NotificationsNeverHoldTheCallerOrTheWindowThread) {
    ASSERT_GE(Silent.listener, 0);
    QElapsedTimer spent;
    spent.start();
    for (int i = 0; i < 50; ++i)
        EXPECT_TRUE(ShowDesktopNotice("Synchronization", "12/24/26 17:59:53  -0.12"));
    EXPECT_LT(spent.elapsed(), 200);

    // The event loop keeps its pace meanwhile.
    int ticks = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
    timer.start(10);
    spent.restart();
    while (spent.elapsed() < 500)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_GE(ticks, 25);
    // Past the greeting's limit: the bus was found silent, and the program's end (this test's)
    // does not wait for it.
    spent.restart();
    while (spent.elapsed() < 2500)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
}

} // namespace
