// Opening the TCP link on the window thread (the headless loop standing in for it): while a
// resolver that does not answer holds the lookup, the window timer keeps ticking and the open
// gives up after the link's 5 s; with a resolver that answers, the link opened this way carries
// bytes as one opened from any other thread.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "platform/clock.h"
#include "platform/headless/headless_window.h"
#include "platform/posix/host_lookup.h"
#include "platform/serial.h"
#include "pty_pair.h"
#include "tcp_loopback.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

std::atomic<int> Ticks{0};

void CountTicks(HWND, UINT message, WPARAM, LPARAM) {
    if (message == WM_TIMER) Ticks.fetch_add(1);
}

class TcpOpenWindowTest : public ::testing::Test {
  protected:
    void SetUp() override {
        unsigned short port = 0;
        listener = LoopbackListener(SOCK_NONBLOCK, &port);
        ASSERT_GE(listener, 0);
        home.MapPorts("TELNET=modem.invalid:" + std::to_string(port) + "\n");
        Ticks = 0;
        window = HeadlessWindowStart(CountTicks);
        ASSERT_EQ(SetTimer(window, 1, 50), 1u);
    }
    void TearDown() override {
        KillTimer(window, 1);
        HeadlessWindowStop();
        SetHostLookupFunction(nullptr);
        if (listener >= 0) close(listener);
    }
    // OpenCommDevice of the TCP link on the window thread; the time it took.
    HCOMM OpenOnWindowThread(Clock::duration* took, DWORD* error) {
        HCOMM port = nullptr;
        EXPECT_TRUE(HeadlessWindowRun([&] {
            const auto start = Clock::now();
            port = OpenCommDevice("\\\\.\\TELNET");
            *error = GetLastError();
            *took = Clock::now() - start;
        }));
        return port;
    }

    ScratchHome home;
    int listener = -1;
    HWND window = nullptr;
};

TEST_F(TcpOpenWindowTest, TheWindowTimerTicksWhileTheResolverDoesNotAnswer) {
    SetHostLookupFunction(SilentResolver::Lookup);
    Clock::duration took{};
    DWORD error = 0;
    HCOMM port = OpenOnWindowThread(&took, &error);
    const int ticks = Ticks.load();
    EXPECT_EQ(port, nullptr);
    EXPECT_NE(error, ERROR_SUCCESS);
    EXPECT_GE(took, 4900ms);
    EXPECT_LT(took, 7s);
    // 50 ms ticks over the 5 s: most of a hundred, where a held window thread gets one.
    EXPECT_GE(ticks, 60) << "the window thread stopped ticking during the open";
    SilentResolver::Release();
    for (int i = 0; i < 500 && HostLookupsRunning() != 0; ++i)
        std::this_thread::sleep_for(10ms);
    EXPECT_EQ(HostLookupsRunning(), 0);
}

TEST_F(TcpOpenWindowTest, ALinkOpenedOnTheWindowThreadCarriesBytes) {
    SetHostLookupFunction(LoopbackLookup);
    Clock::duration took{};
    DWORD error = 0;
    HCOMM port = OpenOnWindowThread(&took, &error);
    ASSERT_NE(port, nullptr) << error;
    EXPECT_LT(took, 2s);
    int peer = -1;
    for (int i = 0; i < 200 && peer < 0; ++i) {
        peer = accept(listener, nullptr, nullptr);
        if (peer < 0) std::this_thread::sleep_for(10ms);
    }
    ASSERT_GE(peer, 0);
    DWORD written = 0;
    ASSERT_TRUE(WriteFile(port, "ATZ\r", 4, &written, nullptr));
    char buffer[8] = {};
    ssize_t got = -1;
    for (int i = 0; i < 200 && got < 0; ++i) {
        got = recv(peer, buffer, sizeof buffer, MSG_DONTWAIT);
        if (got < 0) std::this_thread::sleep_for(10ms);
    }
    ASSERT_EQ(got, 4);
    EXPECT_EQ(std::string(buffer, 4), "ATZ\r");
    CloseHandle(port);
    close(peer);
}

} // namespace
