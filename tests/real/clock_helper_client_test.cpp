// The program's side of the clock helper against the real helper serving the virtual clock: a
// set steps the shared offset through the helper and lands on the instant of the call however
// late the helper takes it; a helper that stops answering is ended within the wait and the next
// set gets a new one; whether the right is held is the helper's to say.
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <ctime>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <unistd.h>

#include "clock/clock_access.h"
#include "platform/clock.h"
#include "platform/clock_helper/clock_helper_client.h"
#include "platform/posix/clock_source.h"

namespace {

std::int64_t MonoNs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

// A record's fields read as UTC (local time is UTC here), nanoseconds since the epoch.
std::int64_t RecordNs(const TimeRecord& t) {
    std::tm tm = TmOf(t);
    return static_cast<std::int64_t>(timegm(&tm)) * 1'000'000'000 + t.wMilliseconds * 1'000'000LL;
}

// The virtual clock now, nanoseconds since the epoch.
std::int64_t VirtualNowNs() {
    TimeRecord t{};
    GetSystemTime(&t);
    return RecordNs(t);
}

// A local time an hour ahead of the virtual clock, at `ms` into its second.
TimeRecord AnHourAhead(int ms) {
    TimeRecord t{};
    GetLocalTime(&t);
    t.wHour = static_cast<std::uint16_t>((t.wHour + 1) % 24);
    if (t.wHour == 0) t.wHour = 1; // never across midnight: the date stays as it is
    t.wMilliseconds = static_cast<std::uint16_t>(ms);
    return t;
}

class ClockHelperClientTest : public testing::Test {
  protected:
    static void SetUpTestSuite() {
        setenv("TZ", "UTC", 1);
        tzset();
        setenv("QUORVANE_CLOCK", "virtual", 1);
        StartClock();
    }
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(StartClockHelperForClock(QUORVANE_CLOCK_HELPER, &error)) << error;
        ASSERT_GT(ClockHelperProcess(), 0);
    }
    void TearDown() override { StopClockHelper(); }
};

TEST_F(ClockHelperClientTest, ASetLandsOnTheInstantOfTheCallWhenTheHelperTakesItLate) {
    const pid_t helper = ClockHelperProcess();
    ASSERT_EQ(kill(helper, SIGSTOP), 0);
    std::thread wake([helper] {
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        kill(helper, SIGCONT);
    });
    const TimeRecord target = AnHourAhead(250);
    const std::int64_t called = MonoNs();
    const BOOL set = SetLocalTime(&target);
    const std::int64_t returned = MonoNs();
    wake.join();
    ASSERT_TRUE(set) << GetLastError();
    // It went through the stopped helper: the call waited for it.
    EXPECT_GE(returned - called, 300'000'000);
    // The clock shows the asked time as of the call, not as of the helper's late step: now it
    // is the asked time plus the time since the call.
    const std::int64_t shown = VirtualNowNs();
    const std::int64_t expected = RecordNs(target) + (MonoNs() - called);
    EXPECT_LT(std::llabs(shown - expected), 3'000'000) << (shown - expected) / 1e6 << " ms";
    std::int64_t setMono = 0, setVirtual = 0;
    ASSERT_TRUE(VirtualClockLastSet(&setMono, &setVirtual));
    EXPECT_EQ(setVirtual, RecordNs(target));
    EXPECT_GE(setMono, called);
    EXPECT_LE(setMono, called + 2'000'000);
}

TEST_F(ClockHelperClientTest, AHelperThatDoesNotAnswerIsEndedAndTheNextSetGetsANewOne) {
    const pid_t stuck = ClockHelperProcess();
    ASSERT_EQ(kill(stuck, SIGSTOP), 0);
    const std::int64_t before = VirtualNowNs();
    const TimeRecord target = AnHourAhead(0);
    const std::int64_t start = MonoNs();
    EXPECT_FALSE(SetLocalTime(&target));
    const std::int64_t waited = MonoNs() - start;
    EXPECT_EQ(GetLastError(), ERROR_TIMEOUT);
    EXPECT_GE(waited, 1'500'000'000);
    EXPECT_LT(waited, 4'000'000'000);
    // Nothing moved, and the stuck helper is gone, reaped (no process of that id at all).
    EXPECT_LT(std::llabs(VirtualNowNs() - before - waited), 50'000'000);
    EXPECT_EQ(kill(stuck, 0), -1);
    EXPECT_EQ(errno, ESRCH);
    EXPECT_EQ(ClockHelperProcess(), -1);
    // The next set starts a new helper and lands.
    ASSERT_TRUE(SetLocalTime(&target)) << GetLastError();
    EXPECT_GT(ClockHelperProcess(), 0);
    EXPECT_NE(ClockHelperProcess(), stuck);
    EXPECT_LT(std::llabs(VirtualNowNs() - RecordNs(target)), 50'000'000);
}

TEST_F(ClockHelperClientTest, TheRightIsTheHelpersToReport) {
    struct Case {
        const char* what;
        bool right;       // the helper is started saying it holds the right
        bool killedFirst; // the helper has died before the question
        int enabled;      // what enabling the clock privilege gives
    };
    for (const Case& c : {Case{"holds it", true, false, 1}, Case{"does not", false, false, 0},
                          Case{"died: a new one answers", true, true, 1}}) {
        SCOPED_TRACE(c.what);
        ClockHelperChoice choice;
        choice.virtualClock = true;
        choice.virtualRight = c.right;
        choice.virtualOffsetFd = VirtualClockOffsetFd();
        std::string error;
        ASSERT_TRUE(StartClockHelper(QUORVANE_CLOCK_HELPER, choice, &error)) << error;
        if (c.killedFirst) {
            const pid_t dead = ClockHelperProcess();
            kill(dead, SIGKILL);
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        EXPECT_EQ(EnableClockPrivilege(), c.enabled);
        DisableClockPrivilege();
    }
    // No helper at all where one was asked for: nothing can set the clock.
    std::string error;
    EXPECT_FALSE(StartClockHelper("/nonexistent/quorvane-clock", ClockHelperChoice{}, &error));
    EXPECT_NE(error.find("/nonexistent/quorvane-clock"), std::string::npos) << error;
    EXPECT_EQ(EnableClockPrivilege(), 0);
    const TimeRecord target = AnHourAhead(0);
    EXPECT_FALSE(SetLocalTime(&target));
}

TEST_F(ClockHelperClientTest, AProgramStartedWithItsStandardDescriptorsClosedStillGetsAHelper) {
    // Started from a service or a script with 0-2 closed, the socket pair's numbers are low:
    // the helper's end must still reach it as descriptor 3.
    StopClockHelper();
    int kept[3];
    for (int fd = 0; fd < 3; ++fd)
        kept[fd] = fcntl(fd, F_DUPFD_CLOEXEC, 20);
    for (int fd = 0; fd < 3; ++fd)
        close(fd);
    std::string error;
    const bool started = StartClockHelperForClock(QUORVANE_CLOCK_HELPER, &error);
    const int right = ClockHelperHoldsRight();
    for (int fd = 0; fd < 3; ++fd) {
        dup2(kept[fd], fd);
        close(kept[fd]);
    }
    EXPECT_TRUE(started) << error;
    EXPECT_EQ(right, 0);
}

} // namespace
