// The faults of the modem and the line over a real pty with real threads, each in the engine's
// own run started by the Synchronization command on the headless window thread, against
// quorvane-sim on COM1: every fault ends the run with its error code and the port closed; a
// long or NUL-strewn line still synchronizes.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "link/host_log.h"
#include "platform/exclusive_file.h"
#include "run_session.h"

namespace {

using namespace runsession;

class SyncEndToEndTest : public RunEndToEndTest {};

// Each fault of the modem or the line ends the user's run with its code, the port closed, the
// command enabled again and the host log released; a long or NUL-strewn line still
// synchronizes. A modem that never finishes its set-up fails 16 s after the port opened: the
// virtual clock is moved on a second at a time once "ATZ" is out, so those seconds pass quickly
// (the automatic run's test times them for real).
TEST_F(SyncEndToEndTest, FaultsEndWithTheirErrorAndThePortClosed) {
    const struct {
        const char* scenario;
        const char* command; // the Command setting
        std::int32_t error;
        bool synchronizes;
    } cases[] = {
        {"busy", "ATZ", ErrorHostBusy, false},
        {"no-answer", "ATZ", ErrorNoAnswer, false},
        {"no-dialtone", "ATZ", ErrorNoDialTone, false},
        {"no-carrier", "ATZ", ErrorNoCarrier, false},
        {"drop=0", "ATZ", ErrorRequestedLine, false}, // NO CARRIER before any time code
        {"error-init", "AT&F", ErrorModemInit, false},
        {"silent", "ATZ", ErrorModemInit, false},
        {"long", "ATZ", 0, true},
        {"nul", "ATZ", 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.scenario);
        Restart({"--scenario", c.scenario});
        std::snprintf(settings.command, sizeof settings.command, "%s", c.command);
        auto lastMove = std::chrono::steady_clock::now();
        auto hurry = [&] {
            const std::int32_t step = Engine.DialStep;
            if (c.error != ErrorModemInit || step < kDialStepReset || step >= kDialStepAnswered)
                return;
            if (std::chrono::steady_clock::now() - lastMove < std::chrono::milliseconds(150))
                return;
            lastMove = std::chrono::steady_clock::now();
            MoveVirtualClockOnASecond();
        };
        UserRunSeen seen = RunUserSynchronization(window, *record, 40000, hurry);
        ASSERT_TRUE(seen.over);
        EXPECT_TRUE(seen.portOpened);
        EXPECT_EQ(Errors.LastErrorCode.load(), c.error);
        EXPECT_EQ(Engine.RunDone != kRunNoResult, c.synchronizes);
        EXPECT_EQ(HeadlessMenuItemState(kCommandSynchronization), int(MF_ENABLED));
        EXPECT_EQ(Engine.Busy.load(), 0);
        if (c.synchronizes) {
            SetMeasure m = MeasureSet(sim->Record(), SecondOf(Engine.ClockSample.Load()),
                                      MeasuredVirtualMinusMonotonicNs());
            ASSERT_TRUE(m.found);
            EXPECT_LT(std::llabs(m.errorNs), kSetErrorBoundNs) << m.errorNs;
        } else {
            EXPECT_TRUE(home.Read("DEVO.LOG").empty()); // a user's failed run logs nothing
        }
        // The host log was written and released whatever happened.
        EXPECT_FALSE(IsFileHeldExclusively((home.Path() + "/ZODAZUZI.LOG").c_str()));
    }
}

} // namespace
