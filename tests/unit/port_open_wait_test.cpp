// A port whose opening waits (a TCP link being looked up and connected) while the window thread
// goes on: the engine's ticks keep coming during the wait without opening the port a second
// time, the run then goes on as after a quick open, and when the program's end began or freed
// the record during the wait the device is closed again and the open fails.
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "link/serial_port.h"
#include "link/time_codes.h"
#include "sync_run_fixture.h"

namespace {

// Fake ms of each WM_TIMER the window procedure got.
std::vector<std::int64_t> TickTimes;

class PortOpenWaitTest : public SyncRunFixture {
  protected:
    void SetUp() override {
        SyncRunFixture::SetUp();
        TickTimes.clear();
        FakeWindow::SetWindowProcedure([](HWND w, UINT message, WPARAM, LPARAM lParam) {
            if (message == WM_TIMER) {
                TickTimes.push_back(FakeWindow::Tick());
                OnWindowTimer(w);
            }
            if (message == WM_COMMAND) OnSetTimerModeCommand(w, lParam);
        });
    }
};

TEST_F(PortOpenWaitTest, TheWindowTicksThroughASlowOpenAndTheRunGoesOnOnce) {
    constexpr std::int64_t kOpenMs = 4500;
    std::int64_t openedAt = -1, openEnded = -1;
    FakeSerial::WaitOnOpen(kOpenMs, [&] { openedAt = FakeWindow::Tick(); });
    Engine.ScheduledHour = 23;
    Engine.ScheduledMinute = 59;
    StartIn(settings.displayPeriod, 0);
    StartManualSynchronization(window);
    for (std::int64_t ms = 0; ms < 60000 && !Written("ATZ\r"); ms += 10) {
        FakeWindow::Run(10);
        if (openedAt >= 0 && openEnded < 0 && FakeSerial::IsOpen()) openEnded = FakeWindow::Tick();
    }
    ASSERT_TRUE(Written("ATZ\r"));
    ASSERT_GE(openedAt, 0);
    EXPECT_EQ(FakeSerial::OpenAttempts(), 1) << "a tick during the open opened the port again";
    EXPECT_EQ(FakeSerial::ThreadsStarted(), 1);
    EXPECT_EQ(Engine.PortState.load(), kPortOpen);
    // The run mode's 99 ms timer kept ticking while the open waited.
    int during = 0;
    for (std::int64_t at : TickTimes)
        during += at > openedAt && at < openedAt + kOpenMs ? 1 : 0;
    EXPECT_GE(during, kOpenMs / kModeRun - 2);
    // The reset follows three seconds after the open, as after a quick one.
    const std::int64_t atz = FakeSerial::Writes().front().tick;
    EXPECT_GE(atz - (openedAt + kOpenMs), 2000);
    EXPECT_LE(atz - (openedAt + kOpenMs), 3100);
}

// The program's end begins while an automatic run's open waits: the open fails, and the run
// leaves everything to the end: no failure posted, no box, no attempt counted, nothing saved.
TEST_F(PortOpenWaitTest, AnAutomaticRunWhoseOpenTheEndOvertookLeavesAllToTheEnd) {
    settings.showError = 1;
    settings.createLog = 1;
    FakeSerial::WaitOnOpen(2000, [] { Engine.Ending = 1; });
    FakeClock::Set(FakeClock::Time(2000, 1, 1, 12, 0, 0));
    StartIn(settings.displayPeriod, 0);
    for (std::int64_t ms = 0; ms < 60000 && FakeSerial::OpenAttempts() == 0; ms += 10)
        FakeWindow::Run(10);
    ASSERT_EQ(FakeSerial::OpenAttempts(), 1);
    FakeWindow::Run(5000);
    EXPECT_FALSE(FakeSerial::IsOpen());
    EXPECT_EQ(Errors.LastErrorCode.load(), 0);
    EXPECT_TRUE(FakeMessageBox::Boxes().empty());
    EXPECT_EQ(Engine.FailCount.load(), 0);
    EXPECT_FALSE(std::filesystem::exists(directory + "/DEVO.LOG"));
    Engine.Ending = 0;
}

// What may happen while the open waits and leaves the new device unused: the program's end
// frees the record, or its end begins.
TEST_F(PortOpenWaitTest, AnOpenOverTakenByTheEndIsUndone) {
    const struct {
        const char* what;
        std::function<void(HWND)> meanwhile;
    } cases[] = {
        {"the record freed", [](HWND w) { SetConnectionOf(w, nullptr); }},
        {"the end begun", [](HWND) { Engine.Ending = 1; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FakeSerial::Reset();
        SetConnectionOf(window, &record);
        Engine.Ending = 0;
        FakeSerial::WaitOnOpen(3000, [&] { c.meanwhile(window); });
        EXPECT_EQ(OpenPort(window), 0);
        EXPECT_EQ(FakeSerial::OpenAttempts(), 1);
        EXPECT_FALSE(FakeSerial::IsOpen()); // opened, and closed again
        EXPECT_EQ(FakeSerial::ThreadsStarted(), 0);
        EXPECT_EQ(record.PortOpen.load(), 0);
        EXPECT_EQ(record.PortHandle.load(), nullptr);
        EXPECT_EQ(Engine.Busy.load(), 0);
    }
    Engine.Ending = 0;
}

} // namespace
