// The desktop's notifications, the tray's tooltip and the tray's commands on the fake platform:
// a run's result is told whatever the window shows, a box only while the window is out of
// sight, the same words once; the close box hides only with the option and a tray.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/desktop_notices.h"
#include "engine/main_window.h"
#include "engine/run_notices.h"
#include "engine/sync_run.h"
#include "engine/tray_commands.h"
#include "engine_test_fixture.h"
#include "fake/fake_desktop.h"
#include "platform/desktop_shell.h"

namespace {

class DesktopNoticesTest : public EngineTest {
  protected:
    void SetUp() override {
        EngineTest::SetUp();
        FakeDesktop::Reset();
        ResetDesktopNotices();
        RunNotices.Open[static_cast<int>(RunNotice::PortWriteFailed)] = false;
        Errors.OwnerWindow = window;
    }

    // A run that has set the clock, switched back to idle.
    void FinishRun(bool synchronization, const char* line) {
        StartIn(kModeRun, 0);
        Engine.SyncRequested = synchronization ? 1 : 0;
        NoticeRunKind(synchronization); // as the run's start says it
        SetLogLine(line);
        History.logLinePending = 1;
        Engine.RunDone = kRunClockSet;
        ASSERT_EQ(SetTimerMode(window, 200), 1);
    }
};

TEST_F(DesktopNoticesTest, EveryResultIsToldWhateverTheResultBoxAndTheWindowDo) {
    struct Case {
        bool synchronization;
        int showDialog;
        bool visible;
        bool iconic;
        const char* summary;
    };
    const Case cases[] = {
        {true, 1, true, false, "Synchronization"},  {true, 0, true, false, "Synchronization"},
        {true, 0, false, false, "Synchronization"}, {false, 1, true, true, "Correction"},
        {false, 0, false, false, "Correction"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.summary << " showDialog " << c.showDialog
                                        << " visible " << c.visible << " iconic " << c.iconic);
        TearDown();
        SetUp();
        settings.showDialog = c.showDialog;
        FakeDesktop::SetWindowVisible(c.visible);
        FakeWindow::SetIconic(c.iconic);
        FinishRun(c.synchronization, "03/01/99 09:05:07  +0.35");

        const auto notices = FakeDesktop::Notices();
        ASSERT_EQ(notices.size(), 1u);
        EXPECT_EQ(notices[0].summary, c.summary);
        EXPECT_EQ(notices[0].body, "03/01/99 09:05:07  +0.35");
        // The result box stays as the option says, and is not told a second time.
        EXPECT_EQ(FakeMessageBox::Boxes().size(), static_cast<std::size_t>(c.showDialog));
    }
}

TEST_F(DesktopNoticesTest, NothingIsToldOnceTheProgramEnds) {
    Engine.Ending = 1;
    SetLogLine("03/01/99 09:05:07  +0.35");
    NoticeRunResult();
    NoticeRunFailure(ErrorNoCarrier);
    EXPECT_TRUE(FakeDesktop::Notices().empty());
    Engine.Ending = 0;
}

TEST_F(DesktopNoticesTest, ABoxIsToldOnlyWhileTheWindowIsHiddenOrMinimised) {
    struct Case {
        bool visible;
        bool iconic;
        bool told;
    };
    const Case cases[] = {{true, false, false}, {false, false, true}, {true, true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "visible " << c.visible << " iconic " << c.iconic);
        TearDown();
        SetUp();
        FakeDesktop::SetWindowVisible(c.visible);
        FakeWindow::SetIconic(c.iconic);

        ASSERT_EQ(ShowPendingError(PostError(ErrorNoCarrier)), IDOK);
        ASSERT_EQ(ShowRunNotice(window, RunNotice::PortWriteFailed), IDOK);

        // Both boxes are shown as always.
        ASSERT_EQ(FakeMessageBox::Boxes().size(), 2u);
        const auto notices = FakeDesktop::Notices();
        if (!c.told) {
            EXPECT_TRUE(notices.empty());
        } else {
            ASSERT_EQ(notices.size(), 2u);
            EXPECT_EQ(notices[0].summary, "NUV");
            EXPECT_EQ(notices[0].body, "No carrier.");
            EXPECT_EQ(notices[1].summary, "Quorvane");
            EXPECT_EQ(notices[1].body, "Can't write a COM port.");
        }
    }
}

TEST_F(DesktopNoticesTest, AnAutomaticRunThatGivesUpIsToldOnceWithItsError) {
    settings.showError = 1;
    FakeDesktop::SetWindowVisible(false);
    StartIn(kModeRun, 0);
    Engine.RetryWait = 30;
    Engine.SyncRequested = 1;
    Engine.FailCount = kFailuresBeforeGivingUp + 1;
    PostError(ErrorModemInit);

    EndFailedAttempt(window);
    // Its box, were it shown again while the window is hidden, says the same: told once.
    PostError(ErrorModemInit);
    ShowPendingError(ErrorModemInit);

    const auto notices = FakeDesktop::Notices();
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].summary, "Synchronization failed");
    EXPECT_EQ(notices[0].body, "Failed to Initialize Modem.");

    // The same failure later is news again.
    Sleep(kNoticeRepeatMs); // the fake clock moves on
    NoticeRunFailure(ErrorModemInit);
    EXPECT_EQ(FakeDesktop::Notices().size(), 2u);
    // A failure without a message (a watchdog's time-out has no code) tells nothing.
    NoticeRunFailure(0);
    EXPECT_EQ(FakeDesktop::Notices().size(), 2u);
}

TEST_F(DesktopNoticesTest, TheToolTipChangesWithTheMinuteAndTheResultOnly) {
    settings.country = 0; // month first
    TimeRecord now{};
    now.wYear = 2026;
    now.wMonth = 12;
    now.wDay = 24;
    now.wHour = 17;
    now.wMinute = 59;
    now.wSecond = 52;
    UpdateTrayToolTip(now);
    EXPECT_EQ(FakeDesktop::ToolTip(), "Quorvane 17:59  12/24/26\nNo run yet");
    now.wSecond = 53;
    UpdateTrayToolTip(now);
    EXPECT_EQ(FakeDesktop::ToolTipChanges(), 1);

    Engine.SyncRequested = 1;
    SetLogLine("12/24/26 17:59:53  -0.12");
    NoticeRunResult();
    UpdateTrayToolTip(now);
    EXPECT_EQ(FakeDesktop::ToolTip(),
              "Quorvane 17:59  12/24/26\nSynchronization: 12/24/26 17:59:53  -0.12");

    settings.country = 1; // day first
    now.wHour = 18;
    now.wMinute = 0;
    UpdateTrayToolTip(now);
    EXPECT_EQ(FakeDesktop::ToolTip(),
              "Quorvane 18:00  24/12/26\nSynchronization: 12/24/26 17:59:53  -0.12");
    EXPECT_EQ(FakeDesktop::ToolTipChanges(), 3);
}

TEST_F(DesktopNoticesTest, TheCloseBoxHidesOnlyWithTheOptionAndATray) {
    struct Case {
        int closeToTray;
        bool tray;
        bool hides;
    };
    const Case cases[] = {{0, true, false}, {1, false, false}, {1, true, true}, {0, false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "closeToTray " << c.closeToTray << " tray " << c.tray);
        FakeDesktop::Reset();
        settings.closeToTray = c.closeToTray;
        FakeDesktop::SetTrayAvailable(c.tray);
        ShowTrayIcon(window, 302);
        EXPECT_EQ(CloseBoxHides(window), c.hides);
        EXPECT_EQ(FakeDesktop::WindowVisible(), !c.hides);
    }
}

TEST_F(DesktopNoticesTest, ShowHideHidesOnlyWhileATrayCanBringTheWindowBack) {
    // No tray: the window stays.
    FakeDesktop::SetTrayAvailable(false);
    ShowTrayIcon(window, 302);
    ToggleWindowShown(window);
    EXPECT_TRUE(FakeDesktop::WindowVisible());

    FakeDesktop::SetTrayAvailable(true);
    ShowTrayIcon(window, 302);
    ToggleWindowShown(window);
    EXPECT_FALSE(FakeDesktop::WindowVisible());
    ToggleWindowShown(window);
    EXPECT_TRUE(FakeDesktop::WindowVisible());
    // Minimised: brought back, not hidden.
    FakeWindow::SetIconic(true);
    ToggleWindowShown(window);
    EXPECT_TRUE(FakeDesktop::WindowVisible());
    EXPECT_FALSE(IsIconic(window));

    ToggleCloseToTray(window);
    EXPECT_EQ(settings.closeToTray, 1);
    EXPECT_EQ(FakeWindow::MenuItemCheck(CMD_CLOSE_TO_TRAY), MF_CHECKED);
    ToggleCloseToTray(window);
    EXPECT_EQ(settings.closeToTray, 0);
    EXPECT_EQ(FakeWindow::MenuItemCheck(CMD_CLOSE_TO_TRAY), MF_UNCHECKED);
}

} // namespace
