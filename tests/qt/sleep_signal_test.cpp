// The machine's sleep as logind announces it: the program listens to PrepareForSleep on the
// system bus, here a private bus daemon started by the test in a scratch directory, on which the
// test owns logind's name. A wake-up with Power on schedules a run at the next minute; the going
// to sleep, and a wake-up announced by someone who is not logind, change nothing.
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "clock/settings.h"
#include "engine/engine_state.h"
#include "engine/main_window.h"
#include "qt/support/program_fixture.h"

extern char** environ;

namespace {

class SleepSignalTest : public ProgramFixture {
  protected:
    void SetUp() override {
        ProgramFixture::SetUp();
        const std::string socket = root + "/system_bus_socket";
        const std::string config = root + "/bus.conf";
        std::ofstream(config)
            << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration "
               "1.0//EN\"\n"
               " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
               "<busconfig><type>system</type><listen>unix:path="
            << socket
            << "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
               "<allow user=\"*\"/><allow own=\"*\"/><allow send_destination=\"*\"/>"
               "<allow receive_sender=\"*\"/></policy></busconfig>\n";
        std::string configArg = "--config-file=" + config;
        char* argv[] = {const_cast<char*>("dbus-daemon"), configArg.data(),
                        const_cast<char*>("--nofork"), nullptr};
        ASSERT_EQ(posix_spawnp(&daemon, "dbus-daemon", nullptr, nullptr, argv, environ), 0)
            << "dbus-daemon is needed (Debian package dbus-daemon)";
        for (int i = 0; i < 200 && access(socket.c_str(), F_OK) != 0; ++i)
            usleep(10000);
        ASSERT_EQ(access(socket.c_str(), F_OK), 0) << "the bus daemon did not start";
        address = "unix:path=" + socket;
        setenv("DBUS_SYSTEM_BUS_ADDRESS", address.c_str(), 1);
    }
    void TearDown() override {
        ProgramFixture::TearDown();
        if (daemon > 0) {
            kill(daemon, SIGTERM);
            waitpid(daemon, nullptr, 0);
        }
    }

    // A connection of the test's own to the private bus, under `name`.
    static QDBusConnection Connect(const std::string& address, const char* name) {
        return QDBusConnection::connectToBus(QString::fromStdString(address), name);
    }

    pid_t daemon = -1;
    std::string address;
};

void Announce(QDBusConnection& bus, bool starting) {
    QDBusMessage signal = QDBusMessage::createSignal(
        "/org/freedesktop/login1", "org.freedesktop.login1.Manager", "PrepareForSleep");
    signal << starting;
    ASSERT_TRUE(bus.send(signal));
}

// Waits up to `ms` for the schedule to be set for an any-time run.
bool ScheduledWithin(int ms) {
    for (int waited = 0; waited < ms; waited += 20) {
        if (Engine.ScheduledHour == 24 && Engine.ScheduledMinute == 60) return true;
        ProgramFixture::Pump(20);
    }
    return Engine.ScheduledHour == 24 && Engine.ScheduledMinute == 60;
}

TEST_F(SleepSignalTest, LogindsWakeUpSchedulesARunAndNothingElseDoes) {
    QDBusConnection logind = Connect(address, "logind stand-in");
    ASSERT_TRUE(logind.isConnected());
    ASSERT_TRUE(logind.registerService("org.freedesktop.login1"));
    QDBusConnection stranger = Connect(address, "stranger");
    ASSERT_TRUE(stranger.isConnected());

    RunProgram([&] {
        settings.power = 1;
        Pump(300); // the program asks the bus once its loop runs
        const auto reset = [] {
            Engine.ScheduledHour = 7;
            Engine.ScheduledMinute = 30;
        };
        reset();
        Announce(logind, true); // going to sleep
        EXPECT_FALSE(ScheduledWithin(500)) << "going to sleep scheduled a run";
        Announce(stranger, false); // not logind
        EXPECT_FALSE(ScheduledWithin(500)) << "a stranger's wake-up scheduled a run";
        Announce(logind, false); // awake again
        EXPECT_TRUE(ScheduledWithin(3000)) << "logind's wake-up scheduled no run";
        reset();
        settings.power = 0;
        Announce(logind, false);
        EXPECT_FALSE(ScheduledWithin(500)) << "a wake-up with Power off scheduled a run";
        QAction* exit = BarAction(CMD_EXIT);
        ASSERT_NE(exit, nullptr);
        exit->trigger();
    });
    QDBusConnection::disconnectFromBus("logind stand-in");
    QDBusConnection::disconnectFromBus("stranger");
}

} // namespace
