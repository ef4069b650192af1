// The program as a service without a display (`quorvane --headless`, no DISPLAY, no Qt platform):
// its options, a run whose box goes to stderr as one line without stopping it, SIGTERM ending
// it within 5 s with the history, the log and the settings written, and one copy per machine
// together with the window program. Virtual clock; SetClock=0, so the program measures and
// logs and sets nothing.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"
#include "program_run_fixture.h"

namespace {

using namespace std::chrono_literals;
using childprocess::ReadAll;
using childprocess::Spawn;
using childprocess::WaitFor;
using childprocess::WaitUntil;

class Headless : public ProgramRunTest {
  protected:
    // No display of any kind: the service must not need one.
    std::vector<std::string> Environment() const {
        return {"DISPLAY=",
                "WAYLAND_DISPLAY=",
                "QT_QPA_PLATFORM=",
                "QUORVANE_CLOCK=virtual",
                kNoSessionBus,
                "XDG_CONFIG_HOME=" + root + "/config",
                "QUORVANE_HOME=" + root + "/home",
                "XDG_RUNTIME_DIR=" + root + "/runtime"};
    }
    void AddChronySection(const std::string& lines) {
        std::ofstream(root + "/config/quorvane/NUV.INI", std::ios::app) << "[Chrony]\n" << lines;
    }
    // Runs a binary to its end (at most 10 s): its status and what it wrote.
    int Run(const std::vector<std::string>& argv, std::string* out) {
        const std::string file = root + "/run.out";
        unlink(file.c_str());
        const pid_t pid = Spawn(argv, Environment(), file);
        const int status = pid > 0 ? WaitFor(pid, 10s) : -1;
        *out = ReadAll(file);
        return status;
    }
    std::vector<std::string> Lines(const std::string& text) const {
        std::vector<std::string> lines;
        std::istringstream in(text);
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }
};

TEST_F(Headless, HelpVersionAndAWrongOptionAnswerWithoutStartingAnything) {
    const std::string headless = std::string(QUORVANE_BINARY) + "-headless";
    struct Case {
        std::vector<std::string> argv;
        int status;
        const char* says; // a regular expression the output must match
    };
    const std::vector<Case> cases = {
        {{QUORVANE_BINARY, "--help"}, 0, "--headless[^]*--help[^]*--version"},
        {{QUORVANE_BINARY, "--headless", "--help"}, 0, "--headless[^]*--help[^]*--version"},
        {{headless, "--help"}, 0, "--headless[^]*--help[^]*--version"},
        {{QUORVANE_BINARY, "--version"}, 0, "^quorvane [0-9]+\\.[0-9]+\n$"},
        {{QUORVANE_BINARY, "--headless", "--version"}, 0, "^quorvane [0-9]+\\.[0-9]+\n$"},
        {{QUORVANE_BINARY, "--bogus"}, 2, "^quorvane: unknown option '--bogus'.*\n$"},
        {{QUORVANE_BINARY, "--headless", "extra"}, 2, "^quorvane: unexpected argument 'extra'"},
        {{headless, "-v"}, 2, "^quorvane: unknown option '-v'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.argv.back());
        std::string out;
        EXPECT_EQ(Run(c.argv, &out), c.status) << out;
        EXPECT_TRUE(std::regex_search(out, std::regex(c.says))) << out;
    }
    // Nothing was started: no settings, no data.
    EXPECT_EQ(access((root + "/config/quorvane/NUV.INI").c_str(), F_OK), -1);
    EXPECT_EQ(access((root + "/home/DEVO.HIS").c_str(), F_OK), -1);
}

TEST_F(Headless, ABoxGoesToStderrWithoutStoppingTheRunAndSigtermEndsItWithEverythingWritten) {
    const std::string pty = StartSimulator({"--offset-ms", "2700"});
    ASSERT_FALSE(pty.empty()) << ReadAll(root + "/sim.out");
    WriteSettings(pty);
    AddChronySection("SetClock=0\n");
    // The host log cannot be made: the run shows its box, which nobody answers.
    ASSERT_EQ(symlink((root + "/elsewhere").c_str(), (root + "/home/ZODAZUZI.LOG").c_str()), 0);
    program = Spawn({QUORVANE_BINARY, "--headless"}, Environment(), root + "/program.out");
    ASSERT_GT(program, 0);

    const std::string log = root + "/home/DEVO.LOG";
    ASSERT_TRUE(WaitUntil(60s, [&] {
        return ReadAll(log).find("Synchronization") != std::string::npos;
    })) << ReadAll(root + "/program.out");
    // The service was 2.7 s ahead of the clock, which was measured and not set.
    std::smatch found;
    const std::string logText = ReadAll(log);
    ASSERT_TRUE(
        std::regex_search(logText, found, std::regex("  ([-+][0-9]+\\.[0-9]+) Synchronization")))
        << logText;
    EXPECT_NEAR(std::stod(found[1]), 2.70, 0.021) << logText;

    ASSERT_EQ(WaitFor(program, 0ms), -1) << ReadAll(root + "/program.out");
    const auto from = std::chrono::steady_clock::now();
    kill(program, SIGTERM);
    const int status = WaitFor(program, 10s);
    const auto took = std::chrono::steady_clock::now() - from;
    if (status >= 0) program = -1;
    EXPECT_EQ(status, 0) << ReadAll(root + "/program.out");
    EXPECT_LT(took, 5s);

    // The box was one line, caption and text; nothing else was said but the missing helper and
    // the scheduling its threads got.
    std::vector<std::string> boxes;
    for (const std::string& line : Lines(ReadAll(root + "/program.out")))
        if (line.rfind("quorvane: cannot start the clock helper", 0) != 0 &&
            line.rfind("quorvane scheduling: ", 0) != 0)
            boxes.push_back(line);
    EXPECT_EQ(boxes, std::vector<std::string>{"Quorvane: Can't Create 'ZODAZUZI.LOG'."});
    EXPECT_EQ(access((root + "/elsewhere").c_str(), F_OK), -1);
    // The end's work: history saved, the log line written once, the settings kept.
    EXPECT_EQ(ReadAll(root + "/home/DEVO.HIS").size(), 36u);
    const std::string after = ReadAll(log);
    EXPECT_EQ(after.find("Synchronization"), after.rfind("Synchronization")) << after;
    const std::string ini = ReadAll(root + "/config/quorvane/NUV.INI");
    EXPECT_NE(ini.find("[Chrony]\nSetClock=0"), std::string::npos) << ini;
    EXPECT_NE(ini.find("Position=60,60,460,260,"), std::string::npos) << ini;
}

TEST_F(Headless, OneCopyPerMachineWithTheWindowProgram) {
    WriteSettings(root + "/no-such-port");
    AddChronySection("SetClock=0\n");
    struct Case {
        const char* first;  // started first, keeps running
        const char* second; // refused
    };
    for (const Case& c : std::vector<Case>{{"window", "headless"}, {"headless", "window"}}) {
        SCOPED_TRACE(c.first);
        auto start = [&](const char* which, const std::string& out) {
            std::vector<std::string> env = Environment();
            std::vector<std::string> argv = {QUORVANE_BINARY};
            if (std::string(which) == "headless")
                argv.push_back("--headless");
            else
                env[2] = "QT_QPA_PLATFORM=offscreen";
            return Spawn(argv, env, out);
        };
        program = start(c.first, root + "/first.out");
        ASSERT_GT(program, 0);
        std::this_thread::sleep_for(1500ms);
        ASSERT_EQ(WaitFor(program, 0ms), -1) << ReadAll(root + "/first.out");
        const pid_t second = start(c.second, root + "/second.out");
        const std::string said = root + "/second.out";
        // The service ends by itself; the window program shows its box first and waits for it
        // to be answered, and the session's end answers it.
        if (std::string(c.second) == "window") {
            EXPECT_EQ(WaitFor(second, 3000ms), -1) << ReadAll(said);
            kill(second, SIGTERM);
        }
        EXPECT_EQ(WaitFor(second, 10s), 2) << ReadAll(said);
        EXPECT_NE(ReadAll(said).find("quorvane: NUV has already started."), std::string::npos)
            << ReadAll(said);
        unlink(said.c_str());
        kill(program, SIGTERM);
        EXPECT_EQ(WaitFor(program, 10s), 0) << ReadAll(root + "/first.out");
        program = -1;
    }
}

} // namespace
