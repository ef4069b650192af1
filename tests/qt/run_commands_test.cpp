// The program's run commands against quorvane-sim on a real pty, through real Qt events, on the
// virtual clock: pressed again during a call they change nothing (the call sets the clock, the
// simulator sees one call).
#include <QApplication>
#include <chrono>
#include <csignal>
#include <fstream>
#include <functional>
#include <regex>
#include <string>
#include <sys/wait.h>
#include <vector>

#include "child_process.h"
#include "clock/settings.h"
#include "engine/engine_state.h"
#include "engine/main_window.h"
#include "platform/main_window.h"
#include "qt/support/simulator_run_fixture.h"

namespace {

using namespace std::chrono_literals;

class RunsAgainstTheSimulator : public SimulatorRunFixture {};

constexpr const char* kDial = "\"what\":\"dial\"";
constexpr const char* kConnect = "\"what\":\"connect\"";
constexpr const char* kLineUp = "\"up\":true";

// Shift+Page Up starts a synchronization; while its call is up Shift+Page Up and Shift+Page
// Down are pressed again, the commands come as messages, and with the title hidden (no menu to
// gray) Shift+Page Up once more. None of it touches the call: it sets the clock, the port was
// opened once, the simulator saw one call and no box was shown.
TEST_F(RunsAgainstTheSimulator, RunCommandsDuringACallChangeNothing) {
    // No automatic synchronization or correction; a log.
    StartSimulator({"--ring-ms", "300", "--no-banner"}, "Options=0,1,1,0,1,0,0,1,2\n");
    const std::string log = homeDir + "/DEVO.LOG";
    RunProgram(
        [&] {
            PressKey(Qt::Key_PageUp, Qt::ShiftModifier);
            ASSERT_TRUE(PumpUntil([&] { return Events(kConnect) == 1; }, 20000))
                << ReadText(record);
            EXPECT_FALSE(BarAction(CMD_SYNCHRONIZE)->isEnabled());
            EXPECT_FALSE(BarAction(CMD_CORRECT)->isEnabled());
            PressKey(Qt::Key_PageUp, Qt::ShiftModifier);
            PressKey(Qt::Key_PageDown, Qt::ShiftModifier);
            Pump(300);
            SendMessage(QtWindowHandle(), WM_COMMAND, CMD_SYNCHRONIZE, 0);
            SendMessage(QtWindowHandle(), WM_COMMAND, CMD_CORRECT, 0);
            PressKey(Qt::Key_Escape);
            EXPECT_EQ(settings.noTitle, 1);
            PressKey(Qt::Key_PageUp, Qt::ShiftModifier);
            Pump(300);
            EXPECT_EQ(Engine.TimerMode.load(), kModeConnected);
            EXPECT_TRUE(PumpUntil([&] { return !ReadText(log).empty(); }, 30000))
                << "the call set no clock; the simulator saw:\n"
                << ReadText(record);
            // The run ends: the port is closed and the commands are free again.
            EXPECT_TRUE(PumpUntil([] { return Engine.Busy == 0; }, 10000));
            BarAction(CMD_EXIT)->trigger();
        },
        90000);
    EXPECT_TRUE(boxes.empty()) << boxes[0].text;
    EXPECT_TRUE(std::regex_match(
        ReadText(log), std::regex("\\d\\d/\\d\\d/\\d\\d \\d\\d:\\d\\d:\\d\\d +[+-]\\d+\\.\\d\\d "
                                  "Synchronization\n")))
        << ReadText(log);
    EXPECT_EQ(Events(kDial), 1);
    EXPECT_EQ(Events(kLineUp), 1);
}

} // namespace
