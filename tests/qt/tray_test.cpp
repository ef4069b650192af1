// The tray icon, the desktop's notifications and Start at login through real Qt events, on an
// X display (Xvfb) and a private D-Bus session bus of the test's own, both started before the
// application:
// a recording notification server and a stand-in StatusNotifierWatcher, so that Qt shows the
// icon, answer on a thread of their own. The tray menu's actions are triggered as a click would;
// the program runs against quorvane-sim on a pty, on the virtual clock.
#include <QApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QDialog>
#include <QMenu>
#include <QMessageBox>
#include <QSystemTrayIcon>
#include <QThread>
#include <QTimer>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <regex>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "child_process.h"
#include "clock/settings.h"
#include "engine/engine_state.h"
#include "engine/main_window.h"
#include "platform/main_window.h"
#include "qt/support/simulator_run_fixture.h"
#include "ui/start_at_login.h"

namespace {

using namespace std::chrono_literals;

// ---- the private session bus and X display, started before main (so before the application) --

// Qt's offscreen platform has no tray at all: the program runs on an X display of the test's
// own (Xvfb), whose platform looks for a StatusNotifierWatcher on the session bus.
struct PrivateBus {
    pid_t daemon = -1;
    pid_t xvfb = -1;
    std::string directory;
    std::string address;
    std::string display;

    PrivateBus() {
        char pattern[] = "/tmp/quorvane-bus-XXXXXX";
        if (mkdtemp(pattern) == nullptr) return;
        directory = pattern;
        display = childprocess::StartXvfb("800x600x24", directory + "/xvfb.out", &xvfb);
        if (display.empty()) return;
        setenv("DISPLAY", display.c_str(), 1);
        setenv("QT_QPA_PLATFORM", "xcb", 1);
        const std::string out = directory + "/daemon.out";
        daemon = childprocess::Spawn({"dbus-daemon", "--session", "--nofork", "--print-address=1",
                                      "--address=unix:path=" + directory + "/bus"},
                                     {}, out);
        if (daemon <= 0) return;
        childprocess::WaitUntil(10s, [&] {
            const std::string text = childprocess::ReadAll(out);
            const std::size_t end = text.find('\n');
            if (end == std::string::npos) return false;
            address = text.substr(0, end);
            return true;
        });
        if (!address.empty()) setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
    }
    ~PrivateBus() {
        for (pid_t child : {daemon, xvfb})
            if (child > 0) {
                kill(child, SIGTERM);
                waitpid(child, nullptr, 0);
            }
        std::error_code ignored;
        if (!directory.empty()) std::filesystem::remove_all(directory, ignored);
    }
};

PrivateBus Bus;

// ---- the desktop's side of the bus ---------------------------------------------------------

struct Notice {
    std::string appName, icon, summary, body;
};

std::mutex NoticeLock;
std::vector<Notice> Notices;

std::vector<Notice> RecordedNotices() {
    std::lock_guard<std::mutex> hold(NoticeLock);
    return Notices;
}

// org.freedesktop.Notifications: records each Notify and answers it with an id.
class NotificationServer : public QDBusVirtualObject {
  public:
    QString introspect(const QString&) const override { return {}; }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        if (message.member() == "Notify" && message.arguments().size() == 8) {
            const QList<QVariant> a = message.arguments();
            std::lock_guard<std::mutex> hold(NoticeLock);
            Notices.push_back({a[0].toString().toStdString(), a[2].toString().toStdString(),
                               a[3].toString().toStdString(), a[4].toString().toStdString()});
            connection.send(
                message.createReply(QVariant::fromValue(static_cast<uint>(Notices.size()))));
            return true;
        }
        if (message.member() == "GetServerInformation") {
            connection.send(
                message.createReply(QList<QVariant>{"recorder", "quorvane-tests", "1", "1.2"}));
            return true;
        }
        if (message.member() == "GetCapabilities") {
            connection.send(message.createReply(QVariant(QStringList{"body"})));
            return true;
        }
        return false;
    }
};

// org.kde.StatusNotifierWatcher, as a desktop panel offers it: a host is there, items register.
class TrayWatcher : public QDBusVirtualObject {
  public:
    QString introspect(const QString&) const override {
        return "<interface name=\"org.kde.StatusNotifierWatcher\">"
               "<method name=\"RegisterStatusNotifierItem\"><arg name=\"service\" type=\"s\" "
               "direction=\"in\"/></method>"
               "<method name=\"RegisterStatusNotifierHost\"><arg name=\"service\" type=\"s\" "
               "direction=\"in\"/></method>"
               "<property name=\"RegisteredStatusNotifierItems\" type=\"as\" access=\"read\"/>"
               "<property name=\"IsStatusNotifierHostRegistered\" type=\"b\" access=\"read\"/>"
               "<property name=\"ProtocolVersion\" type=\"i\" access=\"read\"/>"
               "</interface>";
    }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        const QString member = message.member();
        if (message.interface() == "org.freedesktop.DBus.Properties" && member == "Get") {
            const QString name = message.arguments().value(1).toString();
            QVariant value;
            if (name == "IsStatusNotifierHostRegistered")
                value = true;
            else if (name == "ProtocolVersion")
                value = 0;
            else
                value = QStringList();
            connection.send(message.createReply(QVariant::fromValue(QDBusVariant(value))));
            return true;
        }
        if (message.interface() == "org.freedesktop.DBus.Properties" && member == "GetAll") {
            QVariantMap all;
            all.insert("IsStatusNotifierHostRegistered", true);
            all.insert("ProtocolVersion", 0);
            all.insert("RegisteredStatusNotifierItems", QStringList());
            connection.send(message.createReply(QVariant(all)));
            return true;
        }
        if (member == "RegisterStatusNotifierItem" || member == "RegisterStatusNotifierHost") {
            connection.send(message.createReply());
            return true;
        }
        return false;
    }
};

// The desktop's services on a connection and a thread of their own: the program's calls, made
// on the window thread, are answered while that thread waits.
class Desktop {
  public:
    Desktop() {
        thread.start();
        QMetaObject::invokeMethod(
            &anchor,
            [this] {
                QDBusConnection bus =
                    QDBusConnection::connectToBus(QString::fromStdString(Bus.address), "desktop");
                server = new NotificationServer();
                watcher = new TrayWatcher();
                ok = bus.isConnected() &&
                     bus.registerVirtualObject("/org/freedesktop/Notifications", server) &&
                     bus.registerService("org.freedesktop.Notifications") &&
                     bus.registerVirtualObject("/StatusNotifierWatcher", watcher) &&
                     bus.registerService("org.kde.StatusNotifierWatcher");
            },
            Qt::BlockingQueuedConnection);
    }
    ~Desktop() {
        QMetaObject::invokeMethod(
            &anchor,
            [this] {
                QDBusConnection::disconnectFromBus("desktop");
                delete server;
                delete watcher;
            },
            Qt::BlockingQueuedConnection);
        thread.quit();
        thread.wait();
    }
    bool ok = false;

  private:
    struct Anchor : QObject {
        explicit Anchor(QThread* t) { moveToThread(t); }
    };
    QThread thread;
    Anchor anchor{&thread};
    NotificationServer* server = nullptr;
    TrayWatcher* watcher = nullptr;
};

Desktop& TheDesktop() {
    static Desktop* desktop = new Desktop(); // before the first tray check, kept to the end
    return *desktop;
}

// ---- the program ---------------------------------------------------------------------------

class TrayTest : public SimulatorRunFixture {
  protected:
    void SetUp() override {
        ASSERT_FALSE(Bus.display.empty()) << "Xvfb did not start";
        ASSERT_FALSE(Bus.address.empty()) << "dbus-daemon did not start";
        ASSERT_TRUE(TheDesktop().ok) << "the desktop's services could not be registered";
        SimulatorRunFixture::SetUp();
        std::lock_guard<std::mutex> hold(NoticeLock);
        Notices.clear();
    }
    void StartSimulator(const std::string& extraKeys) {
        SimulatorRunFixture::StartSimulator({"--ring-ms", "300", "--no-banner"}, extraKeys);
    }

    // The tray menu's item of command `id`, triggered as a click on it does.
    static void TriggerTray(unsigned id) {
        QMenu* menu = QtTrayMenu();
        ASSERT_NE(menu, nullptr);
        for (QAction* action : menu->actions())
            if (!action->isSeparator() && action->data().toUInt() == id) {
                action->trigger();
                return;
            }
        FAIL() << "no tray item " << id;
    }

    static bool WindowShown() { return QtHost() != nullptr && QtHost()->isVisible(); }
};

constexpr const char* kDial = "\"what\":\"dial\"";
constexpr const char* kConnect = "\"what\":\"connect\"";
// No automatic runs; a log; no error boxes; the result box (Show Dialog) on.
constexpr const char* kOptions = "Options=0,1,1,0,1,0,1,1,2\n";

// The tray's Synchronization starts the window's run; pressed again, and Correction, during
// the call they change nothing. The window is hidden from the tray while the call goes on; the
// result is told to the desktop once (and shown in its box, as the option says), the tooltip
// carries it, Show/Hide brings the window back, and the tray's Exit ends the program with one
// save.
TEST_F(TrayTest, TheTrayRunsTheWindowsCommandsAndTheResultIsToldOnce) {
    StartSimulator(kOptions);
    const std::string log = homeDir + "/DEVO.LOG";
    RunProgram(
        [&] {
            ASSERT_NE(QtTrayIcon(), nullptr) << "no tray icon on the private bus";
            EXPECT_TRUE(QtTrayIcon()->isVisible());
            std::vector<std::string> items;
            for (QAction* action : QtTrayMenu()->actions())
                items.push_back(action->isSeparator() ? "-" : action->text().toStdString());
            EXPECT_EQ(items, (std::vector<std::string>{"&Synchronization", "&Correction", "-",
                                                       "Show/&Hide window", "-", "E&xit"}));
            ASSERT_TRUE(
                PumpUntil([] { return QtTrayIcon()->toolTip().contains("No run yet"); }, 3000))
                << QtTrayIcon()->toolTip().toStdString();

            TriggerTray(CMD_SYNCHRONIZE);
            ASSERT_TRUE(PumpUntil([&] { return Events(kConnect) == 1; }, 20000));
            TriggerTray(CMD_SYNCHRONIZE);
            TriggerTray(CMD_CORRECT);
            TriggerTray(CMD_SHOW_HIDE);
            Pump(300);
            EXPECT_FALSE(WindowShown());
            EXPECT_EQ(Engine.TimerMode.load(), kModeConnected); // the call goes on, hidden
            ASSERT_TRUE(PumpUntil([&] { return !ReadText(log).empty(); }, 30000))
                << ReadText(record);
            ASSERT_TRUE(PumpUntil([] { return !RecordedNotices().empty(); }, 5000));
            EXPECT_TRUE(PumpUntil([] { return Engine.Busy == 0; }, 10000));
            // The tooltip takes the result at the next second of the idle display.
            EXPECT_TRUE(PumpUntil(
                [] { return QtTrayIcon()->toolTip().contains("\nSynchronization: "); }, 3000))
                << QtTrayIcon()->toolTip().toStdString();

            // A picture of the tray menu when QUORVANE_SHOT_DIR names a directory.
            if (const char* dir = std::getenv("QUORVANE_SHOT_DIR")) {
                QtTrayMenu()->popup(QPoint(40, 40));
                Pump(300);
                QtTrayMenu()->grab().save(QString("%1/tray-menu.png").arg(dir));
                QtTrayMenu()->hide();
            }

            TriggerTray(CMD_SHOW_HIDE);
            Pump(200);
            EXPECT_TRUE(WindowShown());
            SettingsWrites();
            TriggerTray(CMD_EXIT);
        },
        90000);
    EXPECT_EQ(SettingsWrites(), 1);
    EXPECT_EQ(Events(kDial), 1);
    const std::string line = ReadText(log);
    const auto notices = RecordedNotices();
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].appName, "Quorvane");
    EXPECT_EQ(notices[0].icon, "org.quorvane.Quorvane");
    EXPECT_EQ(notices[0].summary, "Synchronization");
    EXPECT_EQ(notices[0].body + "\n", line);
    // The result box as the option says.
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text + "\n", line);
}

// Close to tray: the close box hides the window while a call goes on; the tray's Exit during
// the call ends the program once, and the option is saved in its own section.
TEST_F(TrayTest, TheCloseBoxHidesToTheTrayAndExitDuringACallEndsOnce) {
    StartSimulator(kOptions);
    RunProgram(
        [&] {
            ASSERT_NE(QtTrayIcon(), nullptr);
            BarAction(CMD_CLOSE_TO_TRAY)->trigger();
            Pump(100);
            EXPECT_TRUE(BarAction(CMD_CLOSE_TO_TRAY)->isChecked());
            TriggerTray(CMD_SYNCHRONIZE);
            ASSERT_TRUE(PumpUntil([&] { return Events(kConnect) == 1; }, 20000));
            QtHost()->close(); // the close box
            Pump(300);
            EXPECT_FALSE(WindowShown());
            ASSERT_NE(QtHost(), nullptr); // still there, in the tray
            EXPECT_EQ(Engine.TimerMode.load(), kModeConnected);
            SettingsWrites();
            TriggerTray(CMD_EXIT);
        },
        60000);
    EXPECT_EQ(QtHost(), nullptr);
    EXPECT_EQ(SettingsWrites(), 1);
    EXPECT_NE(ReadText(configDir + "/NUV.INI").find("[Desktop]\nCloseToTray=1\n"),
              std::string::npos)
        << ReadText(configDir + "/NUV.INI");
    EXPECT_EQ(Events(kDial), 1);
}

// An error box while the window is minimised is told to the desktop; Start at login writes
// and removes the entry in the scratch XDG_CONFIG_HOME and refuses a planted link.
TEST_F(TrayTest, AnUnseenBoxIsToldAndStartAtLoginWritesOnlyItsOwnFile) {
    WriteSettings("Options=0,1,1,0,1,1,1,1,2\n"); // error boxes on; COM1 leads nowhere
    const std::string entry = root + "/config/autostart/quorvane.desktop";
    RunProgram([&] {
        QtHost()->showMinimized();
        Pump(200);
        PressKey(Qt::Key_PageUp, Qt::ShiftModifier); // the port cannot be opened
        ASSERT_TRUE(PumpUntil([] { return !RecordedNotices().empty(); }, 15000));

        BarAction(CMD_START_AT_LOGIN)->trigger();
        Pump(200);
        EXPECT_TRUE(BarAction(CMD_START_AT_LOGIN)->isChecked());
        const std::string text = ReadText(entry);
        EXPECT_NE(text.find("X-GNOME-Autostart-enabled=true\n"), std::string::npos) << text;
        EXPECT_NE(text.find("Exec="), std::string::npos) << text;
        BarAction(CMD_START_AT_LOGIN)->trigger();
        Pump(200);
        EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(entry)));
        EXPECT_FALSE(BarAction(CMD_START_AT_LOGIN)->isChecked());

        std::ofstream(root + "/victim") << "precious\n";
        std::filesystem::create_symlink(root + "/victim", entry);
        BarAction(CMD_START_AT_LOGIN)->trigger();
        Pump(300);
        EXPECT_TRUE(std::filesystem::is_symlink(entry));
        EXPECT_EQ(ReadText(root + "/victim"), "precious\n");
        EXPECT_FALSE(BarAction(CMD_START_AT_LOGIN)->isChecked());
        BarAction(CMD_EXIT)->trigger();
    });
    const auto notices = RecordedNotices();
    ASSERT_GE(notices.size(), 1u);
    EXPECT_EQ(notices[0].summary, "NUV");
    EXPECT_EQ(notices[0].body, "Can't Open a COM port.");
    bool refused = false;
    for (const RecordedBox& box : boxes)
        refused = refused || box.text.find("not a regular file") != std::string::npos;
    EXPECT_TRUE(refused);
}

} // namespace

namespace {

// The two options' checks follow NUV.INI and the autostart entry from the start, also when the
// window starts without its title (and so without its menu bar).
TEST_F(TrayTest, TheOptionsChecksFollowTheFilesAlsoWhenTheTitleStartsHidden) {
    WriteSettings("NoTitle=1\n");
    std::ofstream(configDir + "/NUV.INI", std::ios::app) << "[Desktop]\nCloseToTray=1\n";
    std::filesystem::create_directories(root + "/config/autostart");
    std::ofstream(root + "/config/autostart/quorvane.desktop")
        << AutostartEntryText("/usr/bin/quorvane");
    RunProgram([&] {
        PressKey(Qt::Key_Escape); // the title and the menu bar come back
        Pump(100);
        EXPECT_TRUE(BarAction(CMD_CLOSE_TO_TRAY)->isChecked());
        EXPECT_TRUE(BarAction(CMD_START_AT_LOGIN)->isChecked());
        BarAction(CMD_CLOSE_TO_TRAY)->trigger(); // off, and written back as such
        Pump(100);
        BarAction(CMD_EXIT)->trigger();
    });
    EXPECT_NE(ReadText(configDir + "/NUV.INI").find("[Desktop]\nCloseToTray=0\n"),
              std::string::npos)
        << ReadText(configDir + "/NUV.INI");
}

} // namespace

namespace {

// A box nobody answers while the window is hidden from the tray: the box does not hold the
// tray, showing the window again or the tray's Exit, which ends the program once.
TEST_F(TrayTest, AnUnansweredBoxHoldsNeitherTheTrayNorTheEnd) {
    WriteSettings("Options=0,1,1,0,1,1,1,1,2\n"); // error boxes on; COM1 leads nowhere
    answerBoxes = false;
    RunProgram([&] {
        ASSERT_NE(QtTrayIcon(), nullptr);
        TriggerTray(CMD_SYNCHRONIZE); // the port cannot be opened: a box, left open
        ASSERT_TRUE(PumpUntil([&] { return !boxes.empty(); }, 15000));
        TriggerTray(CMD_SHOW_HIDE);
        Pump(200);
        EXPECT_FALSE(WindowShown());
        TriggerTray(CMD_SHOW_HIDE);
        Pump(200);
        EXPECT_TRUE(WindowShown());
        TriggerTray(CMD_SHOW_HIDE);
        Pump(200);
        SettingsWrites();
        TriggerTray(CMD_EXIT);
    });
    EXPECT_EQ(QtHost(), nullptr);
    EXPECT_EQ(SettingsWrites(), 1);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "Can't Open a COM port.");
}

} // namespace

namespace {

// The window's dialog open now (not a message box), or null.
QDialog* OpenDialog() {
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* dialog = qobject_cast<QDialog*>(widget);
            dialog != nullptr && qobject_cast<QMessageBox*>(widget) == nullptr &&
            dialog->isVisible())
            return dialog;
    return nullptr;
}

// The tray's menu is out of a modal dialog's reach: while Configuration, About or Font is open
// its Synchronization, Correction and Exit do nothing, and Show/Hide does not hide the window
// the dialog belongs to. Once the dialog is closed, Exit ends the program.
TEST_F(TrayTest, TheTraysCommandsWaitForTheWindowsModalDialog) {
    const struct {
        const char* what;
        unsigned command;
    } dialogs[] = {{"Configuration", CMD_CONFIGURATION}, {"About", CMD_ABOUT}, {"Font", CMD_FONT}};
    for (const auto& open : dialogs) {
        SCOPED_TRACE(open.what);
        TearDown();
        SetUp();
        WriteSettings("Options=0,1,1,0,1,1,1,1,2\n"); // error boxes on; COM1 leads nowhere
        cancelDialogs = false;
        bool dialogSeen = false;
        bool heldAll = false;
        const int code = RunProgram(
            [&] {
                ASSERT_NE(QtTrayIcon(), nullptr);
                Engine.ScheduledHour = 99; // no automatic run
                QTimer::singleShot(0, [&] { BarAction(open.command)->trigger(); });
                QTimer::singleShot(300, [&] {
                    dialogSeen = OpenDialog() != nullptr;
                    TriggerTray(CMD_SYNCHRONIZE);
                    TriggerTray(CMD_CORRECT);
                    TriggerTray(CMD_EXIT);
                    TriggerTray(CMD_SHOW_HIDE);
                });
                QTimer::singleShot(1300, [&] {
                    heldAll = QtHost() != nullptr && WindowShown() && OpenDialog() != nullptr &&
                              Engine.Busy == 0 && boxes.empty();
                    if (QDialog* dialog = OpenDialog()) dialog->reject();
                });
                QTimer::singleShot(1600, [&] {
                    SettingsWrites();
                    TriggerTray(CMD_EXIT);
                });
            },
            15000);
        EXPECT_TRUE(dialogSeen);
        EXPECT_TRUE(heldAll) << "boxes " << boxes.size() << ", busy " << Engine.Busy.load();
        EXPECT_EQ(code, 0);
        EXPECT_EQ(QtHost(), nullptr);
        EXPECT_EQ(SettingsWrites(), 1);
    }
}

// A box the window thread waits on while the window is hidden in the tray (a Correction with
// nothing to correct) has no owner on screen: the tray's Exit still ends the program, and the
// box with it, instead of leaving the process behind until someone answers.
TEST_F(TrayTest, TheTraysExitEndsABoxShownWhileTheWindowWasHidden) {
    WriteSettings(kOptions);
    answerBoxes = false;
    bool boxOpen = false;
    const int code = RunProgram(
        [&] {
            ASSERT_NE(QtTrayIcon(), nullptr);
            TriggerTray(CMD_SHOW_HIDE);
            Pump(300);
            ASSERT_FALSE(WindowShown());
            QTimer::singleShot(0, [] { TriggerTray(CMD_CORRECT); });
            QTimer::singleShot(800, [&] {
                for (QWidget* widget : QApplication::topLevelWidgets())
                    if (auto* box = qobject_cast<QMessageBox*>(widget))
                        boxOpen = boxOpen || (box->isVisible() && box->parentWidget() == nullptr);
                SettingsWrites();
                TriggerTray(CMD_EXIT);
            });
        },
        10000);
    EXPECT_TRUE(boxOpen);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(QtHost(), nullptr);
    EXPECT_EQ(SettingsWrites(), 1);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "Can't correct your system time.");
    for (QWidget* widget : QApplication::topLevelWidgets())
        EXPECT_FALSE(qobject_cast<QMessageBox*>(widget) != nullptr && widget->isVisible());
}

} // namespace
