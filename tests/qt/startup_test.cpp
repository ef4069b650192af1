// Start-up: another running copy holds the marker, so a second (and a third) copy
// shows "NUV has already started." and ends without saving anything; the marker vanishes with
// the copy that held it. A first use left without completing the settings ends through the
// normal end. Every start that fails ends with the failed start's status and says why on
// stderr. A saved place on a screen that is gone opens on the screen there is.
#include <QGuiApplication>
#include <QScreen>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <sys/file.h>
#include <unistd.h>

#include "clock/settings.h"
#include "engine/engine_state.h"
#include "engine/errors.h"
#include "engine/main_window.h"
#include "qt/support/program_fixture.h"
#include "ui/startup.h"

namespace {

class StartupTest : public ProgramFixture {
  protected:
    // Another copy: holds the marker file locked as a running copy does.
    int HoldMarkerElsewhere() {
        int fd = open(MarkerPath().c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        EXPECT_GE(fd, 0);
        EXPECT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0);
        return fd;
    }
    // The state of a fresh process before the next copy starts.
    void FreshProcess() {
        QtDiscardWindow();
        ResetEngineState();
        settings = Settings{};
        ClearAllErrors();
        Startup.ShutdownDone = 0;
        boxes.clear();
    }
};

TEST_F(StartupTest, SecondAndThirdCopyAreRefusedWithTheirMessageAndSaveNothing) {
    const int other = HoldMarkerElsewhere();
    for (const char* copy : {"second copy", "third copy"}) {
        SCOPED_TRACE(copy);
        FreshProcess();
        testing::internal::CaptureStderr();
        const int code = RunProgram([] {});
        EXPECT_EQ(ProgramLines(testing::internal::GetCapturedStderr()),
                  std::vector<std::string>{"quorvane: NUV has already started."});
        EXPECT_EQ(code, kStartFailedStatus);
        EXPECT_NE(QtHost(), nullptr); // ended by the quit request, the window never closed
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].caption, "Quorvane");
        EXPECT_EQ(boxes[0].text, "NUV has already started.");
        EXPECT_EQ(boxes[0].icon, QMessageBox::Warning);
        EXPECT_EQ(Startup.ShutdownDone, 0);
        EXPECT_EQ(SettingsWrites(), 0);
        EXPECT_EQ(HistoryWrites(), 0);
        EXPECT_TRUE(MarkerHeld()); // still the other copy's
    }
    // The other copy ends (its process goes): the next copy starts and runs.
    close(other);
    FreshProcess();
    bool loopRan = false;
    RunProgram([&] {
        loopRan = true;
        PostMessage(QtWindowHandle(), WM_COMMAND, CMD_EXIT, 0);
    });
    EXPECT_TRUE(loopRan);
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(SettingsWrites(), 1);
}

TEST_F(StartupTest, PlantedMarkerThatIsNoFileOfOursDoesNotStopTheProgram) {
    // A link planted in the marker's place is neither followed nor taken as a running copy.
    ASSERT_EQ(symlink((root + "/elsewhere").c_str(), MarkerPath().c_str()), 0);
    bool loopRan = false;
    RunProgram([&] {
        loopRan = true;
        PostMessage(QtWindowHandle(), WM_COMMAND, CMD_EXIT, 0);
    });
    EXPECT_TRUE(loopRan);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "Failed to run GlobalAddAtom.");
    EXPECT_EQ(boxes[0].caption, "");
    EXPECT_EQ(access((root + "/elsewhere").c_str(), F_OK), -1); // nothing made through the link
}

TEST_F(StartupTest, FirstUseLeftWithoutCompletingTheSettingsEndsAndWritesTheDefaults) {
    // No [NUV] section: the settings are incomplete and the configuration opens at start-up;
    // left with Cancel, the program ends through the normal end and saves once.
    {
        std::ofstream out(configDir + "/NUV.INI", std::ios::trunc);
        out << "[Ports]\n";
        for (int com = 1; com <= 4; ++com)
            out << "COM" << com << "=" << root << "/no-port-" << com << "\n";
    }
    SettingsWrites();
    testing::internal::CaptureStderr();
    const int code = RunProgram([] {});
    const std::vector<std::string> said = ProgramLines(testing::internal::GetCapturedStderr());
    ASSERT_EQ(said.size(), 1u);
    EXPECT_EQ(said[0].rfind("quorvane: the settings were not completed", 0), 0u) << said[0];
    EXPECT_EQ(code, kStartFailedStatus);
    EXPECT_EQ(QtHost(), nullptr); // closed, not refused
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(SettingsWrites(), 1);
    EXPECT_EQ(HistoryWrites(), 1);
    const std::string written = ReadText(configDir + "/NUV.INI");
    EXPECT_NE(written.find("[NUV]"), std::string::npos) << written;
    EXPECT_NE(written.find("Interval=7\n"), std::string::npos) << written;
    EXPECT_NE(written.find("COM1=" + root + "/no-port-1"), std::string::npos) << written; // kept
}

TEST_F(StartupTest, DataDirectoryNameTooLongEndsTheStartWithItsMessageAndStatus) {
    // 520 characters: more than the 497 the directory's name may have.
    const std::string longHome = homeDir + "/" + std::string(520 - homeDir.size() - 1, 'd');
    setenv("QUORVANE_HOME", longHome.c_str(), 1);
    testing::internal::CaptureStderr();
    RunProgram([] {});
    const std::vector<std::string> said = ProgramLines(testing::internal::GetCapturedStderr());
    // The window is never made, so the program's status comes from the failed start.
    EXPECT_EQ(Startup.ExitStatus, kStartFailedStatus);
    EXPECT_EQ(MainWindowState.MainWindow, nullptr);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].text.find("too long"), std::string::npos) << boxes[0].text;
    EXPECT_EQ(said, std::vector<std::string>{"quorvane: " + boxes[0].text});
    EXPECT_EQ(SettingsWrites(), 0);
    EXPECT_EQ(HistoryWrites(), 0);
}

// Qt's offscreen platform has one screen. A window saved on a monitor beyond it (to the right,
// above, far below) opens on that screen, with its size, and is saved there at the end.
TEST_F(StartupTest, APlaceOnAScreenThatIsGoneOpensOnTheScreenThereIs) {
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    ASSERT_GT(screen.width(), 400);
    ASSERT_GT(screen.height(), 300);
    struct Case {
        const char* what;
        int left, top; // the saved place of a 300 x 200 window, from the screen's corner
    } cases[] = {
        {"a monitor to the right", screen.width() + 500, 100},
        {"a monitor above", 100, -1500},
        {"far off", 100000, 100000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        const int left = screen.left() + c.left, top = screen.top() + c.top;
        WriteSettings("Position=" + std::to_string(left) + "," + std::to_string(top) + "," +
                      std::to_string(left + 300) + "," + std::to_string(top + 200) + ",0,0,0\n");
        QRect placed;
        const int code = RunProgram([&] {
            placed = QtHost()->geometry();
            BarAction(CMD_EXIT)->trigger();
        });
        EXPECT_EQ(code, 0);
        EXPECT_TRUE(screen.contains(placed)) << placed.x() << "," << placed.y();
        EXPECT_EQ(placed.size(), QSize(300, 200));
        // Saved where it is at the end (the window system may nudge it by its frame).
        const std::string written = ReadText(configDir + "/NUV.INI");
        const std::size_t at = written.find("\nPosition=");
        ASSERT_NE(at, std::string::npos);
        int l = 0, t = 0, r = 0, b = 0;
        ASSERT_EQ(std::sscanf(written.c_str() + at, "\nPosition=%d,%d,%d,%d", &l, &t, &r, &b), 4);
        EXPECT_TRUE(screen.contains(QRect(l, t, r - l, b - t))) << written.substr(at);
    }
}

TEST(MultimediaTimerFigures, FollowTheDeviceCaps) {
    struct Case {
        UINT periodMin, periodMax;
        int resolution, correction, connect, minTicks;
    };
    const Case cases[] = {
        {0, 1000, 1, 5, 10, 177}, // a minimum of 0 counts as 1
        {1, 1000, 1, 5, 10, 177}, // this platform's caps
        {10, 1000, 10, 20, 40, 44},
        {3, 1000, 3, 6, 12, 148}, // twice 3 and four times 3 pass their floors
        {16, 8, 8, 16, 32, 55},   // a maximum below the minimum wins
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "caps " << c.periodMin << ".." << c.periodMax);
        TIMECAPS caps{c.periodMin, c.periodMax};
        SetMultimediaTimerFigures(caps);
        EXPECT_EQ(Engine.MMResolution, c.resolution);
        EXPECT_EQ(Engine.CorrectionPeriod, c.correction);
        EXPECT_EQ(Engine.ConnectPeriod, c.connect);
        EXPECT_EQ(Engine.MinTicksPerSecond, c.minTicks);
    }
}

} // namespace
