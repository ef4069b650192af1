// The details a desktop expects of the program's windows, through real Qt events on the
// offscreen platform: every window it opens (the main window, boxes, dialogs, help, the log
// viewer, the chart) shows the program's icon; Escape and Ctrl+W close the help, the viewer
// and the chart; and the names the windows carry (WM_CLASS's class, the Wayland app id) are
// the ones the desktop entry gives the launcher.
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

} // namespace
