// Start-up without the right to set the clock (the virtual clock refuses to raise it): the
// program shows the privilege message, naming the program's own file, says it on stderr and
// ends with the failed start's status before it looks for another copy; nothing is written and
// no marker is taken. The right is asked for whatever OS the settings name: every set of this
// machine's clock needs it.
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <sys/file.h>
#include <sys/wait.h>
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
    char self[PATH_MAX] = {};
    ASSERT_GT(readlink("/proc/self/exe", self, sizeof self - 1), 0);
    for (const Case& c : {Case{"alone", false}, Case{"another copy runs", true},
                          Case{"OS 95/98 in the settings", false}}) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        if (std::string(c.what).find("OS 95") != std::string::npos) WriteSettings("OS=95\n");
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
        // A build tree: how to give the right to the clock helper beside this very file.
        const std::string helper =
            std::filesystem::path(self).parent_path().string() + "/quorvane-clock";
        EXPECT_NE(boxes[0].text.find("setcap cap_sys_time=p " + helper), std::string::npos)
            << boxes[0].text;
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

TEST_F(PrivilegeRefusalTest, AnInstalledCopySaysThatTheUserMustBeInTheGroup) {
    char self[PATH_MAX] = {};
    ASSERT_GT(readlink("/proc/self/exe", self, sizeof self - 1), 0);
    if (std::getenv("QUORVANE_TEST_INSTALLED_COPY") == nullptr) {
        // This test again, from a copy laid out as an installation: <prefix>/bin/ beside
        // <prefix>/share/quorvane/.
        const std::string bin = root + "/prefix/bin", copy = bin + "/quorvane";
        std::filesystem::create_directories(bin);
        std::filesystem::create_directories(root + "/prefix/share/quorvane");
        std::filesystem::copy_file(self, copy);
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            setenv("QUORVANE_TEST_INSTALLED_COPY", "1", 1);
            execl(copy.c_str(), copy.c_str(),
                  "--gtest_filter=PrivilegeRefusalTest."
                  "AnInstalledCopySaysThatTheUserMustBeInTheGroup",
                  static_cast<char*>(nullptr));
            _exit(127);
        }
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        return;
    }
    RunProgram([] {});
    ASSERT_EQ(boxes.size(), 1u);
    const std::string& text = boxes[0].text;
    // The right is the helper's in <prefix>/libexec/quorvane/, not this program's.
    const std::string prefix = std::filesystem::path(self).parent_path().parent_path().string();
    EXPECT_NE(text.find("through the clock helper " + prefix + "/libexec/quorvane/quorvane-clock"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("to the group quorvane"), std::string::npos) << text;
    EXPECT_EQ(text.find("setcap"), std::string::npos) << text; // not the builder's advice
}

} // namespace
