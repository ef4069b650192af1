// The engine's own runs against quorvane-sim over a real pty, with real threads: the headless
// window thread carries the run mode's 99 ms timer and the mode switches, the multimedia timer
// thread or the 5 ms window timer the connected mode, the serial reader the dialogue and the
// code phase; the clock is the VIRTUAL clock. A run started by the user synchronizes the
// clock; an automatic run retries a busy line; a call whose line is lost in the middle of the
// code ends with the connection watchdog.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "run_session.h"

namespace {

using namespace runsession;

// A run started by the user: the waiting phase's one second, the port, "ATZ" three seconds
// later, the dialogue, CONNECT on the multimedia timer or the 5 ms window timer, "TELJJY" when
// tdkWait is short enough, the clock set at the end of the on-time line, DEVO.LOG and the
// port closed by the idle mode. The virtual clock starts at an odd phase within its second so
// that a set of whole seconds only would show.
TEST_F(RunEndToEndTest, AUserSynchronizationSetsTheVirtualClock) {
    const struct {
        int country, mmTimer, tdkWait;
        bool teljjy;
    } rows[] = {
        {0, 1, 1, true},
        {3, 0, 0, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.country);
        if (window != nullptr) TearDown();
        record = nullptr;
        window = nullptr;
        Start({}, false, row.country);
        std::remove((home.Path() + "/DEVO.LOG").c_str()); // the home outlives the rows
        settings.mmTimer = row.mmTimer;
        settings.tdkWait = row.tdkWait;
        TimeRecord now{};
        GetLocalTime(&now);
        now.wMilliseconds = 370;
        ASSERT_TRUE(SetLocalTime(&now));
        const std::int64_t before = MeasuredVirtualMinusMonotonicNs();

        HeadlessWindowRun([this] { StartManualSynchronization(window); });
        EXPECT_EQ(HeadlessMenuItemState(CMD_SYNCHRONIZATION), int(MF_GRAYED | MF_DISABLED));
        int sawConnected = 0;
        ASSERT_TRUE(WaitFor([&] { return Engine.RunDone == kRunResultHandled && RunOver(); }, 40000,
                            [&] {
                                if (Engine.TimerMode == kModeConnected) sawConnected = 1;
                            }));
        EXPECT_EQ(sawConnected, 1);
        EXPECT_EQ(Errors.LastErrorCode.load(), 0);
        EXPECT_EQ(Engine.Busy.load(), 0);
        EXPECT_EQ(HeadlessMenuItemState(CMD_SYNCHRONIZATION), int(MF_ENABLED));
        EXPECT_EQ(HeadlessMenuItemState(CMD_CORRECTION), int(MF_ENABLED));
        ExpectSynchronized(*sim, home.Read("DEVO.LOG"), before, true);

        std::vector<Event> events = sim->Record();
        std::vector<std::string> commands = Texts(events, "command");
        ASSERT_GE(commands.size(), 3u);
        EXPECT_EQ(commands[0], "ATZ"); // the engine's reset
        EXPECT_EQ(commands[1], "ATZ"); // the Command setting
        EXPECT_EQ(commands[2].rfind("ATDT", 0), 0u);
        std::vector<std::string> data = Texts(events, "data");
        EXPECT_EQ(CountOf(data, "TELJJY"), row.teljjy ? 1 : 0);
    }
}

// An automatic run against a line that is busy twice: the dialogue ends each of the first two
// attempts, the run waits `wait` seconds and dials again, and the third attempt synchronizes.
TEST_F(RunEndToEndTest, AnAutomaticRunConnectsOnItsThirdAttemptAfterTwoBusyLines) {
    Start({"--scenario", "busy=2"}, true);
    const std::int64_t before = MeasuredVirtualMinusMonotonicNs();
    ASSERT_TRUE(WaitFor([&] { return Engine.RunDone == kRunResultHandled && RunOver(); }, 90000));
    std::vector<Event> events = sim->Record();
    EXPECT_EQ(Dials(events), 3);
    EXPECT_EQ(CountOf(Texts(events, "result"), "BUSY"), 2);
    EXPECT_EQ(CountOf(BoxTexts(), "Host busy."), 2); // showError is on
    EXPECT_EQ(Engine.FailCount.load(), 0);
    ExpectSynchronized(*sim, home.Read("DEVO.LOG"), before, false);
}

// The service's line is cut in the middle of the code and the call is silent from then on:
// the cut line is prepared, the modem's NO CARRIER after it shows no time and is refused, and
// nothing but the connection watchdog ends the call. Its two minutes are the virtual clock's: the
// test moves the clock on twice to the second at which the watchdog looks (the fake platform's
// tests time the two minutes themselves).
TEST_F(RunEndToEndTest, ACallLostBeforeAnyCodeEndsWithTheConnectionWatchdog) {
    Start({"--scenario", "hangup-mid=1"}, false);
    settings.tdkWait = 0;
    HeadlessWindowRun([this] { StartManualSynchronization(window); });
    ASSERT_TRUE(
        WaitFor([&] { return CountOf(Texts(sim->Record(), "result"), "NO CARRIER") == 1; }, 30000));
    ASSERT_EQ(Engine.TimerMode.load(), kModeConnected);
    const int watched = Engine.ConnectSecond.load();
    const int before = Engine.WatchdogArmed.load();
    EXPECT_EQ(before, 0);
    MoveVirtualClockTo((watched + 59) % 60, 700); // a minute later, just before the second
    ASSERT_TRUE(WaitFor([] { return Engine.WatchdogArmed == 1; }, 3000));
    EXPECT_EQ(Engine.TimerMode.load(), kModeConnected);
    MoveVirtualClockTo((watched + 59) % 60, 700); // two minutes
    ASSERT_TRUE(WaitFor([&] { return RunOver(); }, 5000));
    EXPECT_EQ(Engine.RunDone.load(), kRunNoResult);
    EXPECT_EQ(Errors.LastErrorCode.load(), ErrorConnectHost);
    EXPECT_EQ(CountOf(BoxTexts(), "Failed to Connect the host."), 1);
    EXPECT_EQ(Engine.Busy.load(), 0);
    EXPECT_EQ(HeadlessMenuItemState(CMD_SYNCHRONIZATION), int(MF_ENABLED));
    EXPECT_TRUE(home.Read("DEVO.LOG").empty());
}

} // namespace
