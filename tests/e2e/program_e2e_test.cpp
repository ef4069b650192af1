// The real quorvane binary end to end: offscreen, on the virtual clock 7 s behind quorvane-sim
// on a pty. Its first automatic synchronization moves the virtual clock by the 7 s, writes one
// DEVO.LOG line and the host log; SIGTERM ends it, saving NUV.INI and DEVO.HIS; SIGUSR1 writes
// the window to a PNG. The machine's clock is never touched.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <regex>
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

class ProgramEndToEnd : public ProgramRunTest {
  protected:
    // Starts the simulator and writes NUV.INI for it with `machine`; the pty, "" on failure.
    std::string StartSimulator(const char* machine) {
        const std::string pty = ProgramRunTest::StartSimulator();
        WriteSettings(pty, machine);
        return pty;
    }
    // Waits until DEVO.LOG has its first line (at most 150 s) and returns it.
    std::string FirstLogLine() {
        const std::string log = root + "/home/DEVO.LOG";
        for (int i = 0; i < 1500 && ReadAll(log).empty(); ++i)
            std::this_thread::sleep_for(100ms);
        return ReadAll(log);
    }
};

TEST_F(ProgramEndToEnd, FirstAutomaticSynchronizationSetsTheVirtualClockAndEverythingIsSavedOnce) {
    ASSERT_FALSE(StartSimulator("PC").empty());
    program =
        Spawn({QUORVANE_BINARY},
              {"QUORVANE_CLOCK=virtual:offset=-7s", "QT_QPA_PLATFORM=offscreen", kNoSessionBus,
               "XDG_CONFIG_HOME=" + root + "/config", "QUORVANE_HOME=" + root + "/home",
               "XDG_RUNTIME_DIR=" + root + "/runtime", "QUORVANE_SCREENSHOT=" + root + "/shot.png"},
              root + "/program.out");
    ASSERT_GT(program, 0);

    const std::string log = root + "/home/DEVO.LOG";
    const std::string line = FirstLogLine();
    ASSERT_FALSE(line.empty()) << "no synchronization within 150 s";

    // One line: date, time, the correction in seconds, "Synchronization".
    std::smatch parts;
    ASSERT_TRUE(std::regex_match(
        line, parts,
        std::regex("\\d\\d/\\d\\d/\\d\\d \\d\\d:\\d\\d:\\d\\d +([+-]\\d+\\.\\d\\d) "
                   "Synchronization\r?\n")))
        << line;
    EXPECT_NEAR(std::stod(parts[1]), 7.0, 0.10) << line;

    std::this_thread::sleep_for(1500ms);
    kill(program, SIGUSR1);
    std::this_thread::sleep_for(1000ms);
    struct stat shot {};
    EXPECT_EQ(stat((root + "/shot.png").c_str(), &shot), 0);
    EXPECT_GT(shot.st_size, 1000);

    kill(program, SIGTERM);
    EXPECT_EQ(WaitFor(program, 15s), 0);
    program = -1;

    EXPECT_EQ(ReadAll(log), line); // the end wrote no second line
    EXPECT_EQ(ReadAll(root + "/home/DEVO.HIS").size(), 36u);
    EXPECT_NE(ReadAll(root + "/home/ZODAZUZI.LOG").find("UTC(NIST)"), std::string::npos);
    const std::string ini = ReadAll(root + "/config/quorvane/NUV.INI");
    for (const char* key :
         {"Country=0\n", "Wait=10\n", "Machine=PC98\n", "OS=NT\n", "NoTitle=0\n", "COM1="})
        EXPECT_NE(ini.find(key), std::string::npos) << key << " in\n" << ini;
}

TEST_F(ProgramEndToEnd, AnIbmAtUnderNtRunsZizodiBeforeTheFirstRunAndAfterTheFirstSet) {
    // The ordinary PC: ZIZODI S before the first run, ZIZODI G once that run has set the
    // clock, so the virtual clock's battery clock then holds the clock the set gave (7 s later
    // than the virtual clock started at), not the one before it.
    ASSERT_FALSE(StartSimulator("IBM").empty());
    const std::string rtc = root + "/rtc";
    program = Spawn({QUORVANE_BINARY},
                    {"QUORVANE_CLOCK=virtual:offset=-7s,rtc=" + rtc, "QT_QPA_PLATFORM=offscreen",
                     kNoSessionBus, "XDG_CONFIG_HOME=" + root + "/config",
                     "QUORVANE_HOME=" + root + "/home", "XDG_RUNTIME_DIR=" + root + "/runtime"},
                    root + "/program.out");
    ASSERT_GT(program, 0);
    const std::string line = FirstLogLine();
    ASSERT_FALSE(line.empty()) << "no synchronization within 150 s\n"
                               << ReadAll(root + "/program.out");
    EXPECT_NE(line.find("Synchronization"), std::string::npos) << line;
    ASSERT_TRUE(childprocess::WaitUntil(10s, [&] { return !ReadAll(rtc).empty(); }))
        << ReadAll(root + "/program.out");
    // The battery clock's distance from the machine's clock: the simulator's clock is the
    // machine's, so after the set it is about 0 (before the set it would be -7 s).
    const double distance = std::stod(ReadAll(rtc)) / 1e9;
    EXPECT_NEAR(distance, 0.0, 0.2) << ReadAll(rtc);

    kill(program, SIGTERM);
    EXPECT_EQ(WaitFor(program, 15s), 0);
    program = -1;
    const std::string out = ReadAll(root + "/program.out");
    const std::size_t s = out.find("ZIZODI S: the clock in use is virtual");
    const std::size_t g = out.find("ZIZODI G: the virtual clock's battery clock (" + rtc + ")");
    EXPECT_NE(s, std::string::npos) << out;
    EXPECT_NE(g, std::string::npos) << out;
    EXPECT_LT(s, g) << out;
    EXPECT_EQ(out.find("Can't find ZIZODI"), std::string::npos) << out;
    const std::string ini = ReadAll(root + "/config/quorvane/NUV.INI");
    EXPECT_NE(ini.find("Machine=IBM\n"), std::string::npos) << ini;
}

} // namespace
