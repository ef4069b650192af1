// An automatic run against quorvane-sim's silent modem, with real threads and the virtual
// clock: it gives up after its third attempt. Apart from the other runs' tests because it takes
// its true length, about 80 s, and can run beside them.
#include <gtest/gtest.h>

#include <chrono>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "run_session.h"

namespace {

using namespace runsession;

// An automatic run against a modem that never answers: three attempts, each ending 16 s after
// its port opened, `wait` + 1 counting seconds apart; then one log line and idle for good.
TEST_F(RunEndToEndTest, AnAutomaticRunGivesUpOnASilentModemAfterThreeAttempts) {
    Start({"--scenario", "silent"}, true);
    std::vector<std::chrono::steady_clock::time_point> opened;
    std::int32_t lastStep = 0;
    auto watchOpens = [&] {
        std::int32_t step = Engine.DialStep;
        if (step == 1 && lastStep != 1) opened.push_back(std::chrono::steady_clock::now());
        lastStep = step;
    };
    ASSERT_TRUE(WaitFor([&] { return !opened.empty() && RunOver(); }, 100000, watchOpens));
    ASSERT_EQ(opened.size(), 3u);
    for (std::size_t i = 1; i < opened.size(); ++i) {
        double apart = std::chrono::duration<double>(opened[i] - opened[i - 1]).count();
        EXPECT_NEAR(apart, 16 + settings.wait + 1, 1.5);
    }
    EXPECT_EQ(CountOf(Texts(sim->Record(), "command"), "ATZ"), 3);
    std::string log = home.Read("DEVO.LOG");
    EXPECT_TRUE(std::regex_match(log, std::regex("[0-9/]{8} [0-9:]{8} Failed to Initialize "
                                                 "Modem\\.\n")))
        << log;
    EXPECT_EQ(CountOf(BoxTexts(), "Failed to Initialize Modem."), 2);
    EXPECT_FALSE(IsAnyErrorPending());
    EXPECT_EQ(Engine.RunDone.load(), kRunNoResult);
    // Idle for good: no fourth attempt.
    std::this_thread::sleep_for(std::chrono::seconds(2));
    EXPECT_EQ(Texts(sim->Record(), "command").size(), 3u);
}

} // namespace
