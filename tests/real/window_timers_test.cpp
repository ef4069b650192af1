// The real window side with real threads: the headless window thread's timer and posted
// messages, the multimedia timer's threads, and the engine switching between them when a
// timer procedure posts command 267 from its own thread.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "clock/settings.h"
#include "engine/engine_state.h"
#include "engine/errors.h"
#include "platform/clock.h"
#include "platform/headless/headless_window.h"
#include "platform/message_box.h"
#include "platform/window.h"

namespace {

using namespace std::chrono_literals;

std::atomic<int> WindowTicks{0};
std::atomic<int> Commands{0};
std::atomic<LPARAM> LastCommandValue{0};
std::atomic<bool> TickOnLoopThread{true};

void CountingProc(HWND, UINT message, WPARAM wParam, LPARAM lParam) {
    if (!HeadlessOnWindowThread()) TickOnLoopThread = false;
    if (message == WM_TIMER && wParam == 1) ++WindowTicks;
    if (message == WM_COMMAND && wParam == CMD_SET_TIMER_MODE) {
        ++Commands;
        LastCommandValue = lParam;
    }
}

// Waits until `done` holds, at most `limit`.
template <typename Condition>
bool WaitFor(Condition done, std::chrono::milliseconds limit = 5000ms) {
    auto until = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(2ms);
    }
    return true;
}

class HeadlessTest : public ::testing::Test {
  protected:
    void SetUp() override {
        WindowTicks = 0;
        Commands = 0;
        LastCommandValue = 0;
        TickOnLoopThread = true;
    }
    void TearDown() override { HeadlessWindowStop(); }
};

TEST_F(HeadlessTest, TheWindowTimerTicksOnTheLoopThreadUntilKilled) {
    HWND window = HeadlessWindowStart(&CountingProc);
    ASSERT_NE(window, nullptr);
    UINT result = 0;
    ASSERT_TRUE(HeadlessWindowRun([&] { result = SetTimer(window, 1, 10); }));
    EXPECT_EQ(result, 1u);

    ASSERT_TRUE(WaitFor([] { return WindowTicks >= 10; }));
    EXPECT_TRUE(TickOnLoopThread);

    ASSERT_TRUE(HeadlessWindowRun([&] { EXPECT_EQ(KillTimer(window, 1), 1); }));
    int afterKill = WindowTicks;
    std::this_thread::sleep_for(60ms);
    EXPECT_EQ(WindowTicks, afterKill);
}

TEST_F(HeadlessTest, AnotherThreadHandsTimerChangesToTheLoop) {
    HWND window = HeadlessWindowStart(&CountingProc);
    UINT started = 0;
    std::thread other([&] { started = SetTimer(window, 1, 5); });
    other.join();
    EXPECT_EQ(started, 1u);
    ASSERT_TRUE(WaitFor([] { return WindowTicks >= 5; }));

    std::thread killer([&] { EXPECT_EQ(KillTimer(window, 1), 1); });
    killer.join();
    HeadlessWindowRun([] {}); // the kill has been handled once this has run
    int afterKill = WindowTicks;
    std::this_thread::sleep_for(40ms);
    EXPECT_EQ(WindowTicks, afterKill);
}

TEST_F(HeadlessTest, PostedCommandsArriveInOrderOnTheLoopThread) {
    HWND window = HeadlessWindowStart(&CountingProc);
    std::thread poster([&] {
        for (LPARAM value = 1; value <= 50; ++value)
            EXPECT_EQ(PostMessage(window, WM_COMMAND, CMD_SET_TIMER_MODE, value), 1);
    });
    poster.join();
    ASSERT_TRUE(WaitFor([] { return Commands == 50; }));
    EXPECT_EQ(LastCommandValue, 50);
    EXPECT_TRUE(TickOnLoopThread);

    PostMessage(window, WM_CLOSE, 0, 0);
    ASSERT_TRUE(WaitFor([] { return HeadlessCloseRequests() == 1; }));
}

TEST_F(HeadlessTest, NothingIsQueuedWithoutALoop) {
    HWND window = HeadlessWindowStart(&CountingProc);
    HeadlessWindowStop();
    EXPECT_EQ(PostMessage(window, WM_CLOSE, 0, 0), 0);
    EXPECT_EQ(SetTimer(window, 1, 10), 0u);
    EXPECT_FALSE(HeadlessWindowRun([] {}));
}

// ---- the multimedia timer -------------------------------------------------------------------

std::atomic<int> MMTicks{0};
std::atomic<bool> InProcedure{false};
std::atomic<UINT> SelfKillId{0};

void CountingTimerProc(UINT, UINT, DWORD_PTR user, DWORD_PTR, DWORD_PTR) {
    InProcedure = true;
    ++MMTicks;
    reinterpret_cast<std::atomic<int>*>(user)->fetch_add(1);
    std::this_thread::sleep_for(1ms);
    InProcedure = false;
}

void SelfKillingProc(UINT id, UINT, DWORD_PTR, DWORD_PTR, DWORD_PTR) {
    ++MMTicks;
    if (MMTicks == 3) {
        EXPECT_EQ(timeKillEvent(id), TIMERR_NOERROR);
    }
    SelfKillId = id;
}

TEST(HeadlessMessageBoxes, AnAnsweredBoxIsNotKept) {
    // A tool running unattended for months shows boxes without end, from several threads: an
    // answered box leaves nothing behind.
    long before = HeadlessMessageBoxCount();
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([] {
            for (int i = 0; i < 250; ++i)
                EXPECT_EQ(MessageBoxA(nullptr, "Can't Open a COM port.", "Quorvane", MB_OK), IDOK);
        });
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(HeadlessMessageBoxCount() - before, 1000);
    EXPECT_TRUE(HeadlessMessageBoxes().empty());
    // Of the answered ones only the record of the last few stays.
    EXPECT_EQ(HeadlessRecentBoxes().size(), 64u);
    EXPECT_EQ(HeadlessRecentBoxes().back().text, "Can't Open a COM port.");

    // A box is there while it is open, and goes when it is answered.
    HeadlessHoldBoxes(true);
    std::atomic<int> answer{0};
    std::thread shower(
        [&] { answer = MessageBoxA(nullptr, "Go on under high CPU load?", "Quorvane", MB_YESNO); });
    ASSERT_TRUE(HeadlessWaitForOpenBox());
    std::this_thread::sleep_for(50ms);
    auto open = HeadlessMessageBoxes();
    ASSERT_EQ(open.size(), 1u);
    EXPECT_EQ(open[0].text, "Go on under high CPU load?");
    EXPECT_EQ(answer.load(), 0); // still open
    HeadlessCloseBox();
    shower.join();
    EXPECT_EQ(answer.load(), IDYES);
    EXPECT_TRUE(HeadlessMessageBoxes().empty());
    HeadlessHoldBoxes(false);
}

TEST(MultimediaTimer, ReportsAOneMillisecondDevice) {
    TIMECAPS caps{};
    ASSERT_EQ(timeGetDevCaps(&caps, sizeof caps), TIMERR_NOERROR);
    EXPECT_EQ(caps.wPeriodMin, 1u);
    EXPECT_GE(caps.wPeriodMax, 1000u);
    EXPECT_EQ(timeBeginPeriod(1), TIMERR_NOERROR);
    EXPECT_EQ(timeEndPeriod(1), TIMERR_NOERROR);
    EXPECT_NE(timeGetDevCaps(&caps, 4), TIMERR_NOERROR);
}

TEST(MultimediaTimer, APeriodicTimerTicksAtItsRateAndStopsForGoodWhenKilled) {
    MMTicks = 0;
    std::atomic<int> mine{0};
    auto start = std::chrono::steady_clock::now();
    UINT id =
        timeSetEvent(5, 1, &CountingTimerProc, reinterpret_cast<DWORD_PTR>(&mine), TIME_PERIODIC);
    ASSERT_NE(id, 0u);
    ASSERT_TRUE(WaitFor([&] { return mine >= 40; }));
    auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_GE(elapsed, 195ms); // 40 ticks of 5 ms cannot come sooner

    EXPECT_EQ(timeKillEvent(id), TIMERR_NOERROR);
    EXPECT_FALSE(InProcedure); // the procedure has returned for good
    int afterKill = mine;
    std::this_thread::sleep_for(30ms);
    EXPECT_EQ(mine, afterKill);
    EXPECT_EQ(timeKillEvent(id), TIMERR_NOCANDO);
}

TEST(MultimediaTimer, OneShotTimersFireOnceAndTimersMayKillThemselves) {
    MMTicks = 0;
    std::atomic<int> once{0};
    UINT oneShot =
        timeSetEvent(10, 1, &CountingTimerProc, reinterpret_cast<DWORD_PTR>(&once), TIME_ONESHOT);
    ASSERT_NE(oneShot, 0u);
    ASSERT_TRUE(WaitFor([&] { return once == 1; }));
    std::this_thread::sleep_for(40ms);
    EXPECT_EQ(once, 1);

    MMTicks = 0;
    UINT self = timeSetEvent(2, 1, &SelfKillingProc, 0, TIME_PERIODIC);
    ASSERT_NE(self, 0u);
    ASSERT_TRUE(WaitFor([] { return MMTicks >= 3; }));
    std::this_thread::sleep_for(30ms);
    EXPECT_EQ(MMTicks, 3);
    EXPECT_EQ(timeKillEvent(self), TIMERR_NOCANDO); // already gone
}

// A timer procedure that holds its thread once, on tick `stallAt`, for `stallMs`: the beat of a
// machine that delayed the timer thread.
struct StalledBeat {
    int stallAt = 3;
    int stallMs = 0;
    std::atomic<int> ticks{0};
    std::chrono::steady_clock::time_point at[64];   // when ticks 1 to 63 began
    std::chrono::steady_clock::time_point stallEnd; // when the held tick returned
};

void StallingTimerProc(UINT, UINT, DWORD_PTR user, DWORD_PTR, DWORD_PTR) {
    auto* beat = reinterpret_cast<StalledBeat*>(user);
    const int n = beat->ticks.load() + 1;
    if (n < 64) beat->at[n] = std::chrono::steady_clock::now();
    if (n == beat->stallAt) {
        std::this_thread::sleep_for(std::chrono::milliseconds(beat->stallMs));
        beat->stallEnd = std::chrono::steady_clock::now();
    }
    beat->ticks.store(n);
}

// The correction counts ticks to find an instant within the second, so the n-th tick must come
// n periods after the first even when the thread was held back in between: the ticks a short
// delay held back follow at once. A stall of more than a second (a suspended machine) is not
// made up with a burst: the beat starts afresh.
TEST(MultimediaTimer, TicksAHeldThreadMissedFollowAtOnceUnlessItStalledForOverASecond) {
    {
        StalledBeat beat;
        beat.stallMs = 30;
        UINT id = timeSetEvent(5, 1, &StallingTimerProc, reinterpret_cast<DWORD_PTR>(&beat),
                               TIME_PERIODIC);
        ASSERT_NE(id, 0u);
        ASSERT_TRUE(WaitFor([&] { return beat.ticks >= 41; }));
        EXPECT_EQ(timeKillEvent(id), TIMERR_NOERROR);
        // Tick 41 is due 200 ms after tick 1; a beat that started afresh after the stall would
        // bring it about 30 ms later.
        const auto span = beat.at[41] - beat.at[1];
        EXPECT_GE(span, 195ms);
        EXPECT_LT(span, 218ms) << std::chrono::duration<double, std::milli>(span).count();
    }
    {
        StalledBeat beat;
        beat.stallMs = 1200;
        UINT id = timeSetEvent(5, 1, &StallingTimerProc, reinterpret_cast<DWORD_PTR>(&beat),
                               TIME_PERIODIC);
        ASSERT_NE(id, 0u);
        ASSERT_TRUE(WaitFor([&] { return beat.ticks >= 13; }));
        EXPECT_EQ(timeKillEvent(id), TIMERR_NOERROR);
        // Ten ticks after the stall take their 45 ms at least: no burst of 240 held-back ones.
        EXPECT_GE(beat.at[13] - beat.stallEnd, 40ms);
    }
}

TEST(MultimediaTimer, RefusesWhatItCannotDo) {
    EXPECT_EQ(timeSetEvent(0, 1, &CountingTimerProc, 0, TIME_PERIODIC), 0u);
    EXPECT_EQ(timeSetEvent(5, 1, nullptr, 0, TIME_PERIODIC), 0u);
    EXPECT_EQ(timeKillEvent(0), TIMERR_NOCANDO);
}

TEST(RealSleep, SleepsAtLeastAsLongAsAsked) {
    DWORD before = GetTickCount();
    auto start = std::chrono::steady_clock::now();
    Sleep(30);
    EXPECT_GE(std::chrono::steady_clock::now() - start, 30ms);
    EXPECT_GE(GetTickCount() - before, 29u);
}

// ---- the engine across the threads ----------------------------------------------------------

std::atomic<int> RunTicks{0};
std::atomic<int> CorrectionTicks{0};
std::atomic<int> CoolDownTicks{0};

void CountRunTick(HWND) {
    ++RunTicks;
}

// The correction tick: after a few ticks the clock counts as set, and the correction's own
// timer goes on as the cool-down.
void CountCorrectionTick(HWND) {
    if (++CorrectionTicks == 5) {
        Engine.TickCount = 0;
        Engine.TimerMode = kModeCoolDown;
    }
}

// The cool-down asks the window thread, by a posted command, to go back to idle.
void CountCoolDownTick(HWND window) {
    if (++CoolDownTicks == 3)
        PostMessage(window, WM_COMMAND, CMD_SET_TIMER_MODE, settings.displayPeriod);
}

class EngineThreadsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ResetEngineState();
        ClearAllErrors();
        settings.showError = 0;
        settings.showDialog = 0;
        settings.displayPeriod = 100;
        RunTicks = 0;
        CorrectionTicks = 0;
        CoolDownTicks = 0;
        RunTickHandler = &CountRunTick;
        CorrectionTickHandler = &CountCorrectionTick;
        CoolDownTickHandler = &CountCoolDownTick;
        // No automatic run falls due while the test runs.
        TimeRecord now{};
        GetLocalTime(&now);
        Engine.ScheduledHour = (now.wHour + 12) % 24;
        Engine.ScheduledMinute = now.wMinute;
        Engine.RetryWait = 30;
    }
    void TearDown() override {
        HeadlessWindowStop();
        if (Engine.MMTimerId != 0) timeKillEvent(Engine.MMTimerId.exchange(0));
        RunTickHandler = nullptr;
        CorrectionTickHandler = nullptr;
        CoolDownTickHandler = nullptr;
    }
};

TEST_F(EngineThreadsTest, PostedCommandsSwitchTheEngineOnTheWindowThread) {
    HWND window = HeadlessWindowStart();
    ASSERT_TRUE(HeadlessWindowRun([&] {
        Engine.TimerMode = settings.displayPeriod;
        ASSERT_NE(SetTimer(window, kWindowTimerId, settings.displayPeriod), 0u);
        Engine.TimerWindow = window;
        Engine.TimerId = kWindowTimerId;
    }));
    // The idle tick keeps the display: a repaint each new second.
    ASSERT_TRUE(WaitFor([] { return HeadlessInvalidationCount() >= 1; }, 3000ms));

    std::thread other([&] { PostMessage(window, WM_COMMAND, CMD_SET_TIMER_MODE, kModeRun); });
    other.join();
    ASSERT_TRUE(WaitFor([] { return RunTicks >= 5; }));
    EXPECT_EQ(Engine.TimerMode, kModeRun);

    // A correction on the multimedia timer, its cool-down on the same timer, and back to idle
    // by the command the cool-down posts from the timer's thread.
    Engine.MMInUse = 1;
    ASSERT_TRUE(HeadlessWindowRun([&] { EXPECT_EQ(SetTimerMode(window, kModeCorrection), 1); }));
    ASSERT_TRUE(WaitFor([] { return Engine.TimerMode == settings.displayPeriod; }));
    EXPECT_EQ(CorrectionTicks, 5);
    EXPECT_GE(CoolDownTicks, 3); // it may tick again before the window thread switches
    EXPECT_EQ(Engine.MMTimerId, 0u);
    int runTicks = RunTicks;
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(CorrectionTicks, 5);
    EXPECT_EQ(RunTicks, runTicks);
    EXPECT_FALSE(IsAnyErrorPending());
}

} // namespace
