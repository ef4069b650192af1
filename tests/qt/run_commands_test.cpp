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
#include "qt/support/program_fixture.h"

namespace {

using namespace std::chrono_literals;

class RunsAgainstTheSimulator : public ProgramFixture {
  protected:
    void TearDown() override {
        if (sim > 0) {
            kill(sim, SIGKILL);
            waitpid(sim, nullptr, 0);
            sim = -1;
        }
        ProgramFixture::TearDown();
    }

    // Starts the simulator with `args` and points COM1 of the settings (with `extraKeys`) at
    // its pty.
    void StartSimulator(const std::vector<std::string>& args, const std::string& extraKeys) {
        record = root + "/sim.jsonl";
        std::vector<std::string> argv = {QUORVANE_SIM_BINARY, "--quiet", "--record", record};
        argv.insert(argv.end(), args.begin(), args.end());
        sim = childprocess::Spawn(argv, {}, root + "/sim.out");
        ASSERT_GT(sim, 0);
        std::string pty;
        ASSERT_TRUE(childprocess::WaitUntil(10s, [&] {
            std::smatch found;
            const std::string out = childprocess::ReadAll(root + "/sim.out");
            if (std::regex_search(out, found, std::regex("PTY (\\S+)"))) pty = found[1];
            return !pty.empty();
        })) << childprocess::ReadAll(root + "/sim.out");
        WriteSettings(extraKeys);
        std::string ini = ReadText(configDir + "/NUV.INI");
        const std::string planted = root + "/no-such-port";
        ini.replace(ini.find(planted), planted.size(), pty);
        std::ofstream(configDir + "/NUV.INI", std::ios::trunc) << ini;
    }

    // How many events of the simulator's record hold `text`.
    int Events(const std::string& text) const {
        const std::string all = ReadText(record);
        int n = 0;
        for (std::size_t at = all.find(text); at != std::string::npos; at = all.find(text, at + 1))
            ++n;
        return n;
    }

    // Lets the program run until `done` holds, at most `limitMs`.
    static bool PumpUntil(const std::function<bool()>& done, int limitMs) {
        for (int ms = 0; ms < limitMs && !done(); ms += 50)
            Pump(50);
        return done();
    }

    pid_t sim = -1;
    std::string record;
};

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
