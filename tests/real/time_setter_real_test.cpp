// ZIZODI on the real platform layer: started with posix_spawn and its argument list (a program
// directory whose name a shell would split or run is no problem), a missing program's box,
// files a hostile neighbour may plant refused, the 5-second bound on the wait, and the window
// thread still answering another thread's request while it waits.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "clock/module_directory.h"
#include "engine/errors.h"
#include "platform/clock.h"
#include "platform/headless/headless_window.h"
#include "platform/posix/clock_source.h"
#include "platform/posix/window_thread_wait.h"
#include "platform/process.h"
#include "ui/time_setter.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

class TimeSetterRealTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // A name with a space, a semicolon and a quote: split or run by a shell it would fail.
        char pattern[] = "/tmp/quorvane zizodi;'x-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        directory = pattern;
        std::snprintf(ModuleDirectory, sizeof ModuleDirectory, "%s/", directory.c_str());
        setenv("QUORVANE_HOME", directory.c_str(), 1); // ZIZODI is looked for there first
        Errors.OwnerWindow = nullptr;
    }
    void TearDown() override {
        SetWindowThreadSleep(nullptr);
        unsetenv("QUORVANE_HOME");
        std::error_code ignored;
        std::filesystem::remove_all(directory, ignored);
    }

    std::string Program() const { return directory + "/ZIZODI"; }
    std::string Marker() const { return directory + "/calls"; }

    // ZIZODI as a shell script: appends its arguments to `calls`, after `body`.
    void Install(const std::string& body, mode_t mode = 0755) const {
        std::ofstream(Program()) << "#!/bin/sh\n"
                                 << body << "\necho \"$#:$1\" >> \"$(dirname \"$0\")/calls\"\n";
        chmod(Program().c_str(), mode);
    }

    std::string Calls() const {
        std::ifstream in(Marker());
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    static std::size_t BoxCount() { return static_cast<std::size_t>(HeadlessMessageBoxCount()); }

    std::string directory;
};

TEST_F(TimeSetterRealTest, StartsTheProgramWithSThenGAndWaitsForItsEnd) {
    Install("");
    EXPECT_NE(RunTimeSetter(0), 0);
    EXPECT_NE(RunTimeSetter(1), 0);
    // Each call has ended before RunTimeSetter returned: both lines are there.
    EXPECT_EQ(Calls(), "1:S\n1:G\n");
}

TEST_F(TimeSetterRealTest, TheProgramGetsTheVirtualClockAsThisProcessHasSetIt) {
    // ZIZODI reads the clock from QUORVANE_CLOCK: it must be the clock after our set, with
    // the options that are not about the time kept.
    Install("printf '%s' \"$QUORVANE_CLOCK\" > \"$(dirname \"$0\")/clock\"");
    const std::time_t machine = std::time(nullptr);
    TimeRecord ahead{};
    LocalTimeOf(machine + 7200, 0, &ahead);
    ASSERT_NE(SetLocalTime(&ahead), 0);
    EXPECT_NE(RunTimeSetter(1), 0);
    TimeRecord back{};
    LocalTimeOf(std::time(nullptr), 0, &back);
    SetLocalTime(&back);

    std::ifstream in(directory + "/clock");
    const std::string given(std::istreambuf_iterator<char>(in), {});
    ClockChoice choice;
    std::string error;
    ASSERT_TRUE(ParseClockChoice(given.c_str(), &choice, &error)) << given << ": " << error;
    EXPECT_FALSE(choice.system) << given;
    EXPECT_NEAR(static_cast<double>(choice.offsetMs), 7200000.0, 1500.0) << given;
}

TEST_F(TimeSetterRealTest, AMissingOrPlantedProgramIsNotStartedAndShowsTheBox) {
    const std::size_t boxesBefore = BoxCount();
    // Missing: the box is held open to read what it says.
    HeadlessHoldBoxes(true);
    std::int32_t missing = -1;
    std::thread caller([&] { missing = RunTimeSetter(0); });
    ASSERT_TRUE(HeadlessWaitForOpenBox());
    auto open = HeadlessMessageBoxes();
    ASSERT_EQ(open.size(), 1u);
    EXPECT_EQ(open[0].text,
              "Can't find ZIZODI.EXE.\nYou have to read DEVO.HLP to clear this problem.");
    EXPECT_EQ(open[0].caption, "Quorvane");
    HeadlessHoldBoxes(false);
    caller.join();
    EXPECT_EQ(missing, 0);

    std::ofstream(directory + "/real") << "#!/bin/sh\necho 1:S >> \"" << Marker() << "\"\n";
    chmod((directory + "/real").c_str(), 0755);
    std::filesystem::create_symlink(directory + "/real", Program());
    EXPECT_EQ(RunTimeSetter(0), 0); // a link
    std::filesystem::remove(Program());

    ASSERT_EQ(mkfifo(Program().c_str(), 0755), 0);
    EXPECT_EQ(RunTimeSetter(0), 0); // a FIFO: refused without blocking
    std::filesystem::remove(Program());

    Install("", 0757);
    EXPECT_EQ(RunTimeSetter(0), 0); // anyone may write it
    Install("", 04755);
    EXPECT_EQ(RunTimeSetter(0), 0); // set-user-id
    Install("", 0644);
    EXPECT_EQ(RunTimeSetter(0), 0); // not executable
    std::filesystem::remove(Program());
    std::filesystem::create_directory(Program());
    EXPECT_EQ(RunTimeSetter(0), 0); // a directory

    EXPECT_EQ(Calls(), "");
    EXPECT_EQ(BoxCount() - boxesBefore, 7u);
}

TEST_F(TimeSetterRealTest, AProgramThatRunsOnIsWaitedForFiveSecondsOnly) {
    Install("sleep 10");
    const auto start = Clock::now();
    EXPECT_NE(RunTimeSetter(0), 0);
    const auto waited = Clock::now() - start;
    EXPECT_GE(waited, 4990ms);
    EXPECT_LT(waited, 6500ms);
    EXPECT_EQ(Calls(), ""); // still running on its own
}

// ---- the window thread keeps serving while it waits -------------------------------------------

// A stand-in for the window layer: requests of other threads queued for the window thread,
// served by its sleeps.
struct RequestQueue {
    std::mutex lock;
    std::condition_variable changed;
    int asked = 0;
    int answered = 0;
    std::thread::id windowThread;
};
RequestQueue Requests;

bool ServeWhileSleeping(DWORD ms) {
    if (std::this_thread::get_id() != Requests.windowThread) return false;
    const auto until = Clock::now() + std::chrono::milliseconds(ms);
    std::unique_lock<std::mutex> hold(Requests.lock);
    for (;;) {
        if (Requests.answered < Requests.asked) {
            Requests.answered = Requests.asked;
            Requests.changed.notify_all();
        }
        if (Clock::now() >= until) return true;
        Requests.changed.wait_until(hold, until);
    }
}

TEST_F(TimeSetterRealTest, TheWaitKeepsAnsweringRequestsOfOtherThreads) {
    Install("sleep 2");
    Requests.windowThread = std::this_thread::get_id();
    SetWindowThreadSleep(&ServeWhileSleeping);

    std::atomic<bool> waitOver{false};
    std::atomic<bool> answeredDuringWait{false};
    std::thread reader([&] {
        std::this_thread::sleep_for(300ms);
        std::unique_lock<std::mutex> hold(Requests.lock);
        ++Requests.asked;
        Requests.changed.notify_all();
        const bool answered = Requests.changed.wait_for(
            hold, 1500ms, [] { return Requests.answered == Requests.asked; });
        answeredDuringWait = answered && !waitOver;
    });
    const auto start = Clock::now();
    EXPECT_NE(RunTimeSetter(0), 0);
    waitOver = true;
    reader.join();
    EXPECT_GE(Clock::now() - start, 1900ms); // it did wait for the program
    EXPECT_TRUE(answeredDuringWait);
    EXPECT_EQ(Calls(), "1:S\n");
}

} // namespace
