// Start-up without the right to set the clock (the virtual clock refuses to raise it): the
// program shows the privilege message, says it on stderr and ends with the failed start's status
// before it looks for another copy; nothing is written and no marker is taken. With OS 95/98 in the
// settings the test is skipped.
#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "clock/settings.h"
#include "engine/engine_state.h"
#include "engine/main_window.h"
#include "qt/support/program_fixture.h"
#include "ui/startup.h"

namespace {

// Chosen before the first clock call of this process.
const bool kNoClockRight = setenv("QUORVANE_CLOCK", "virtual:privilege=none", 1) == 0;

class PrivilegeRefusalTest : public ProgramFixture {};

TEST_F(PrivilegeRefusalTest, WithoutTheClockRightTheProgramEndsWithItsMessage) {
    ASSERT_TRUE(kNoClockRight);
    struct Case {
        const char* what;
        bool otherCopy; // another copy holds the marker
    };
    for (const Case& c : {Case{"alone", false}, Case{"another copy runs", true}}) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        int other = -1;
        if (c.otherCopy) {
            other = open(MarkerPath().c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
            ASSERT_EQ(flock(other, LOCK_EX | LOCK_NB), 0);
        }
        testing::internal::CaptureStderr();
        const int code = RunProgram([] {});
        const std::vector<std::string> said = ProgramLines(testing::internal::GetCapturedStderr());
        EXPECT_EQ(code, kStartFailedStatus);
        ASSERT_EQ(said.size(), 1u);
        EXPECT_EQ(said[0].rfind("quorvane: You do not have the proper privilege level", 0), 0u)
            << said[0];
        EXPECT_NE(QtHost(), nullptr); // ended by the quit request, the window never closed
        ASSERT_EQ(boxes.size(), 1u);  // the privilege message only: no "already started"
        EXPECT_EQ(boxes[0].caption, "Quorvane");
        EXPECT_EQ(boxes[0].text.rfind(
                      "You do not have the proper privilege level to change the System Time.", 0),
                  0u);
        EXPECT_NE(boxes[0].text.find("setcap cap_sys_time=p"), std::string::npos);
        EXPECT_EQ(boxes[0].icon, QMessageBox::Critical);
        EXPECT_EQ(Engine.TimerId, 0u); // no engine timer
        EXPECT_EQ(SettingsWrites(), 0);
        EXPECT_EQ(HistoryWrites(), 0);
        if (!c.otherCopy) {
            EXPECT_EQ(access(MarkerPath().c_str(), F_OK), -1); // no marker made
        }
        if (other >= 0) close(other);
    }
}

TEST_F(PrivilegeRefusalTest, WithWindows9xSettingsThePrivilegeIsNotAskedFor) {
    WriteSettings("OS=95\n");
    bool loopRan = false;
    RunProgram([&] {
        loopRan = true;
        PostMessage(QtWindowHandle(), WM_COMMAND, CMD_EXIT, 0);
    });
    EXPECT_TRUE(loopRan);
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(SettingsWrites(), 1);
}

} // namespace
