// Whole synchronizations over a real pty with real threads, each the engine's own run started
// by the Synchronization command on the headless window thread: quorvane-sim (a Hayes modem and
// the time services, its clock 3 h 17 min ahead) on COM1 through the Ports section of NUV.INI,
// the serial port and its reader, the modem dialogue and the code phase setting the VIRTUAL
// clock, the run-finished step writing DEVO.LOG and DEVO.HIS, the host log; and lines that are
// no time code where the on-time line should be. The faults of the line are in
// sync_e2e_faults_test.cpp, apart so that both files run side by side.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <regex>
#include <string>
#include <vector>

#include "run_session.h"

namespace {

using namespace runsession;

// "MM/DD/YY hh:mm:ss" (USA) or "DD/MM/YY hh:mm:ss" of a Unix second.
std::string LogStamp(std::int64_t second, bool dayFirst) {
    time_t t = static_cast<time_t>(second);
    tm f = {};
    gmtime_r(&t, &f);
    char text[32];
    std::snprintf(text, sizeof text, "%02d/%02d/%02d %02d:%02d:%02d",
                  dayFirst ? f.tm_mday : f.tm_mon + 1, dayFirst ? f.tm_mon + 1 : f.tm_mday,
                  f.tm_year % 100, f.tm_hour, f.tm_min, f.tm_sec);
    return text;
}

std::string Sanitized(std::string text) {
    for (char& c : text)
        if (static_cast<unsigned char>(c) < 32 && c != '\n' && c != '\r') c = ' ';
    return text;
}

// The run tests' fixture; every call here is started by the user, so no automatic run starts.
class SyncEndToEndTest : public RunEndToEndTest {
  protected:
    // A user's run that synchronized: the command grayed while it ran and enabled after, the port
    // opened and closed, no error, the clock set within the bound of the simulator's clock at the
    // end of the on-time line, DEVO.LOG's one line stamped with the time set (the date in the
    // service's order), DEVO.HIS written, and the host log exactly what the simulator sent.
    void ExpectCallSynchronized(const UserRunSeen& seen, std::int64_t virtualMinusMonoBefore,
                                bool dayFirst) {
        ASSERT_TRUE(seen.over);
        EXPECT_TRUE(seen.portOpened);
        EXPECT_EQ(seen.menuWhileRunning, int(MF_DISABLED | MF_GRAYED));
        EXPECT_EQ(Errors.LastErrorCode.load(), 0);
        EXPECT_EQ(Engine.RunDone.load(), kRunResultHandled); // clock set, run-finished step ran
        EXPECT_EQ(Modem.ModemState.load(), Finished);
        EXPECT_EQ(HeadlessMenuItemState(kCommandSynchronization), int(MF_ENABLED));
        EXPECT_EQ(HeadlessMenuItemState(kCommandCorrection), int(MF_ENABLED));
        EXPECT_EQ(Engine.Busy.load(), 0);
        const std::string log = home.Read("DEVO.LOG");
        ExpectSynchronized(*sim, log, virtualMinusMonoBefore, true);

        std::vector<Event> events = sim->Record();
        SetMeasure m = MeasureSet(events, SecondOf(Engine.ClockSample.Load()),
                                  MeasuredVirtualMinusMonotonicNs());
        ASSERT_TRUE(m.found);
        // The simulator stamps a line after its write() returned; the reader may have set the
        // clock a little before that stamp.
        EXPECT_GT(m.delayNs, -2'000'000);
        EXPECT_LT(m.delayNs, 50'000'000 + kSetErrorBoundNs);
        EXPECT_EQ(log.rfind(LogStamp(m.onTimeLine.second, dayFirst) + "  ", 0), 0u)
            << log << " line " << m.onTimeLine.text;
        struct stat his = {};
        ASSERT_EQ(stat((home.Path() + "/DEVO.HIS").c_str(), &his), 0);
        EXPECT_EQ(his.st_size, 36);

        // ZODAZUZI.LOG: exactly what the host sent, control characters as blanks, at least up to
        // the end of the on-time line (the reader stops reading when the port closes).
        std::string hostLog = home.Read("ZODAZUZI.LOG");
        std::string sent = Sanitized(SentBytes(events));
        ASSERT_LE(hostLog.size(), sent.size());
        EXPECT_EQ(hostLog, sent.substr(0, hostLog.size()));
        EXPECT_NE(hostLog.find(m.onTimeLine.text + "\r\n"), std::string::npos);
    }
};

// Lines without an on-time mark, from every service: the line after the prepared one still
// sets the clock within the same bound, and the call is the service's (its number dialled).
TEST_F(SyncEndToEndTest, SynchronizesOnLinesWithoutAMarkWithEveryService) {
    for (int country = 0; country < kTimeServiceCount; ++country) {
        SCOPED_TRACE(country);
        Restart({"--no-mark"}, country);
        const std::int64_t before = MeasuredVirtualMinusMonotonicNs();
        UserRunSeen seen = RunUserSynchronization(window, *record, 40000);
        ExpectCallSynchronized(seen, before, country != 0);
        std::vector<std::string> commands = Texts(sim->Record(), "command");
        ASSERT_GE(commands.size(), 3u);
        EXPECT_EQ(commands[0], "ATZ");
        EXPECT_EQ(commands[2], std::string("ATDT") + TimeServiceTable[country].DefaultNumber);
    }
}

// A line that is no time code ending where the on-time line should: a garbage line in the
// middle of a second, or a result word after a line cut by the hang-up. Setting the clock at
// its end would put it half a second or more off; the code phase sets the clock only at the end
// of a line that shows the prepared time. A garbage line after every time code refuses every
// on-time line, and the fifth try ends the call with error 10; the cut call's NO CARRIER is
// refused, nothing follows it, and only the connection watchdog ends the call (its two minutes
// passed by moving the virtual clock, as the run tests do).
TEST_F(SyncEndToEndTest, ALineThatIsNoTimeCodeDoesNotSetTheClock) {
    // garbage
    {
        SCOPED_TRACE("garbage");
        Restart({"--scenario", "garbage"});
        UserRunSeen seen = RunUserSynchronization(window, *record, 40000);
        ASSERT_TRUE(seen.over);
        EXPECT_EQ(Engine.RunDone.load(), kRunNoResult);
        EXPECT_EQ(Errors.LastErrorCode.load(), ErrorRequestedLine);
        EXPECT_TRUE(home.Read("DEVO.LOG").empty());
    }
    // hangup-mid=1
    {
        SCOPED_TRACE("hangup-mid=1");
        Restart({"--scenario", "hangup-mid=1"});
        HeadlessWindowRun([this] { StartManualSynchronization(window); });
        ASSERT_TRUE(WaitFor(
            [&] { return CountOf(Texts(sim->Record(), "result"), "NO CARRIER") == 1; }, 30000));
        ASSERT_EQ(Engine.TimerMode.load(), kModeConnected);
        const int watched = Engine.ConnectSecond.load();
        MoveVirtualClockTo((watched + 59) % 60, 700);
        ASSERT_TRUE(WaitFor([] { return Engine.WatchdogArmed == 1; }, 3000));
        EXPECT_EQ(Engine.RunDone.load(), kRunNoResult); // still no set a minute on
        MoveVirtualClockTo((watched + 59) % 60, 700);
        ASSERT_TRUE(WaitFor([&] { return RunOver(); }, 5000));
        EXPECT_EQ(Engine.RunDone.load(), kRunNoResult);
        EXPECT_EQ(Errors.LastErrorCode.load(), ErrorConnectHost);
        EXPECT_TRUE(home.Read("DEVO.LOG").empty());
    }
}

} // namespace
