// Once the program's end has begun (Engine.Ending) a run that finishes on its thread arms no
// timer, shows no box and still has its result saved; the port is not opened again.
#include <filesystem>
#include <fstream>
#include <sstream>

#include "engine_test_fixture.h"
#include "fake/fake_serial.h"
#include "link/serial_port.h"

namespace {

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST_F(EngineTest, AfterTheEndBeganASwitchArmsNoTimerShowsNoBoxAndSavesTheResult) {
    struct Case {
        const char* what;
        std::int32_t from, to, mmInUse;
    };
    const Case cases[] = {
        {"a call ends: back to idle on the window timer", kModeConnected, 200, 0},
        {"a correction's cool-down ends on the multimedia timer", kModeCoolDown, 200, 1},
        {"a call connects: the connected mode's multimedia timer", kModeRun, kModeConnected, 1},
        {"a correction starts", kModeRun, kModeCorrection, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        StartIn(c.from, c.mmInUse);
        settings.showDialog = 1;
        settings.showError = 1;
        settings.createLog = 1;
        Engine.RetryWait = 0; // a user's run: its errors would be shown at once
        PublishLogLine("03/01/99 09:05:07  +0.35 Synchronization");
        Engine.RunDone = kRunClockSet;
        PostError(ErrorTendencyStale);
        Engine.Ending = 1; // the end has stopped the timers and is closing the port

        SetTimerMode(window, c.to);

        EXPECT_TRUE(FakeWindow::CallsOf(FakeWindow::CallKind::SetTimer).empty());
        EXPECT_TRUE(FakeWindow::CallsOf(FakeWindow::CallKind::TimeSetEvent).empty());
        EXPECT_TRUE(FakeMessageBox::Boxes().empty());
        EXPECT_EQ(Engine.RunDone, kRunResultHandled);
        EXPECT_TRUE(std::filesystem::exists(directory + "/DEVO.HIS"));
        EXPECT_NE(ReadFile(directory + "/DEVO.LOG").find("+0.35 Synchronization"),
                  std::string::npos);
    }
}

TEST_F(EngineTest, AfterTheEndBeganThePortIsNotOpened) {
    FakeSerial::Reset();
    ConnectionRecord record;
    SetConnectionOf(window, &record);
    record.PortNumber = 1;
    Engine.Ending = 1;
    EXPECT_EQ(OpenPort(window), 0);
    EXPECT_EQ(FakeSerial::OpenAttempts(), 0);
    EXPECT_EQ(FakeSerial::ThreadsStarted(), 0);
    EXPECT_FALSE(std::filesystem::exists(directory + "/ZODAZUZI.LOG"));
    EXPECT_TRUE(FakeMessageBox::Boxes().empty());
    SetConnectionOf(window, nullptr);
    FakeSerial::Reset();
}

} // namespace
