// The details a desktop expects of the program's windows, through real Qt events on the
// offscreen platform: every window it opens (the main window, boxes, dialogs, help, the log
// viewer, the chart) shows the program's icon; Escape and Ctrl+W close the help, the viewer
// and the chart; and the names the windows carry (WM_CLASS's class, the Wayland app id) are
// the ones the desktop entry gives the launcher. The clock face is a clock to a screen reader,
// valued with the time and date it shows, and says so anew when the minute changes.
#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QDateTime>
#include <QDialog>
#include <QMessageBox>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>

#include "engine/main_window.h"
#include "platform/clock.h"
#include "platform/history_chart.h"
#include "platform/main_window.h"
#include "platform/qt/qt_host.h"
#include "platform/qt/qt_icon.h"
#include "qt/support/program_fixture.h"

namespace {

const std::string kPackaging = std::string(QUORVANE_DATA_DIR) + "/../packaging/";

class WindowDetailsTest : public ProgramFixture {};

// The visible top-level window that is not the main window and none of `known`.
QWidget* NewWindow(const std::set<QWidget*>& known) {
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget->isVisible() && widget != QtHost() && known.count(widget) == 0) return widget;
    return nullptr;
}

bool PumpUntil(const std::function<bool()>& done, int ms) {
    for (int waited = 0; waited < ms; waited += 10) {
        if (done()) return true;
        ProgramFixture::Pump(10);
    }
    return done();
}

TEST_F(WindowDetailsTest, EveryWindowTheProgramOpensShowsItsIcon) {
    const qint64 icon = QtProgramIcon().cacheKey();
    answerBoxes = false;              // the watcher below looks at each window before it closes it
    std::map<std::string, bool> seen; // window title (a box: its text): shows the program's icon
    QTimer watcher;
    QObject::connect(&watcher, &QTimer::timeout, [&] {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (!widget->isVisible() || widget->property("looked at").toBool()) continue;
            widget->setProperty("looked at", true);
            auto* box = qobject_cast<QMessageBox*>(widget);
            const QString name = box != nullptr ? box->text() : widget->windowTitle();
            seen[name.toStdString()] = widget->windowIcon().cacheKey() == icon;
            if (widget == QtHost()) continue;
            if (box != nullptr)
                box->buttons().first()->click();
            else if (auto* dialog = qobject_cast<QDialog*>(widget))
                dialog->reject();
            else
                widget->close();
        }
    });
    watcher.start(5);
    const std::string path = std::getenv("PATH") != nullptr ? std::getenv("PATH") : "";
    setenv("PATH", "/nonexistent-quorvane-bin", 1); // no desktop opener: the plain viewer
    RunProgram([&] {
        Pump(100);
        for (unsigned command : {CMD_ABOUT, CMD_CONFIGURATION, CMD_FONT, CMD_HISTORY_CHART}) {
            BarAction(command)->trigger();
            Pump(100);
        }
        // No DEVO.LOG yet: a box says so; then one is there and the viewer shows it.
        BarAction(CMD_OPEN_LOG)->trigger();
        Pump(300);
        std::ofstream(homeDir + "/DEVO.LOG") << "12/12/26 21:44:23  +7.00 Synchronization\n";
        BarAction(CMD_OPEN_LOG)->trigger();
        Pump(300);
        WinHelp(nullptr, (std::string(QUORVANE_DATA_DIR) + "/DEVO.HLP").c_str(), HELP_CONTENTS, 0);
        Pump(100);
        BarAction(CMD_EXIT)->trigger();
    });
    setenv("PATH", path.c_str(), 1);
    for (const char* title :
         {"Quorvane", "About", "Configuration", "Font", "Quorvane - History chart",
          "Log file does not exist.", "DEVO.LOG", "Quorvane Help"}) {
        SCOPED_TRACE(title);
        ASSERT_EQ(seen.count(title), 1u) << "the window did not open";
        EXPECT_TRUE(seen[title]) << "it shows another icon";
    }
}

TEST_F(WindowDetailsTest, EscapeAndCtrlWCloseTheHelpTheViewerAndTheChart) {
    const std::string log = homeDir + "/DEVO.LOG";
    std::ofstream(log) << "12/12/26 21:44:23  +7.00 Synchronization\n";
    struct Window {
        const char* what;
        std::function<void()> open;
    };
    const Window windows[] = {
        {"help",
         [] {
             WinHelp(nullptr, (std::string(QUORVANE_DATA_DIR) + "/DEVO.HLP").c_str(), HELP_CONTENTS,
                     0);
         }},
        {"log viewer", [&] { ShowTextFile(log.c_str(), "DEVO.LOG"); }},
        {"history chart", [] { ShowHistoryChart(nullptr); }},
    };
    struct Key {
        const char* what;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
    };
    const Key keys[] = {{"Escape", Qt::Key_Escape, Qt::NoModifier},
                        {"Ctrl+W", Qt::Key_W, Qt::ControlModifier}};
    RunProgram([&] {
        Pump(100);
        for (const Window& window : windows)
            for (const Key& key : keys) {
                SCOPED_TRACE(std::string(window.what) + ", " + key.what);
                window.open();
                QWidget* opened = nullptr;
                ASSERT_TRUE(PumpUntil([&] { return (opened = NewWindow({})) != nullptr; }, 2000));
                QPointer<QWidget> guard = opened;
                opened->activateWindow();
                ASSERT_TRUE(QTest::qWaitForWindowActive(opened));
                QTest::keyClick(QApplication::focusWidget() != nullptr ? QApplication::focusWidget()
                                                                       : opened,
                                key.key, key.modifiers);
                EXPECT_TRUE(PumpUntil([&] { return guard.isNull() || !guard->isVisible(); }, 1000));
                QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            }
        // The main window is not closed by either key.
        QtHost()->activateWindow();
        QTest::qWaitForWindowActive(QtHost());
        QTest::keyClick(QtHost(), Qt::Key_W, Qt::ControlModifier);
        Pump(100);
        EXPECT_NE(QtHost(), nullptr);
        BarAction(CMD_EXIT)->trigger();
    });
}

// The value of `key` in the [Desktop Entry] group of the desktop entry `file`.
std::string EntryValue(const std::string& file, const std::string& key) {
    std::ifstream in(file);
    std::string line;
    bool inGroup = false;
    while (std::getline(in, line)) {
        if (!line.empty() && line[0] == '[') inGroup = line == "[Desktop Entry]";
        if (inGroup && line.compare(0, key.size() + 1, key + "=") == 0)
            return line.substr(key.size() + 1);
    }
    return "";
}

TEST_F(WindowDetailsTest, TheWindowsCarryTheNamesOfTheDesktopEntry) {
    RunProgram([&] {
        Pump(50);
        BarAction(CMD_EXIT)->trigger();
    });
    // The entry is named after the app id Wayland gets, and its icon is the same name.
    const std::string id = QGuiApplication::desktopFileName().toStdString();
    const std::string entry = kPackaging + id + ".desktop";
    ASSERT_TRUE(std::ifstream(entry).good()) << entry;
    EXPECT_EQ(EntryValue(entry, "Icon"), id);
    // On X11 the class of WM_CLASS is the application's name: StartupWMClass must name it,
    // whatever file name the program was started by (here a test's).
    EXPECT_EQ(EntryValue(entry, "StartupWMClass"),
              QCoreApplication::applicationName().toStdString());
    EXPECT_FALSE(QGuiApplication::windowIcon().isNull());
}

TEST_F(WindowDetailsTest, TheClockFaceTellsAScreenReaderTheTimeAndDateEachMinute) {
    // Two seconds before a new minute, on the virtual clock (CTest chooses it; a test binary
    // has no other clock to set).
    TimeRecord before{2026, 12, 0, 13, 14, 5, 58, 0};
    ASSERT_TRUE(SetLocalTime(&before));
    const QLocale locale = QLocale::system();
    // Checked in the message loop; the program ends however the checks went.
    const auto check = [&] {
        QWidget* face = QtHost()->Client();
        QAccessibleInterface* clock = QAccessible::queryAccessibleInterface(face);
        ASSERT_NE(clock, nullptr);
        EXPECT_EQ(clock->role(), QAccessible::Clock);
        ASSERT_TRUE(PumpUntil([&] { return !clock->text(QAccessible::Value).isEmpty(); }, 2000));
        EXPECT_EQ(clock->text(QAccessible::Name).toStdString(), "Quorvane clock");
        const QString first = clock->text(QAccessible::Value);
        // The time without its seconds and the date with the day's name, in the user's formats.
        // (a 24-hour clock or a 12-hour one, as the locale writes it)
        EXPECT_TRUE(first.startsWith("14:05") || first.startsWith("2:05")) << first.toStdString();
        EXPECT_FALSE(first.contains(":58")) << first.toStdString();
        EXPECT_TRUE(first.contains(locale.dayName(7))) << first.toStdString();
        EXPECT_TRUE(first.contains("2026")) << first.toStdString();
        EXPECT_EQ(clock->text(QAccessible::Description), first);
        // At the new minute the sentence follows.
        ASSERT_TRUE(PumpUntil([&] { return clock->text(QAccessible::Value) != first; }, 4000));
        const QString second = clock->text(QAccessible::Value);
        EXPECT_TRUE(second.startsWith("14:06") || second.startsWith("2:06"))
            << second.toStdString();
        EXPECT_EQ(clock->text(QAccessible::Description), second);
    };
    RunProgram([&] {
        check();
        BarAction(CMD_EXIT)->trigger();
    });
    // The virtual clock back to the machine's time.
    const QDateTime now = QDateTime::currentDateTime();
    TimeRecord back{static_cast<std::uint16_t>(now.date().year()),
                    static_cast<std::uint16_t>(now.date().month()),
                    0,
                    static_cast<std::uint16_t>(now.date().day()),
                    static_cast<std::uint16_t>(now.time().hour()),
                    static_cast<std::uint16_t>(now.time().minute()),
                    static_cast<std::uint16_t>(now.time().second()),
                    static_cast<std::uint16_t>(now.time().msec())};
    EXPECT_TRUE(SetLocalTime(&back));
}

} // namespace
