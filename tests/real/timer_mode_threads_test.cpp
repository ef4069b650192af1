// Two threads switching the engine's timer mode at once on the real platform layer, as the
// window thread (commands, ticks) and the reader thread (the modem dialogue) do, with the
// multimedia timer carrying modes 4 and 5: afterwards exactly the timer of the final mode is
// in force, and no multimedia timer runs that the engine does not know of.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "clock/history.h"
#include "clock/module_directory.h"
#include "clock/settings.h"
#include "engine/engine_state.h"
#include "engine/errors.h"
#include "platform/headless/headless_window.h"
#include "platform/window.h"
#include "test_support.h"

namespace {

// Window messages are not needed here: the timers' ticks do nothing.
void QuietProc(HWND, UINT, WPARAM, LPARAM) {}

void NoOp(UINT, UINT, DWORD_PTR, DWORD_PTR, DWORD_PTR) {}

// The id the multimedia layer hands out next, less one: every timer armed later has a
// greater id (ids are handed out in order).
UINT LatestTimerId() {
    UINT id = timeSetEvent(1000, 1, &NoOp, 0, TIME_ONESHOT);
    EXPECT_NE(id, 0u);
    timeKillEvent(id);
    return id;
}

// Stops every multimedia timer armed after `after` and returns the ids that were running.
std::vector<UINT> StopLiveTimersAfter(UINT after) {
    const UINT until = LatestTimerId();
    std::vector<UINT> live;
    for (UINT id = after + 1; id < until; ++id)
        if (timeKillEvent(id) == TIMERR_NOERROR) live.push_back(id);
    return live;
}

class TimerModeThreadsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        char pattern[] = "/tmp/quorvane-mode-threads-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        scratch = pattern;
        setenv("QUORVANE_HOME", scratch.c_str(), 1);
        ASSERT_EQ(FillModuleDirectory(), 1);
        ResetEngineState();
        ClearAllErrors();
        ClearTendency();
        settings = Settings{};
        settings.showError = 0;
        settings.showDialog = 0;
        settings.createLog = 0;
        settings.displayPeriod = 100;
        Engine.RetryWait = 30; // an automatic run: pending errors are not shown
        Engine.MMInUse = 1;
        RunTickHandler = nullptr;
        ConnectedTickHandler = nullptr;
        CorrectionTickHandler = nullptr;
        CoolDownTickHandler = nullptr;
        window = HeadlessWindowStart(&QuietProc);
    }
    void TearDown() override {
        HeadlessWindowStop();
        if (Engine.MMTimerId != 0) timeKillEvent(Engine.MMTimerId.exchange(0));
        unsetenv("QUORVANE_HOME");
        std::error_code ignored;
        std::filesystem::remove_all(scratch, ignored);
    }

    // Idle on the window timer, no multimedia timer.
    void StartIdle() {
        Engine.MMTimerId = 0;
        Engine.TimerMode = settings.displayPeriod;
        ASSERT_NE(SetTimer(window, kWindowTimerId, 100), 0u);
        Engine.TimerWindow = window;
        Engine.TimerId = kWindowTimerId;
    }

    std::string scratch;
    HWND window = nullptr;
};

// One thread is the window thread (its switches run on the headless loop, as commands and
// ticks do), the other a plain thread, as the reader is. Every other round a run has a result
// to handle, so the switch that takes it lets the lock go for the run-finished step (which
// writes the history) and the other switch slips in between.
TEST_F(TimerModeThreadsTest, TwoThreadsSwitchingAtOnceLeaveExactlyTheFinalModesTimer) {
    const std::int32_t kModes[] = {kModeCorrection, kModeConnected, kModeRun, 100};
    constexpr int kRounds = 200;
    std::uint32_t seed = 12345;
    auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) & 3u;
    };
    for (int round = 0; round < kRounds; ++round) {
        StartIdle();
        const UINT before = LatestTimerId();
        Engine.RunDone = round % 2 == 0 ? kRunClockSet : kRunNoResult;
        std::vector<std::int32_t> windowSwitches;
        std::vector<std::int32_t> readerSwitches;
        for (int i = 0; i < 3; ++i) {
            windowSwitches.push_back(kModes[next()]);
            readerSwitches.push_back(kModes[next()]);
        }

        std::atomic<int> ready{0};
        std::atomic<bool> go{false};
        auto switcher = [&](const std::vector<std::int32_t>& kinds) {
            ++ready;
            while (!go.load()) {
            }
            for (std::int32_t kind : kinds)
                SetTimerMode(window, kind);
        };
        std::thread windowThread(
            [&] { ASSERT_TRUE(HeadlessWindowRun([&] { switcher(windowSwitches); })); });
        std::thread readerThread([&] { switcher(readerSwitches); });
        while (ready.load() < 2) {
        }
        go = true;
        windowThread.join();
        readerThread.join();

        const std::int32_t mode = Engine.TimerMode;
        const UINT engineTimer = Engine.MMTimerId;
        const std::vector<UINT> live = StopLiveTimersAfter(before);
        BOOL windowTimerRan = 0;
        ASSERT_TRUE(HeadlessWindowRun([&] { windowTimerRan = KillTimer(window, kWindowTimerId); }));
        SCOPED_TRACE(testing::Message() << "round " << round << ", final mode " << mode);
        if (mode < kModeRun) {
            ASSERT_EQ(live, std::vector<UINT>{engineTimer});
            ASSERT_EQ(windowTimerRan, 0);
        } else {
            ASSERT_TRUE(live.empty());
            ASSERT_EQ(engineTimer, 0u);
            ASSERT_EQ(windowTimerRan, 1);
        }
        ASSERT_FALSE(IsAnyErrorPending()); // every timer could be made
    }
}

} // namespace
