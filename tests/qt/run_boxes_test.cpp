// Boxes that a run shows, on the real Qt window (offscreen) with the real program's window
// procedure against quorvane-sim on a pty, with nobody there to answer them: a host log that
// cannot be created leaves its box open while the automatic run synchronizes; a modem that goes
// away in the middle of a call leaves "Can't write a COM port." open while the multimedia-timer
// thread ticks on, and the connection watchdog (its two minutes passed on the virtual clock)
// frees the port.
#include <QApplication>
#include <QMessageBox>
#include <cstdio>
#include <ctime>
#include <dirent.h>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

#include "clock/settings.h"
#include "engine/engine_state.h"
#include "engine/errors.h"
#include "engine/main_window.h"
#include "link/serial_port.h"
#include "platform/clock.h"
#include "platform/posix/clock_source.h"
#include "platform/window.h"
#include "qt/support/program_fixture.h"
#include "real/sim_session.h"

namespace {

class RunBoxesTest : public ProgramFixture {
  protected:
    // The settings with `extraKeys`, COM1 on the simulator's pty.
    void WriteSettingsOnPort(const std::string& extraKeys, const std::string& pty) {
        WriteSettings(extraKeys);
        const std::string path = configDir + "/NUV.INI";
        std::string text = ReadText(path);
        const std::size_t at = text.find("COM1=");
        ASSERT_NE(at, std::string::npos);
        text = text.substr(0, at) + "COM1=" + pty + "\n";
        std::ofstream(path, std::ios::trunc) << text;
    }

    // Lets the program run until `done` holds, at most `ms`.
    static bool PumpUntil(const std::function<bool()>& done, int ms) {
        for (int waited = 0; waited < ms && !done(); waited += 20)
            Pump(20);
        return done();
    }

    // The texts of the boxes on screen now.
    static std::vector<std::string> OpenBoxTexts() {
        std::vector<std::string> texts;
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            auto* box = qobject_cast<QMessageBox*>(widget);
            if (box != nullptr && box->isVisible()) texts.push_back(box->text().toStdString());
        }
        return texts;
    }
    static bool BoxOpen(const std::string& text) {
        for (const std::string& open : OpenBoxTexts())
            if (open == text) return true;
        return false;
    }

    // Moves the virtual clock on to `ms` past second `second` of a minute at least two
    // seconds ahead.
    static void MoveVirtualClockTo(int second, int ms) {
        TimeRecord now{};
        GetLocalTime(&now);
        tm fields = TmOf(now);
        time_t target = mktime(&fields) + 2;
        while (target % 60 != second)
            ++target;
        TimeRecord set{};
        LocalTimeOf(target, ms * 1000000, &set);
        ASSERT_TRUE(SetLocalTime(&set));
    }

    // True when some file descriptor of this process is open on `path`.
    static bool ProcessHolds(const std::string& path) {
        DIR* fds = opendir("/proc/self/fd");
        if (fds == nullptr) return false;
        bool held = false;
        while (dirent* entry = readdir(fds)) {
            char target[512] = {};
            const std::string link = std::string("/proc/self/fd/") + entry->d_name;
            const ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
            if (n > 0 && path == std::string(target, static_cast<std::size_t>(n))) held = true;
        }
        closedir(fds);
        return held;
    }
};

// A link planted as ZODAZUZI.LOG: "Can't Create 'ZODAZUZI.LOG'." is shown and nobody answers
// it. The automatic run of the start goes on meanwhile: it dials, sets the clock and writes its
// line to DEVO.LOG, with the box still open; the link's target is never created.
TEST_F(RunBoxesTest, TheRunSynchronizesWhileTheHostLogBoxStaysOpen) {
    simsession::Simulator sim({"--ring-ms", "300"}, root + "/sim-record.jsonl");
    ASSERT_TRUE(sim.Ok()) << "quorvane-sim is not built";
    WriteSettingsOnPort("Wait=10\nOptions=0,0,0,0,1,1,1,1,2\n", sim.Pty());
    ASSERT_EQ(symlink((root + "/elsewhere").c_str(), (homeDir + "/ZODAZUZI.LOG").c_str()), 0);
    answerBoxes = false;

    bool synchronized = false, boxOpenThen = false;
    RunProgram(
        [&] {
            synchronized = PumpUntil(
                [&] {
                    return ReadText(homeDir + "/DEVO.LOG").find("Synchronization") !=
                           std::string::npos;
                },
                40000);
            boxOpenThen = BoxOpen("Can't Create 'ZODAZUZI.LOG'.");
            PostMessage(QtWindowHandle(), WM_COMMAND, CMD_EXIT, 0);
        },
        60000);
    EXPECT_TRUE(synchronized) << "the run did not synchronize while the box was open";
    EXPECT_TRUE(boxOpenThen);
    EXPECT_EQ(access((root + "/elsewhere").c_str(), F_OK), -1);
}

// The modem goes away once the call is up (the simulator ends; its pty closes): "TELJJY", sent
// by the multimedia-timer thread three seconds after CONNECT, cannot be written and its box stays
// open. The timer thread goes on ticking, the connection watchdog ends the call two minutes
// (of the virtual clock) after CONNECT and the port is freed, although the watchdog's own error
// box stays open too; at the end DEVO.LOG has the failure's line.
TEST_F(RunBoxesTest, AModemGoneMidCallLeavesTheTimerThreadTickingAndTheWatchdogFreesThePort) {
    simsession::Simulator sim({"--ring-ms", "300"}, root + "/sim-record.jsonl");
    ASSERT_TRUE(sim.Ok()) << "quorvane-sim is not built";
    const std::string pty = sim.Pty();
    WriteSettingsOnPort("Wait=10\nTdkWait=3\nM.M.Timer=1\nOptions=0,0,0,0,1,1,1,1,2\n", pty);
    answerBoxes = false;

    RunProgram(
        [&] {
            ASSERT_TRUE(PumpUntil([] { return Engine.TimerMode == kModeConnected; }, 40000));
            sim.Stop();
            ASSERT_TRUE(PumpUntil([] { return BoxOpen("Can't write a COM port."); }, 10000));

            // The timer thread that met the failure is not held by its box.
            const int ticks = Engine.ConnectTicks;
            Pump(500);
            EXPECT_GT(Engine.ConnectTicks - ticks, 10);
            EXPECT_EQ(Engine.TimerMode.load(), kModeConnected);

            // The watchdog's two minutes, on the virtual clock.
            const int watched = Engine.ConnectSecond;
            MoveVirtualClockTo((watched + 59) % 60, 700);
            ASSERT_TRUE(PumpUntil([] { return Engine.WatchdogArmed == 1; }, 5000));
            MoveVirtualClockTo((watched + 59) % 60, 700);
            ConnectionRecord* record = ConnectionOf(QtWindowHandle());
            ASSERT_NE(record, nullptr);
            EXPECT_TRUE(PumpUntil(
                [&] {
                    return Engine.TimerMode == settings.displayPeriod &&
                           Engine.PortState == kPortClosed && record->PortOpen == 0 &&
                           record->ReaderId == 0 && Engine.Busy == 0;
                },
                5000))
                << "the port was not freed";
            EXPECT_FALSE(ProcessHolds(pty));
            EXPECT_TRUE(BoxOpen("Can't write a COM port."));
            EXPECT_TRUE(BoxOpen("Failed to Connect the host."));
            PostMessage(QtWindowHandle(), WM_COMMAND, CMD_EXIT, 0);
        },
        60000);
    EXPECT_NE(ReadText(homeDir + "/DEVO.LOG").find("Failed to Connect the host."),
              std::string::npos);
}

} // namespace
