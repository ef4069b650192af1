// The main window through real Qt events: its menus with their texts, ids and check marks, the
// run commands grayed while a run is busy, the context menu only without a title, Escape once
// per press, double clicks, dragging, and the end of the program saving exactly once.
#include <QApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "clock/settings.h"
#include "engine/engine_state.h"
#include "engine/main_window.h"
#include "platform/message_box.h"
#include "qt/support/program_fixture.h"

namespace {

// One expected menu entry for ExpectItems: a nonzero id is compared with the action's data() and
// the text with its text(), accelerator suffix after the tab included; for id 0 only isSeparator()
// is checked and the text is ignored.
struct ExpectedItem {
    unsigned id; // 0 for a separator
    const char* text;
};

// The commands as the user sees them in the menu bar and in the context menu.
const std::vector<ExpectedItem> kMenuBar = {
    {256, "&Synchronization...\tShift+PageUp"},
    {257, "&Correction...\tShift+PageDown"},
    {0, ""},
    {268, "Open NUV &log"},
    {269, "&Open host log"},
    {270, "Histor&y chart"},
    {0, ""},
    {259, "C&onfiguration"},
    {261, "&Font"},
    {264, "&Always on the &top "},
    {263, "&Hide title"},
    {281, "Close to tra&y"},
    {282, "Start at lo&gin"},
    {0, ""},
    {266, "Hel&p"},
    {260, "&About"},
    {0, ""},
    {265, "Auto &exit"},
    {258, "E&xit"},
};
// Differs from kMenuBar in that no item carries a shortcut after a tab, the host-log and
// always-on-top texts differ, and the title item reads "S&how title", since this popup only opens
// while the title is hidden.
const std::vector<ExpectedItem> kContextMenu = {
    {256, "&Synchronization..."},
    {257, "&Correction..."},
    {0, ""},
    {268, "Open NUV &log"},
    {269, "Open host lo&g"},
    {270, "Histor&y chart"},
    {0, ""},
    {259, "C&onfiguration"},
    {261, "&Font"},
    {264, "&Always on the &top"},
    {263, "S&how title"},
    {281, "Close to tra&y"},
    {282, "Start at lo&gin"},
    {0, ""},
    {266, "Hel&p"},
    {260, "&About"},
    {0, ""},
    {265, "Auto &exit"},
    {258, "E&xit"},
};

// Compares a menu with a table entry by entry, in order, so an added, dropped or moved item fails
// at its index.
void ExpectItems(QMenu* menu, const std::vector<ExpectedItem>& expected) {
    const QList<QAction*> actions = menu->actions();
    // The count is asserted first so that actions[i] below never reads past the list; a failing
    // ASSERT in this helper returns from the helper only, and the calling test goes on.
    ASSERT_EQ(actions.size(), static_cast<qsizetype>(expected.size()));
    for (std::size_t i = 0; i < expected.size(); ++i) {
        QAction* action = actions[static_cast<qsizetype>(i)];
        if (expected[i].id == 0) {
            EXPECT_TRUE(action->isSeparator()) << "item " << i;
        } else {
            EXPECT_EQ(action->data().toUInt(), expected[i].id) << "item " << i;
            EXPECT_EQ(action->text().toStdString(), expected[i].text) << "item " << i;
        }
    }
}

// False when BarAction finds no action for the id or the action is not checkable, so a command
// that lost its check mark reads as unchecked rather than crashing the test.
bool Checked(unsigned id) {
    QAction* action = ProgramFixture::BarAction(id);
    return action != nullptr && action->isCheckable() && action->isChecked();
}

// A missing action counts as disabled, the same way Checked treats it.
bool Enabled(unsigned id) {
    QAction* action = ProgramFixture::BarAction(id);
    return action != nullptr && action->isEnabled();
}

// Fires the bar's action directly, as choosing it from the menu would; an unknown id ends only
// this helper with a failure that names the id.
void Choose(unsigned id) {
    QAction* action = ProgramFixture::BarAction(id);
    ASSERT_NE(action, nullptr) << id;
    action->trigger();
}

// Sends a synthetic mouse event to the centre of the client widget, with the global position
// mapped from it.
void MouseAt(QEvent::Type type, Qt::MouseButton button) {
    QWidget* client = QtHost()->Client();
    const QPointF local(client->width() / 2.0, client->height() / 2.0);
    // For a release the held-buttons state is NoButton, because the button has just gone up; for a
    // press or double click it holds the button itself.
    QMouseEvent event(type, local, client->mapToGlobal(local), button,
                      type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(button),
                      Qt::NoModifier);
    QApplication::sendEvent(client, &event);
}

// The title counts as shown only when both the menu bar is visible and the window has the title
// hint; either one missing counts as hidden.
bool TitleShown() {
    QtHostWindow* window = QtHost();
    return window->menuBar()->isVisible() && (window->windowFlags() & Qt::WindowTitleHint);
}

class MainWindowTest : public ProgramFixture {};

TEST_F(MainWindowTest, MenuBarListsTheCommandsAndItsChecksFollowTheSettings) {
    // Written before RunProgram so the start-up reads TopMost=1 and AutoClose=5 and sets both
    // check marks from them.
    WriteSettings("TopMost=1\nAutoClose=5\n");
    const int code = RunProgram([] {
        QtHostWindow* window = QtHost();
        // Exactly one top-level entry, the Settings menu, whose items are then checked against
        // kMenuBar.
        ASSERT_EQ(window->menuBar()->actions().size(), 1);
        QMenu* settingsMenu = window->menuBar()->actions().first()->menu();
        ASSERT_NE(settingsMenu, nullptr);
        EXPECT_EQ(window->menuBar()->actions().first()->text().toStdString(), "&Settings");
        ExpectItems(settingsMenu, kMenuBar);
        EXPECT_EQ(window->windowTitle().toStdString(), "Quorvane");

        // Start-up checks Always on the top and Auto exit from the settings.
        EXPECT_TRUE(Checked(CMD_TOP_MOST));
        EXPECT_TRUE(window->windowFlags() & Qt::WindowStaysOnTopHint);
        EXPECT_TRUE(Checked(CMD_AUTO_EXIT));

        // The commands turn both off; the window comes back after losing its stay-on-top.
        Choose(CMD_TOP_MOST);
        Choose(CMD_AUTO_EXIT);
        // Changing a Qt window's flags hides it, so the pump gives the program time to show it
        // again before isVisible is checked.
        ProgramFixture::Pump(50);
        EXPECT_FALSE(Checked(CMD_TOP_MOST));
        EXPECT_FALSE(window->windowFlags() & Qt::WindowStaysOnTopHint);
        EXPECT_TRUE(window->isVisible());
        // The settings follow the check marks: after both commands, topMost, autoCloseActive and
        // the countdown are all 0.
        EXPECT_EQ(settings.topMost, 0);
        EXPECT_FALSE(Checked(CMD_AUTO_EXIT));
        EXPECT_EQ(settings.autoCloseActive, 0);
        EXPECT_EQ(settings.autoCloseCountdown, 0);

        // Auto exit on again with AutoClose 0 counts down from 1 minute.
        settings.autoClose = 0;
        Choose(CMD_AUTO_EXIT);
        // Top-most is turned back on here so that the saved file checked after the run holds
        // TopMost=1.
        Choose(CMD_TOP_MOST);
        ProgramFixture::Pump(50);
        EXPECT_TRUE(Checked(CMD_AUTO_EXIT));
        EXPECT_EQ(settings.autoClose, 1);
        EXPECT_EQ(settings.autoCloseActive, 1);
        EXPECT_EQ(settings.autoCloseCountdown, 1);
        EXPECT_TRUE(Checked(CMD_TOP_MOST));
        EXPECT_TRUE(window->windowFlags() & Qt::WindowStaysOnTopHint);
        Choose(CMD_EXIT);
    });
    // The INI is read after the program has ended; AutoClose=1 rather than the starting 5 shows
    // that the value raised during the run is what gets saved.
    EXPECT_EQ(code, 0);
    const std::string written = ReadText(configDir + "/NUV.INI");
    EXPECT_NE(written.find("TopMost=1\n"), std::string::npos) << written;
    EXPECT_NE(written.find("AutoClose=1\n"), std::string::npos) << written;
}

TEST_F(MainWindowTest, ShiftPageUpStartsARunAndGraysBothRunCommands) {
    RunProgram([] {
        EXPECT_TRUE(Enabled(CMD_SYNCHRONIZE));
        EXPECT_TRUE(Enabled(CMD_CORRECT));
        // Page Up alone is no accelerator: the key is consumed, nothing starts.
        ProgramFixture::PressKey(Qt::Key_PageUp);
        ProgramFixture::Pump(20);
        // Neither busy nor in run mode after plain Page Up.
        EXPECT_EQ(Engine.Busy, 0);
        EXPECT_NE(Engine.TimerMode, kModeRun);

        // Shift+PageUp is the shortcut kMenuBar shows for the Synchronization command (256).
        ProgramFixture::PressKey(Qt::Key_PageUp, Qt::ShiftModifier);
        ProgramFixture::Pump(50);
        EXPECT_EQ(Engine.Busy, 1);
        EXPECT_EQ(Engine.TimerMode, kModeRun);
        EXPECT_FALSE(Enabled(CMD_SYNCHRONIZE));
        EXPECT_FALSE(Enabled(CMD_CORRECT));
        // Only the two run commands gray out while busy; these others stay usable.
        for (unsigned other : {CMD_OPEN_LOG, CMD_CONFIGURATION, CMD_FONT, CMD_TITLE, CMD_EXIT})
            EXPECT_TRUE(Enabled(other)) << other;
        // The title hidden and shown again while the run waits to open its port: the two
        // commands, which do nothing while the run holds them, still look it.
        ProgramFixture::PressKey(Qt::Key_Escape);
        ProgramFixture::PressKey(Qt::Key_Escape);
        // Two presses toggle the title off and on again, so noTitle ends at 0 and the run is still
        // busy.
        EXPECT_EQ(settings.noTitle, 0);
        EXPECT_EQ(Engine.Busy, 1);
        EXPECT_FALSE(Enabled(CMD_SYNCHRONIZE));
        EXPECT_FALSE(Enabled(CMD_CORRECT));
        Choose(CMD_EXIT);
    });
}

TEST_F(MainWindowTest, ContextMenuOpensOnlyWithoutTitleAndGraysRunsWhileBusy) {
    struct SeenItem {
        unsigned id;
        std::string text;
        bool enabled;
    };
    // One entry per popup, in the order they opened; each holds every item with its id (0 for a
    // separator), text and enabled state.
    std::vector<std::vector<SeenItem>> popups; // what each popup showed
    QTimer popupWatcher;
    // Polling every 10 ms lets the test record and answer a popup without knowing when it opens;
    // the "seen" property keeps each popup from being recorded twice while it stays open.
    QObject::connect(&popupWatcher, &QTimer::timeout, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (menu == nullptr || menu->property("seen").toBool()) return;
        menu->setProperty("seen", true);
        std::vector<SeenItem> items;
        QAction* showTitle = nullptr;
        for (QAction* action : menu->actions()) {
            items.push_back({action->isSeparator() ? 0u : action->data().toUInt(),
                             action->text().toStdString(), action->isEnabled()});
            if (action->data().toUInt() == CMD_TITLE) showTitle = action;
        }
        popups.push_back(items);
        // The user picks "S&how title" with the keyboard.
        menu->setActiveAction(showTitle);
        // Return on the active action chooses it, closing the popup and toggling the title back
        // on.
        QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QApplication::sendEvent(menu, &enter);
    });
    // Started before RunProgram so it is already polling whenever a popup appears.
    popupWatcher.start(10);

    RunProgram([&] {
        // With the title shown a right click opens nothing.
        MouseAt(QEvent::MouseButtonPress, Qt::RightButton);
        MouseAt(QEvent::MouseButtonRelease, Qt::RightButton);
        ProgramFixture::Pump(100);
        EXPECT_TRUE(popups.empty());
        EXPECT_TRUE(TitleShown());

        // The context menu opens only without a title, so Escape hides it first.
        ProgramFixture::PressKey(Qt::Key_Escape);
        ProgramFixture::Pump(20);
        EXPECT_EQ(settings.noTitle, 1);
        EXPECT_FALSE(TitleShown());

        // Set by hand so the popup shows the run items grayed without a run being started; it is
        // reset before Exit.
        Engine.Busy = 1; // as while a run is on
        MouseAt(QEvent::MouseButtonPress, Qt::RightButton);
        MouseAt(QEvent::MouseButtonRelease, Qt::RightButton);
        ProgramFixture::Pump(100);
        ASSERT_EQ(popups.size(), 1u);
        ASSERT_EQ(popups[0].size(), kContextMenu.size());
        for (std::size_t i = 0; i < kContextMenu.size(); ++i) {
            EXPECT_EQ(popups[0][i].id, kContextMenu[i].id) << i;
            if (kContextMenu[i].id == 0) continue;
            EXPECT_EQ(popups[0][i].text, kContextMenu[i].text) << i;
            // Only items 256 and 257 are expected disabled; every other non-separator item must be
            // enabled.
            const bool run =
                kContextMenu[i].id == CMD_SYNCHRONIZE || kContextMenu[i].id == CMD_CORRECT;
            EXPECT_EQ(popups[0][i].enabled, !run) << i;
        }
        // "S&how title" was chosen in the popup: the title is back.
        EXPECT_EQ(settings.noTitle, 0);
        EXPECT_TRUE(TitleShown());
        Engine.Busy = 0;
        Choose(CMD_EXIT);
    });
}

TEST_F(MainWindowTest, EscapeTogglesTheTitleOncePerPressAndDoubleClicksToo) {
    RunProgram([] {
        struct Step {
            const char* what;
            std::function<void()> act;
            int noTitleAfter;
        };
        // Each step's expected noTitle is the cumulative state after it, so the steps must run in
        // this order; e.g. after "Escape" (1) the repeats and key A leave it at 1, and "Escape
        // again" brings it to 0.
        const std::vector<Step> steps = {
            {"Escape", [] { ProgramFixture::PressKey(Qt::Key_Escape); }, 1},
            {"Escape held (auto-repeat)",
             [] {
                 // The third argument marks the presses as auto-repeat, which must not toggle the
                 // title: noTitle stays 1.
                 for (int i = 0; i < 3; ++i)
                     ProgramFixture::PressKey(Qt::Key_Escape, Qt::NoModifier, true);
             },
             1},
            {"another key", [] { ProgramFixture::PressKey(Qt::Key_A); }, 1},
            {"Escape again", [] { ProgramFixture::PressKey(Qt::Key_Escape); }, 0},
            {"double click", [] { MouseAt(QEvent::MouseButtonDblClick, Qt::LeftButton); }, 1},
            {"double click again", [] { MouseAt(QEvent::MouseButtonDblClick, Qt::LeftButton); }, 0},
            {"Hide title command", [] { Choose(CMD_TITLE); }, 1},
        };
        for (const Step& step : steps) {
            step.act();
            // A 30 ms pump after each step lets the title change take effect before both the
            // setting and the window are checked.
            ProgramFixture::Pump(30);
            EXPECT_EQ(settings.noTitle, step.noTitleAfter) << step.what;
            EXPECT_EQ(TitleShown(), step.noTitleAfter == 0) << step.what;
        }
        Choose(CMD_EXIT);
    });
    // The last step leaves the title hidden, so the saved INI holds NoTitle=1.
    EXPECT_NE(ReadText(configDir + "/NUV.INI").find("NoTitle=1\n"), std::string::npos);
}

TEST_F(MainWindowTest, TitleLessWindowIsDraggedByItsClientAreaUnlessMaximised) {
    RunProgram([] {
        HWND window = QtWindowHandle();
        // With a title the client area hit-tests as client; after Escape hides it the client area
        // reports HTCAPTION, so dragging anywhere moves the window, and maximised it is client
        // again.
        EXPECT_EQ(SendMessage(window, WM_NCHITTEST, 0, 0), HTCLIENT);
        ProgramFixture::PressKey(Qt::Key_Escape);
        EXPECT_EQ(SendMessage(window, WM_NCHITTEST, 0, 0), HTCAPTION);
        QtHost()->showMaximized();
        ProgramFixture::Pump(50);
        EXPECT_EQ(SendMessage(window, WM_NCHITTEST, 0, 0), HTCLIENT);
        // Restored before exit so the window is not left maximised.
        QtHost()->showNormal();
        Choose(CMD_EXIT);
    });
}

TEST_F(MainWindowTest, ResumeWithPowerOnSchedulesARunAtTheNextMinute) {
    RunProgram([] {
        struct Case {
            WPARAM event;
            int power;
            bool scheduled;
        };
        // Only a resume (normal or critical) with power set reschedules; a suspend request, or a
        // resume with power 0, leaves the 7:30 set before each case.
        const Case cases[] = {
            {PWR_SUSPENDREQUEST, 1, false},
            {PWR_SUSPENDRESUME, 1, true},
            {PWR_CRITICALRESUME, 1, true},
            {PWR_SUSPENDRESUME, 0, false},
        };
        for (const Case& c : cases) {
            settings.power = c.power;
            Engine.ScheduledHour = 7;
            Engine.ScheduledMinute = 30;
            EXPECT_EQ(SendMessage(QtWindowHandle(), WM_POWER, c.event, 0), 0);
            // 24 and 60 lie outside every clock hour and minute; the test expects exactly these
            // after a scheduling resume.
            EXPECT_EQ(Engine.ScheduledHour, c.scheduled ? 24 : 7)
                << c.event << " power " << c.power;
            EXPECT_EQ(Engine.ScheduledMinute, c.scheduled ? 60 : 30)
                << c.event << " power " << c.power;
        }
        Choose(CMD_EXIT);
    });
}

TEST_F(MainWindowTest, LogCommandsShowTheLogOrSayItIsMissing) {
    // While the program runs no xdg-open and no text-document program is on PATH: the log goes
    // to the plain viewer.
    const std::string path = std::getenv("PATH") != nullptr ? std::getenv("PATH") : "";
    struct Case {
        const char* what;
        unsigned command;
        const char* file;
        enum { Missing, Text, Fifo } planted;
    };
    const Case cases[] = {
        {"no DEVO.LOG", CMD_OPEN_LOG, "DEVO.LOG", Case::Missing},
        {"DEVO.LOG", CMD_OPEN_LOG, "DEVO.LOG", Case::Text},
        {"ZODAZUZI.LOG", CMD_OPEN_HOST_LOG, "ZODAZUZI.LOG", Case::Text},
        {"a FIFO planted as DEVO.LOG", CMD_OPEN_LOG, "DEVO.LOG", Case::Fifo},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string log = homeDir + "/" + c.file;
        // Removes what an earlier case planted; for the missing-log case this leaves no file at
        // all.
        unlink(log.c_str());
        if (c.planted == Case::Text) {
            std::ofstream(log) << "12/12/26 21:44:23  +7.00 Synchronization\n";
        } else if (c.planted == Case::Fifo) {
            // A FIFO named DEVO.LOG is expected to be handled like a missing log: no viewer, one
            // error box.
            ASSERT_EQ(mkfifo(log.c_str(), 0600), 0);
        }
        // Cleared per case so the box count below refers to this case only.
        boxes.clear();
        QPlainTextEdit* viewer = nullptr;
        setenv("PATH", "/nonexistent-quorvane-bin", 1);
        RunProgram([&] {
            Choose(c.command);
            ProgramFixture::Pump(100);
            // The viewer is taken to be any visible top-level QPlainTextEdit, checked for the file
            // name as title, the planted line and read-only.
            for (QWidget* widget : QApplication::topLevelWidgets())
                if (auto* text = qobject_cast<QPlainTextEdit*>(widget);
                    text != nullptr && text->isVisible())
                    viewer = text;
            if (viewer != nullptr) {
                EXPECT_EQ(viewer->windowTitle().toStdString(), c.file);
                EXPECT_NE(viewer->toPlainText().toStdString().find("+7.00 Synchronization"),
                          std::string::npos);
                EXPECT_TRUE(viewer->isReadOnly());
                viewer->close();
            }
            Choose(CMD_EXIT);
        });
        // Restored before the expectations, so the rest of the test runs with the normal PATH.
        setenv("PATH", path.c_str(), 1);
        // A text log gives a viewer and no box; a missing log or a FIFO gives no viewer and
        // exactly one critical box with the program's caption.
        if (c.planted == Case::Text) {
            EXPECT_NE(viewer, nullptr);
            EXPECT_TRUE(boxes.empty());
        } else {
            EXPECT_EQ(viewer, nullptr);
            ASSERT_EQ(boxes.size(), 1u);
            EXPECT_EQ(boxes[0].text, "Log file does not exist.");
            EXPECT_EQ(boxes[0].caption, "Quorvane");
            EXPECT_EQ(boxes[0].icon, QMessageBox::Critical);
        }
        // The fixture is torn down and set up again so the next case starts like a separate test.
        TearDown();
        SetUp();
    }
}

TEST_F(MainWindowTest, ExitSavesOnceAndGivesTheMarkerBack) {
    bool heldWhileRunning = false;
    const int code = RunProgram([&] {
        // Read while the program runs; after it ends the marker must be released.
        heldWhileRunning = MarkerHeld();
        Choose(CMD_EXIT);
    });
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(heldWhileRunning);
    EXPECT_FALSE(MarkerHeld());
    EXPECT_EQ(SettingsWrites(), 1);
    EXPECT_EQ(HistoryWrites(), 1);
    EXPECT_TRUE(boxes.empty());
    // A session end after the window is gone saves nothing more.
    raise(SIGTERM);
    Pump(100);
    EXPECT_EQ(SettingsWrites(), 0);
    EXPECT_EQ(HistoryWrites(), 0);
}

TEST_F(MainWindowTest, SessionEndSavesOnceWhateverEndsIt) {
    struct Ending {
        const char* what;
        std::function<void()> end;
    };
    // Every ending must produce exactly one save of settings and history: two signals in a row or
    // a session query followed by Exit must not save twice.
    const std::vector<Ending> endings = {
        {"SIGTERM", [] { raise(SIGTERM); }},
        {"SIGHUP", [] { raise(SIGHUP); }},
        {"SIGTERM then SIGHUP",
         [] {
             raise(SIGTERM);
             raise(SIGHUP);
         }},
        {"session query, then Exit",
         [] {
             SendMessage(QtWindowHandle(), WM_QUERYENDSESSION, 0, 0);
             Choose(CMD_EXIT);
         }},
    };
    for (const Ending& ending : endings) {
        SCOPED_TRACE(ending.what);
        // Reset before each case, the first one included, so every ending starts from a fresh
        // fixture.
        TearDown();
        SetUp();
        const int code = RunProgram([&] { ending.end(); });
        Pump(100);
        EXPECT_EQ(code, 0);
        EXPECT_EQ(QtHost(), nullptr); // the window is gone
        EXPECT_EQ(SettingsWrites(), 1);
        EXPECT_EQ(HistoryWrites(), 1);
        EXPECT_FALSE(MarkerHeld());
    }
}

TEST_F(MainWindowTest, SessionEndWhileABoxIsOpenClosesItAndSavesOnce) {
    // The window thread's own box (the missing log) and one asked for by another thread, whose
    // question has no Cancel: each is open when SIGTERM comes.
    struct OpenBox {
        const char* what;
        std::function<void()> open;
        const char* text;
    };
    // Set only by the third case's thread; checked once after the loop.
    int threadAnswer = 0;
    std::thread asker;
    const std::vector<OpenBox> cases = {
        {"the window thread's box", [] { Choose(CMD_OPEN_LOG); }, "Log file does not exist."},
        {"a box without an owner (the window not on screen, as during start-up)",
         [] {
             QtHost()->hide();
             Choose(CMD_OPEN_LOG);
         },
         "Log file does not exist."},
        {"another thread's question",
         [&] {
             // MessageBoxA blocks this thread until the box is closed; the Yes/No question offers
             // no Cancel.
             asker = std::thread(
                 [&] { threadAnswer = MessageBoxA(nullptr, "Go on?", "Quorvane", MB_YESNO); });
         },
         "Go on?"},
    };
    for (const OpenBox& open : cases) {
        SCOPED_TRACE(open.what);
        TearDown();
        SetUp();
        // With answerBoxes off the box should still be open when the 300 ms timer fires, which
        // boxWasOpen records.
        answerBoxes = false;
        bool boxWasOpen = false;
        const int code = RunProgram([&] {
            // Opened from the program's own event loop at once, then SIGTERM follows 300 ms later
            // while the box is up.
            QTimer::singleShot(0, open.open);
            QTimer::singleShot(300, [&] {
                boxWasOpen = QApplication::activeModalWidget() != nullptr;
                raise(SIGTERM);
            });
        });
        Pump(100);
        // Joined only after the pump, because the asking thread returns only once its box has been
        // closed.
        if (asker.joinable()) asker.join();
        EXPECT_TRUE(boxWasOpen);
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].text, open.text);
        EXPECT_EQ(code, 0);
        EXPECT_EQ(QtHost(), nullptr);
        // No modal box may remain after the session end, and the save still happens exactly once.
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
        EXPECT_EQ(SettingsWrites(), 1);
        EXPECT_EQ(HistoryWrites(), 1);
        EXPECT_FALSE(MarkerHeld());
    }
    EXPECT_EQ(threadAnswer, IDNO); // closed as by Escape: the question's "no"
}

} // namespace
