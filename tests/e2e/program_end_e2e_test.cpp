// The end of the real quorvane binary (offscreen unless said, virtual clock): SIGTERM ends it
// within seconds even when its last save fails or a box holds a run, and no run goes on after
// it; a display that goes away (the X server ends first) still leaves the settings and the
// history saved. The machine's clock is never touched.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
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
using Clock = std::chrono::steady_clock;

using childprocess::ReadAll;
using childprocess::Spawn;
using childprocess::WaitFor;

constexpr uid_t kNobody = 65534;

class ProgramEnd : public ProgramRunTest {
  protected:
    void SetUp() override {
        ProgramRunTest::SetUp();
        ASSERT_EQ(chmod(root.c_str(), 0755), 0);
    }

    // The program's environment: its directories, the clock trace, offscreen unless `extra`
    // says otherwise (the first of two entries of one name wins).
    std::vector<std::string> Environment(std::vector<std::string> extra = {}) {
        for (const char* entry :
             {"QT_QPA_PLATFORM=offscreen", "QUORVANE_CLOCK=virtual:offset=-7s", kNoSessionBus})
            extra.push_back(entry);
        for (const std::string& entry :
             {"XDG_CONFIG_HOME=" + root + "/config", "QUORVANE_HOME=" + root + "/home",
              "XDG_RUNTIME_DIR=" + root + "/runtime", "QUORVANE_CLOCK_TRACE=" + root + "/sets"})
            extra.push_back(entry);
        return extra;
    }

    // Waits up to `limit` for `pid` to end: its status, or -1; `took` gets the time waited.
    static int EndsWithin(pid_t pid, std::chrono::milliseconds limit,
                          std::chrono::milliseconds* took) {
        const auto from = Clock::now();
        const int status = WaitFor(pid, limit);
        *took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - from);
        return status;
    }

    // SIGTERM to the program, which must end with status 0 within 5 s (waited for up to
    // `limit`).
    void ExpectSigtermEndsItWithinFiveSeconds(std::chrono::milliseconds limit) {
        kill(program, SIGTERM);
        std::chrono::milliseconds took{};
        const int status = EndsWithin(program, limit, &took);
        EXPECT_EQ(status, 0) << ReadAll(root + "/program.out");
        if (status >= 0) program = -1;
        EXPECT_LT(took, 5s);
    }

    // The program's own lines on stderr.
    std::vector<std::string> ProgramLines() const {
        std::vector<std::string> lines;
        std::istringstream in(ReadAll(root + "/program.out"));
        for (std::string line; std::getline(in, line);)
            if (line.rfind("quorvane: ", 0) == 0) lines.push_back(line);
        return lines;
    }
};

TEST_F(ProgramEnd, SigtermWithAReadOnlyDataDirectoryEndsWithinFiveSecondsAndSaysWhatWasLost) {
    // Run as nobody, whose data directory belongs to root: nothing can be written there. The
    // settings and the runtime directory are nobody's.
    WriteSettings(root + "/no-such-port");
    for (const char* dir : {"/config", "/config/quorvane", "/config/quorvane/NUV.INI", "/runtime"})
        ASSERT_EQ(chown((root + dir).c_str(), kNobody, kNobody), 0);
    ASSERT_EQ(chmod((root + "/home").c_str(), 0755), 0);
    program =
        Spawn({"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", QUORVANE_BINARY},
              Environment(), root + "/program.out");
    ASSERT_GT(program, 0);
    std::this_thread::sleep_for(1500ms);
    ASSERT_EQ(WaitFor(program, 0ms), -1) << ReadAll(root + "/program.out");

    ExpectSigtermEndsItWithinFiveSeconds(10s);
    EXPECT_EQ(ProgramLines(), std::vector<std::string>{"quorvane: Can't Create a file: " + root +
                                                       "/home/DEVO.HIS was not written."});
    // What could be saved is.
    EXPECT_NE(ReadAll(root + "/config/quorvane/NUV.INI").find("Machine=PC98"), std::string::npos);
    EXPECT_EQ(access((root + "/home/DEVO.HIS").c_str(), F_OK), -1);
}

TEST_F(ProgramEnd, SigtermWhileABoxHoldsARunEndsItBeforeItDialsOrSetsTheClock) {
    const std::string pty = StartSimulator();
    ASSERT_FALSE(pty.empty()) << ReadAll(root + "/sim.out");
    WriteSettings(pty);
    // The host log cannot be made: opening the port for the start's run shows a box that
    // nobody answers.
    ASSERT_EQ(symlink((root + "/elsewhere").c_str(), (root + "/home/ZODAZUZI.LOG").c_str()), 0);
    program = Spawn({QUORVANE_BINARY}, Environment(), root + "/program.out");
    ASSERT_GT(program, 0);

    const std::string record = root + "/sim.jsonl";
    const auto opened = [&] { return ReadAll(record).find("\"up\":true") != std::string::npos; };
    for (int i = 0; i < 600 && !opened(); ++i)
        std::this_thread::sleep_for(50ms);
    ASSERT_TRUE(opened()) << "the run never opened the port";
    std::this_thread::sleep_for(1500ms); // the box is up, the run waits on it
    const std::string before = ReadAll(record);
    ASSERT_EQ(before.find("\"event\":\"command\""), std::string::npos) << before;

    ExpectSigtermEndsItWithinFiveSeconds(15s);
    std::this_thread::sleep_for(1000ms);

    const std::string after = ReadAll(record);
    EXPECT_EQ(after.find("\"event\":\"command\""), std::string::npos) << after; // no ATZ, no ATD
    EXPECT_EQ(ReadAll(root + "/sets"), "");                                     // never set
    EXPECT_EQ(ReadAll(root + "/home/DEVO.LOG").find("Synchronization"), std::string::npos);
    EXPECT_EQ(access((root + "/elsewhere").c_str(), F_OK), -1);
    EXPECT_EQ(ReadAll(root + "/home/DEVO.HIS").size(), 36u);
}

TEST_F(ProgramEnd, SigtermDuringACallWhoseSaveFailsStopsTheCallBeforeItSetsTheClock) {
    const std::string pty = StartSimulator();
    ASSERT_FALSE(pty.empty()) << ReadAll(root + "/sim.out");
    WriteSettings(pty);
    // The history cannot be written: a FIFO stands in its place.
    ASSERT_EQ(mkfifo((root + "/home/DEVO.HIS").c_str(), 0600), 0);
    program = Spawn({QUORVANE_BINARY}, Environment(), root + "/program.out");
    ASSERT_GT(program, 0);

    const std::string record = root + "/sim.jsonl";
    const auto connected = [&] {
        return ReadAll(record).find("\"what\":\"connect\"") != std::string::npos;
    };
    for (int i = 0; i < 1200 && !connected(); ++i)
        std::this_thread::sleep_for(50ms);
    ASSERT_TRUE(connected()) << "no call";
    // The service's lines are coming: the call would set the clock within seconds.
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    const long long signalledNs = now.tv_sec * 1000000000LL + now.tv_nsec;
    ExpectSigtermEndsItWithinFiveSeconds(10s);
    EXPECT_EQ(ProgramLines(), std::vector<std::string>{"quorvane: Can't Create a file: " + root +
                                                       "/home/DEVO.HIS was not written."});
    // A set the reader made before the end stopped it is the end's to record (here it cannot);
    // none may come later than the moment the end closes the port.
    std::istringstream sets(ReadAll(root + "/sets"));
    for (long long at = 0, value = 0; sets >> at >> value;)
        EXPECT_LT(at, signalledNs + 300000000LL)
            << "set " << (at - signalledNs) / 1000000 << " ms after SIGTERM";
}

TEST_F(ProgramEnd, TheDisplayGoingAwayStillSavesTheSettingsAndTheHistory) {
    const std::string display = StartDisplay("800x600x24");
    ASSERT_FALSE(display.empty())
        << "this test needs Xvfb: bash scripts/install-deps.sh installs it; "
        << ReadAll(root + "/xvfb.out");

    WriteSettings(root + "/no-such-port");
    program = Spawn({QUORVANE_BINARY}, Environment({"QT_QPA_PLATFORM=xcb", "DISPLAY=" + display}),
                    root + "/program.out");
    ASSERT_GT(program, 0);
    std::this_thread::sleep_for(2000ms);
    ASSERT_EQ(WaitFor(program, 0ms), -1) << ReadAll(root + "/program.out");

    kill(xvfb, SIGTERM);
    waitpid(xvfb, nullptr, 0);
    xvfb = -1;
    std::chrono::milliseconds took{};
    const int status = EndsWithin(program, 15s, &took);
    EXPECT_GE(status, 0) << "still running without a display";
    if (status >= 0) program = -1;
    EXPECT_LT(took, 5s);
    EXPECT_NE(ReadAll(root + "/config/quorvane/NUV.INI").find("Machine=PC98"), std::string::npos)
        << ReadAll(root + "/program.out");
    EXPECT_EQ(ReadAll(root + "/home/DEVO.HIS").size(), 36u);
}

} // namespace
