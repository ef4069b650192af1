// The serial port with its real reader thread on a real pty, opened and closed on the headless
// window thread: closing while the reader is blocked, reopening for the next call, a device
// that vanishes under the reader, the host log of each opening and the two run commands.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "clock/module_directory.h"
#include "clock/settings.h"
#include "engine/engine_state.h"
#include "link/host_log.h"
#include "link/modem.h"
#include "link/serial_port.h"
#include "platform/exclusive_file.h"
#include "platform/headless/headless_window.h"
#include "pty_pair.h"

namespace {

using Clock = std::chrono::steady_clock;

void IgnoreMessages(HWND, UINT, WPARAM, LPARAM) {}

class SerialPortRealTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(pty.Ok());
        home.MapPorts("COM1=" + pty.SlavePath() + "\nCOM2=/dev/quorvane-no-such-tty\n");
        ASSERT_EQ(FillModuleDirectory(), 1);
        ResetEngineState(); // PortState 2: received lines are not the dialogue's business here
        window = HeadlessWindowStart(IgnoreMessages);
        SetConnectionOf(window, &record);
    }

    void TearDown() override {
        Close();
        SetConnectionOf(window, nullptr);
        HeadlessWindowStop();
    }

    // OpenPort and ClosePort run on the window thread, as in the program.
    std::int32_t Open() {
        std::int32_t result = -1;
        HeadlessWindowRun([&] { result = OpenPort(window); });
        return result;
    }
    std::int32_t Close() {
        std::int32_t result = -1;
        HeadlessWindowRun([&] { result = ClosePort(window); });
        return result;
    }

    bool WaitForReaderEnd(int ms) {
        auto end = Clock::now() + std::chrono::milliseconds(ms);
        while (record.ReaderId.load() != 0 && Clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        return record.ReaderId.load() == 0;
    }

    std::string HostLogPath() const { return home.Path() + "/ZODAZUZI.LOG"; }

    ScratchHome home;
    PtyPair pty;
    ConnectionRecord record;
    HWND window = nullptr;
};

TEST_F(SerialPortRealTest, CloseEndsABlockedReaderWithinOnePoll) {
    ASSERT_EQ(Open(), 1);
    EXPECT_EQ(HeadlessMenuItemState(256), int(MF_DISABLED | MF_GRAYED));
    EXPECT_EQ(HeadlessMenuItemState(257), int(MF_DISABLED | MF_GRAYED));
    EXPECT_TRUE(IsFileHeldExclusively(HostLogPath().c_str()));

    // Commands go out as written, and what the host sends is kept for the log.
    EXPECT_EQ(WriteBlock(window, "ATZ\r", 4), 1);
    EXPECT_EQ(pty.Receive(1000, "ATZ\r"), "ATZ\r");
    pty.Send("ATZ\r\r\nOK\r\n\x1b[1m\t*\r\n");
    std::this_thread::sleep_for(std::chrono::milliseconds(200)); // the reader is blocked again

    auto start = Clock::now();
    EXPECT_EQ(Close(), 1);
    auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
    EXPECT_LT(took.count(), 160); // one 100 ms poll and the time to hand the call over
    EXPECT_EQ(record.ReaderId.load(), 0u);
    EXPECT_EQ(record.ReaderHandle.load(), nullptr);
    EXPECT_EQ(record.PortOpen.load(), 0);
    EXPECT_EQ(HeadlessMenuItemState(256), int(MF_ENABLED));
    EXPECT_EQ(HeadlessMenuItemState(257), int(MF_ENABLED));
    EXPECT_EQ(Engine.Busy.load(), 0);
    EXPECT_FALSE(IsFileHeldExclusively(HostLogPath().c_str()));
    EXPECT_EQ(home.Read("ZODAZUZI.LOG"), "ATZ\r\r\nOK\r\n [1m *\r\n");
}

TEST_F(SerialPortRealTest, AClosedPortReopensForTheNextCall) {
    ASSERT_EQ(Open(), 1);
    pty.Send("first call\r\n");
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ASSERT_EQ(Close(), 1);
    EXPECT_EQ(home.Read("ZODAZUZI.LOG"), "first call\r\n");

    ASSERT_EQ(Open(), 1);
    EXPECT_EQ(home.Read("ZODAZUZI.LOG"), ""); // emptied for this opening
    // Writes from two threads at once never mix their bytes.
    std::thread other([this] {
        for (int i = 0; i < 50; ++i)
            WriteBlock(window, "TELJJY\r", 7);
    });
    for (int i = 0; i < 50; ++i)
        WriteBlock(window, "ATH0\r", 5);
    other.join();
    std::string sent;
    for (int i = 0; i < 100 && sent.size() < 600; ++i)
        sent += pty.Receive(20);
    EXPECT_EQ(sent.size(), 600u);
    std::size_t teljjy = 0, ath0 = 0;
    for (std::size_t at = 0; at < sent.size();) {
        if (sent.compare(at, 7, "TELJJY\r") == 0) {
            ++teljjy;
            at += 7;
        } else if (sent.compare(at, 5, "ATH0\r") == 0) {
            ++ath0;
            at += 5;
        } else {
            ADD_FAILURE() << "mixed bytes at " << at;
            break;
        }
    }
    EXPECT_EQ(teljjy, 50u);
    EXPECT_EQ(ath0, 50u);
    pty.Send("second call\r\n");
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ASSERT_EQ(Close(), 1);
    EXPECT_EQ(home.Read("ZODAZUZI.LOG"), "second call\r\n");
}

TEST_F(SerialPortRealTest, AVanishedDeviceEndsTheReaderAndKeepsTheHostLog) {
    ASSERT_EQ(Open(), 1);
    pty.Send("CONNECT 9600\r\n47999 90-04-18 21:39:15");
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    pty.CloseMaster(); // the USB adapter is pulled
    ASSERT_TRUE(WaitForReaderEnd(1000));
    EXPECT_EQ(record.PortOpen.load(), 1); // the engine closes it at its next new second
    EXPECT_EQ(home.Read("ZODAZUZI.LOG"), "CONNECT 9600\r\n47999 90-04-18 21:39:15");
    // A command to the vanished device fails instead of hanging.
    auto start = Clock::now();
    WriteBlock(window, "ATH0\r", 5);
    EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count(),
              1000);

    start = Clock::now();
    EXPECT_EQ(Close(), 1);
    EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count(),
              100);
    EXPECT_EQ(record.PortOpen.load(), 0);
    EXPECT_EQ(HeadlessMenuItemState(256), int(MF_ENABLED));
    EXPECT_EQ(home.Read("ZODAZUZI.LOG"), "CONNECT 9600\r\n47999 90-04-18 21:39:15");
}

TEST_F(SerialPortRealTest, TheModemIsReadWhileTheHostLogBoxStaysOpen) {
    // Another program holds ZODAZUZI.LOG, and nobody answers the box that says so. The box
    // holds nobody: the port is open at once, and the reader hears the modem's OK and the
    // dialogue sends its next command while the box is still open.
    HXFILE other = CreateExclusiveFile(HostLogPath().c_str());
    ASSERT_NE(other, nullptr);
    std::snprintf(settings.command, sizeof settings.command, "%s", "AT&F");
    Modem.ModemState = AwaitResetOk;
    Modem.LinePosition = 0;
    Modem.LineBuffer[0] = '\0';
    Engine.PortState = 0; // the engine opened it for a run
    HeadlessHoldBoxes(true);
    EXPECT_EQ(Open(), 1);
    ASSERT_EQ(HeadlessMessageBoxes().size(), 1u);
    EXPECT_EQ(HeadlessMessageBoxes().at(0).text, "Can't Create 'ZODAZUZI.LOG'.");

    pty.Send("ATZ\r\r\nOK\r\n");
    EXPECT_EQ(pty.Receive(2000, "AT&F\r"), "AT&F\r");
    EXPECT_EQ(HeadlessMessageBoxes().size(), 1u); // still open

    HeadlessHoldBoxes(false);
    Engine.PortState = 2;
    EXPECT_EQ(Close(), 1);
    CloseHandle(other);
    EXPECT_EQ(home.Read("ZODAZUZI.LOG"), ""); // the other's file: nothing of ours went in
}

TEST_F(SerialPortRealTest, ProbeOpensAndClosesTheRealPort) {
    EXPECT_EQ(ProbePort(1), 1);
    EXPECT_EQ(ProbePort(2), 0);
    EXPECT_EQ(record.PortOpen.load(), 0);
    EXPECT_EQ(record.PortNumber, 1);
    EXPECT_EQ(home.Read("ZODAZUZI.LOG"), "");
}

} // namespace
