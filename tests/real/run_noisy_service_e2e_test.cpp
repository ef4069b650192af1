// An automatic run against a service that answers with noise, with real threads, quorvane-sim
// on a pty and the virtual clock: the reader thread counts each failed call, and the run gives
// up at the third. A file of its own, as it takes its true length (about 35 s) and can run
// beside the other runs' tests.
#include <gtest/gtest.h>

#include <chrono>
#include <regex>
#include <string>
#include <thread>

#include "run_session.h"

namespace {

using namespace runsession;

// A garbage line in the middle of every second: each call connects and fails in its code phase
// (error 10, BYE, the service hangs up). The automatic run (`wait` shortened to a second) dials
// three times, gives up at the third failed call with its DEVO.LOG line written then, and
// calls no more.
TEST_F(RunEndToEndTest, AnAutomaticRunGivesUpOnANoisyServiceAtItsThirdCall) {
    Start({"--no-banner", "--scenario", "garbage"}, true);
    settings.wait = 1;
    settings.tdkWait = 0;
    ASSERT_TRUE(WaitFor([&] { return Dials(sim->Record()) > 0 && RunOver(); }, 90000))
        << Dials(sim->Record()) << " calls and no give-up";
    const std::string log = home.Read("DEVO.LOG");
    EXPECT_TRUE(
        std::regex_match(log, std::regex("[0-9/]{8} [0-9:]{8} Error on requested line\\.\n")))
        << log;
    EXPECT_EQ(Dials(sim->Record()), 3);
    EXPECT_EQ(CountOf(Texts(sim->Record(), "data"), "BYE"), 3);
    EXPECT_EQ(Engine.RunDone.load(), kRunNoResult);
    EXPECT_EQ(Engine.FailCount.load(), 0);
    // Idle for good: long enough for two more attempts, had the run gone on.
    std::this_thread::sleep_for(std::chrono::seconds(8));
    EXPECT_EQ(Dials(sim->Record()), 3);
    EXPECT_EQ(home.Read("DEVO.LOG"), log);
}

} // namespace
