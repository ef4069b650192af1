// The serial port and the host log against the fake serial device: opening and its failures,
// line settings, the reader handing chunks to the dialogue and the log, reads and writes with
// their pending and failed paths, closing, probing, and the host log's buffer and file.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <thread>

#include "clock/module_directory.h"
#include "clock/settings.h"
#include "engine/engine_state.h"
#include "fake/fake_clock.h"
#include "fake/fake_message_box.h"
#include "fake/fake_serial.h"
#include "fake/fake_window.h"
#include "file_test_support.h"
#include "link/host_log.h"
#include "link/modem.h"
#include "link/port_devices.h"
#include "link/serial_port.h"
#include "platform/clock.h"
#include "platform/exclusive_file.h"

namespace {

class SerialPortTest : public ::testing::Test {
  protected:
    void SetUp() override {
        FakeWindow::Reset();
        FakeMessageBox::Reset();
        FakeSerial::Reset();
        ResetEngineState();
        settings = Settings{};
        Modem.ModemState = AwaitResetOk;
        Modem.LinePosition = 0;
        Modem.LineBuffer[0] = '\0';
        char pattern[] = "/tmp/quorvane-serial-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        directory = pattern;
        std::snprintf(ModuleDirectory, sizeof ModuleDirectory, "%s/", directory.c_str());
        window = FakeWindow::Window();
        record = new ConnectionRecord;
        SetConnectionOf(window, record);
    }

    void TearDown() override {
        ClosePort(window);
        SetConnectionOf(window, nullptr);
        delete record;
        FakeSerial::Reset();
        std::error_code ignored;
        std::filesystem::remove_all(directory, ignored);
    }

    std::string HostLogPath() const { return directory + "/ZODAZUZI.LOG"; }

    std::string HostLogFile() const {
        std::ifstream in(HostLogPath(), std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    bool HostLogExists() const { return std::filesystem::exists(HostLogPath()); }

    static std::vector<std::pair<UINT, UINT>> MenuCalls() {
        std::vector<std::pair<UINT, UINT>> calls;
        for (const auto& call : FakeWindow::CallsOf(FakeWindow::CallKind::EnableMenuItem))
            calls.emplace_back(call.item, call.flags);
        return calls;
    }

    std::string directory;
    HWND window = nullptr;
    ConnectionRecord* record = nullptr;
};

constexpr DWORD kAllPurges = PURGE_TXABORT | PURGE_RXABORT | PURGE_TXCLEAR | PURGE_RXCLEAR;
constexpr UINT kGrayed = MF_DISABLED | MF_GRAYED;

// A port whose device was chosen since the start opens that device; the others their name.
TEST_F(SerialPortTest, APortOpensTheDeviceChosenForIt) {
    ScopedEnv config("XDG_CONFIG_HOME", directory.c_str()); // no settings file: ttyS defaults
    ResetPortDevices();
    ChoosePortDevice(2, "tcp:modem.lan:7001");
    record->PortNumber = 2;
    ASSERT_EQ(OpenPort(window), 1);
    ClosePort(window);
    record->PortNumber = 1;
    ASSERT_EQ(OpenPort(window), 1);
    ClosePort(window);
    ResetPortDevices();
    EXPECT_EQ(FakeSerial::Opened(), (std::vector<std::string>{"tcp:modem.lan:7001", "COM1"}));
}

TEST_F(SerialPortTest, OpenSetsUpThePortAndCloseUndoesIt) {
    record->BaudRate = 2400;
    ASSERT_EQ(OpenPort(window), 1);

    EXPECT_EQ(FakeSerial::Opened(), std::vector<std::string>{"COM1"});
    EXPECT_EQ(FakeSerial::Mask(), EV_RXCHAR);
    EXPECT_EQ(FakeSerial::Purges(), std::vector<DWORD>{kAllPurges});
    COMMTIMEOUTS t = FakeSerial::Timeouts();
    EXPECT_EQ(t.ReadIntervalTimeout, MAXDWORD);
    EXPECT_EQ(t.ReadTotalTimeoutMultiplier, 0u);
    EXPECT_EQ(t.ReadTotalTimeoutConstant, 0u);
    EXPECT_EQ(t.WriteTotalTimeoutMultiplier, 0u);
    EXPECT_EQ(t.WriteTotalTimeoutConstant, 5000u);

    // 8N1 with RTS/CTS, DTR enabled, no XON/XOFF; what the port had elsewhere stays.
    DCB dcb = FakeSerial::LastDcb();
    EXPECT_EQ(dcb.BaudRate, 2400u);
    EXPECT_EQ(dcb.ByteSize, 8);
    EXPECT_EQ(dcb.Parity, NOPARITY);
    EXPECT_EQ(dcb.StopBits, ONESTOPBIT);
    EXPECT_EQ(dcb.fBinary, 1u);
    EXPECT_EQ(dcb.fParity, 1u);
    EXPECT_EQ(dcb.fOutxCtsFlow, 1u);
    EXPECT_EQ(dcb.fRtsControl, RTS_CONTROL_HANDSHAKE);
    EXPECT_EQ(dcb.fOutxDsrFlow, 0u);
    EXPECT_EQ(dcb.fDtrControl, DTR_CONTROL_ENABLE);
    EXPECT_EQ(dcb.fOutX, 0u);
    EXPECT_EQ(dcb.fInX, 0u);
    EXPECT_EQ(dcb.XonChar, 17);
    EXPECT_EQ(dcb.XoffChar, 19);
    EXPECT_EQ(dcb.XonLim, 100);
    EXPECT_EQ(dcb.XoffLim, 100);
    EXPECT_EQ(dcb.fNull, 1u);
    EXPECT_EQ(dcb.EofChar, 26);

    EXPECT_TRUE(FakeSerial::Dtr());
    EXPECT_EQ(MenuCalls(), (std::vector<std::pair<UINT, UINT>>{{257, kGrayed}, {256, kGrayed}}));
    EXPECT_EQ(Engine.Busy.load(), 1);
    EXPECT_EQ(record->PortOpen.load(), 1);
    EXPECT_NE(record->ReaderId.load(), 0u);
    EXPECT_NE(record->ReaderHandle.load(), nullptr);
    EXPECT_EQ(FakeSerial::ThreadsStarted(), 1);
    ASSERT_TRUE(HostLogExists());
    EXPECT_TRUE(IsFileHeldExclusively(HostLogPath().c_str()));

    // A second opening changes nothing.
    FakeWindow::ClearCalls();
    EXPECT_EQ(OpenPort(window), 0);
    EXPECT_EQ(FakeSerial::OpenAttempts(), 1);
    EXPECT_TRUE(MenuCalls().empty());
    EXPECT_EQ(record->PortOpen.load(), 1);

    EXPECT_EQ(ClosePort(window), 1);
    EXPECT_EQ(FakeSerial::Escapes(), (std::vector<DWORD>{SETDTR, CLRDTR}));
    EXPECT_EQ(FakeSerial::Purges(), (std::vector<DWORD>{kAllPurges, kAllPurges}));
    EXPECT_FALSE(FakeSerial::IsOpen());
    EXPECT_EQ(FakeSerial::ThreadsRunning(), 0);
    EXPECT_EQ(record->PortOpen.load(), 0);
    EXPECT_EQ(record->ReaderId.load(), 0u);
    EXPECT_EQ(record->ReaderHandle.load(), nullptr);
    EXPECT_EQ(MenuCalls(),
              (std::vector<std::pair<UINT, UINT>>{{257, MF_ENABLED}, {256, MF_ENABLED}}));
    EXPECT_EQ(Engine.Busy.load(), 0);
    EXPECT_FALSE(IsFileHeldExclusively(HostLogPath().c_str()));
    EXPECT_EQ(record->HostLogHandle, nullptr);

    // Closing a closed port does nothing at all.
    FakeWindow::ClearCalls();
    EXPECT_EQ(ClosePort(window), 1);
    EXPECT_TRUE(MenuCalls().empty());
    EXPECT_EQ(FakeSerial::Escapes().size(), 2u);

    // ... and the port opens again for the next call.
    EXPECT_EQ(OpenPort(window), 1);
    EXPECT_EQ(FakeSerial::Opened().size(), 2u);
}

TEST_F(SerialPortTest, PortNumbersNameTheirDevices) {
    const struct {
        BYTE number;
        const char* name;
    } cases[] = {{0, "COM0"}, {1, "COM1"},          {2, "COM2"},         {3, "COM3"},
                 {4, "COM4"}, {5, "\\\\.\\TELNET"}, {9, "\\\\.\\TELNET"}};
    for (const auto& c : cases) {
        FakeSerial::Reset();
        record->PortNumber = c.number;
        ASSERT_EQ(OpenPort(window), 1) << int(c.number);
        EXPECT_EQ(FakeSerial::OpenName(), c.name) << int(c.number);
        EXPECT_EQ(ClosePort(window), 1);
    }
}

TEST_F(SerialPortTest, MissingDeviceFailsWithoutHostLogOrMenuChange) {
    FakeSerial::FailOpen("COM1", ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(OpenPort(window), 0);
    EXPECT_EQ(record->PortOpen.load(), 0);
    EXPECT_EQ(record->ReaderId.load(), 0u);
    EXPECT_EQ(FakeSerial::ThreadsStarted(), 0);
    EXPECT_TRUE(MenuCalls().empty());
    EXPECT_EQ(Engine.Busy.load(), 0);
    EXPECT_FALSE(HostLogExists());
    EXPECT_TRUE(FakeMessageBox::Boxes().empty());
    // The engine then closes nothing: the port was never open.
    EXPECT_EQ(ClosePort(window), 1);
    EXPECT_TRUE(MenuCalls().empty());
}

TEST_F(SerialPortTest, FailuresAfterOpeningTheDeviceCloseItAndReleaseTheHostLog) {
    // Line settings refused, or the reader cannot be started: the device is closed and the
    // host log, created, is not left held (else the next opening could not create it).
    for (int failure = 0; failure < 2; ++failure) {
        SCOPED_TRACE(failure == 0 ? "line settings refused" : "no reader thread");
        FakeSerial::Reset();
        FakeWindow::ClearCalls();
        std::filesystem::remove(HostLogPath());
        if (failure == 0)
            FakeSerial::FailSetCommState(true);
        else
            FakeSerial::FailCreateThread(true);
        EXPECT_EQ(OpenPort(window), 0);
        EXPECT_FALSE(FakeSerial::IsOpen());
        EXPECT_EQ(record->PortOpen.load(), 0);
        EXPECT_EQ(record->ReaderId.load(), 0u);
        EXPECT_TRUE(MenuCalls().empty());
        EXPECT_EQ(Engine.Busy.load(), 0);
        EXPECT_TRUE(HostLogExists());
        EXPECT_FALSE(IsFileHeldExclusively(HostLogPath().c_str()));
        EXPECT_EQ(record->HostLogHandle, nullptr);
        EXPECT_TRUE(FakeMessageBox::Boxes().empty());
    }
    // The next opening works and creates its host log.
    FakeSerial::Reset();
    EXPECT_EQ(OpenPort(window), 1);
    EXPECT_TRUE(IsFileHeldExclusively(HostLogPath().c_str()));
}

TEST_F(SerialPortTest, HostLogThatCannotBeCreatedIsShownAndThePortStaysUsable) {
    { std::ofstream(HostLogPath()) << "kept"; }
    HXFILE other = CreateExclusiveFile(HostLogPath().c_str()); // another program holds it
    ASSERT_NE(other, nullptr);
    WriteFile(other, "held", 4, nullptr);

    EXPECT_EQ(OpenPort(window), 1);
    EXPECT_EQ(record->HostLogHandle, nullptr);
    auto boxes = FakeMessageBox::Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "Can't Create 'ZODAZUZI.LOG'.");
    EXPECT_EQ(boxes[0].caption, "Quorvane");
    EXPECT_EQ(boxes[0].style, MB_ICONEXCLAMATION);
    EXPECT_EQ(boxes[0].owner, window);
    auto calls = FakeMessageBox::Calls();
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0].kind, FakeMessageBox::CallKind::SetForegroundWindow);
    EXPECT_EQ(calls[1].kind, FakeMessageBox::CallKind::SetFocus);
    EXPECT_EQ(calls[2].kind, FakeMessageBox::CallKind::MessageBox);

    // The port works: commands go out, and closing writes nothing into the other's file.
    EXPECT_EQ(WriteBlock(window, "ATZ\r", 4), 1);
    EXPECT_EQ(FakeSerial::Written(), "ATZ\r");
    EXPECT_EQ(ClosePort(window), 1);
    CloseHandle(other);
    EXPECT_EQ(HostLogFile(), "held");
}

TEST_F(SerialPortTest, ReaderReadsTheModemWhileTheHostLogBoxIsOpen) {
    // An unattended run: ZODAZUZI.LOG cannot be created and its box stays open, as nobody is
    // there to press OK. The box holds nothing: OpenPort returns at once, and the modem's
    // answers reach the dialogue while the box is open, else the run would hear no OK.
    FakeSerial::SetReaderMode(FakeSerial::ReaderMode::Threaded);
    std::snprintf(settings.command, sizeof settings.command, "%s", "AT&F");
    { std::ofstream(HostLogPath()) << "kept"; }
    HXFILE other = CreateExclusiveFile(HostLogPath().c_str()); // another program holds it
    ASSERT_NE(other, nullptr);
    Engine.PortState = 0; // the engine opens it for a run
    FakeMessageBox::HoldBoxes(true);

    // What comes in while OpenPort is still making the log (the box is being asked for) is
    // kept for the log's text as the buffer would keep it: after the modem's 10 bytes, 30
    // chunks of 80 overflow its 2000 at the 25th, which starts it again.
    std::string kept;
    FakeMessageBox::OnShow([&](const FakeMessageBox::Box&) {
        FakeSerial::Deliver("ATZ\r\r\nOK\r\n");
        EXPECT_TRUE(FakeSerial::WaitUntilIdle(2000));
        Engine.PortState = 2; // later lines are not the dialogue's business here
        for (int i = 0; i < 30; ++i) {
            std::string chunk(80, static_cast<char>('a' + i % 26));
            if (i >= 24) kept += chunk;
            FakeSerial::Deliver(chunk);
            ASSERT_TRUE(FakeSerial::WaitUntilIdle(2000));
        }
    });
    EXPECT_EQ(OpenPort(window), 1);
    FakeMessageBox::OnShow(nullptr);
    EXPECT_EQ(FakeMessageBox::OpenBoxesNobodyWaitsFor(), 1); // still open, nobody waits
    EXPECT_EQ(FakeMessageBox::Boxes().back().text, "Can't Create 'ZODAZUZI.LOG'.");
    EXPECT_EQ(Modem.ModemState.load(), AwaitInitOk);
    EXPECT_EQ(FakeSerial::Written(), "AT&F\r");
    EXPECT_EQ(record->HostLogHandle, nullptr);

    FakeSerial::Deliver("CONNECT 9600\r\n");
    EXPECT_TRUE(FakeSerial::WaitUntilIdle(2000));
    EXPECT_EQ(std::string(HostLog.HostLogBuffer), kept + "CONNECT 9600\r\n");
    EXPECT_EQ(HostLog.HostLogCount, 6 * 80 + 14);
    EXPECT_EQ(ClosePort(window), 1);
    CloseHandle(other);
    EXPECT_EQ(HostLogFile(), ""); // the other's file: truncated by it, nothing of ours in it

    // The box is still open at the next opening: the same notice is not shown a second time.
    other = CreateExclusiveFile(HostLogPath().c_str());
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(OpenPort(window), 1);
    EXPECT_EQ(FakeMessageBox::Boxes().size(), 1u);
    EXPECT_EQ(ClosePort(window), 1);
    FakeMessageBox::CloseBox(); // someone reads it at last; the next failure is said again
    EXPECT_EQ(OpenPort(window), 1);
    EXPECT_EQ(FakeMessageBox::Boxes().size(), 2u);
    EXPECT_EQ(ClosePort(window), 1);
    CloseHandle(other);
    FakeMessageBox::HoldBoxes(false);

    // The device goes away while OpenPort is making the log: the reader ends before the log is
    // settled, and the port still closes cleanly afterwards with nothing left held.
    FakeSerial::Reset();
    FakeSerial::SetReaderMode(FakeSerial::ReaderMode::Threaded);
    other = CreateExclusiveFile(HostLogPath().c_str());
    ASSERT_NE(other, nullptr);
    FakeMessageBox::OnShow([&](const FakeMessageBox::Box&) {
        FakeSerial::Deliver("NO CARRIER\r\n");
        EXPECT_TRUE(FakeSerial::WaitUntilIdle(2000));
        FakeSerial::Vanish();
        for (int i = 0; i < 500 && record->ReaderId.load() != 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_EQ(record->ReaderId.load(), 0u);
    });
    EXPECT_EQ(OpenPort(window), 1);
    FakeMessageBox::OnShow(nullptr);
    EXPECT_EQ(record->HostLogHandle, nullptr);
    EXPECT_EQ(ClosePort(window), 1);
    EXPECT_EQ(Engine.Busy.load(), 0);
    CloseHandle(other);
    EXPECT_FALSE(IsFileHeldExclusively(HostLogPath().c_str()));
}

TEST_F(SerialPortTest, ReaderHandsChunksToTheDialogueAndTheHostLog) {
    FakeSerial::SetReaderMode(FakeSerial::ReaderMode::Threaded);
    std::snprintf(settings.command, sizeof settings.command, "%s", "AT&F");
    ASSERT_EQ(OpenPort(window), 1);
    Engine.PortState = 0; // the engine opened it for a run

    // The modem answers the reset: the dialogue hears "OK" and sends the initialise command.
    FakeSerial::Deliver("ATZ\r\r\nOK\r\n");
    ASSERT_TRUE(FakeSerial::WaitUntilIdle());
    EXPECT_EQ(Modem.ModemState.load(), AwaitInitOk);
    EXPECT_EQ(FakeSerial::Written(), "AT&F\r");

    // 200 bytes are read 80 at a time; a NUL cuts its chunk in the log (bytes 81-159 here).
    Engine.PortState = 2; // later lines are not the dialogue's business here
    std::string block;
    for (int i = 0; i < 200; ++i)
        block += static_cast<char>('A' + i % 26);
    block[85] = '\0';
    FakeSerial::Deliver(block);
    ASSERT_TRUE(FakeSerial::WaitUntilIdle());
    FakeSerial::Deliver("tab\there esc\x1b end\x7f\xe9\r\n");
    ASSERT_TRUE(FakeSerial::WaitUntilIdle());
    EXPECT_EQ(ClosePort(window), 1);

    std::string expected = "ATZ\r\r\nOK\r\n" + block.substr(0, 85) + block.substr(160) +
                           "tab here esc  end\x7f\xe9\r\n";
    EXPECT_EQ(HostLogFile(), expected);
}

TEST_F(SerialPortTest, ReaderEndsWhenTheDeviceVanishesAndKeepsTheHostLog) {
    FakeSerial::SetReaderMode(FakeSerial::ReaderMode::Threaded);
    ASSERT_EQ(OpenPort(window), 1);
    FakeSerial::Deliver("CONNECT 9600\r\n");
    ASSERT_TRUE(FakeSerial::WaitUntilIdle());
    FakeSerial::Vanish();
    for (int i = 0; i < 500 && record->ReaderId.load() != 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(record->ReaderId.load(), 0u);
    EXPECT_EQ(record->PortOpen.load(), 1); // still the engine's to close
    EXPECT_EQ(HostLogFile(), "CONNECT 9600\r\n");
    EXPECT_FALSE(IsFileHeldExclusively(HostLogPath().c_str()));

    EXPECT_EQ(ClosePort(window), 1);
    EXPECT_FALSE(FakeSerial::IsOpen());
    EXPECT_EQ(Engine.Busy.load(), 0);
    EXPECT_EQ(HostLogFile(), "CONNECT 9600\r\n");
}

TEST_F(SerialPortTest, ReaderWithoutItsEventSaysSoAndEnds) {
    FakeSerial::SetReaderMode(FakeSerial::ReaderMode::Threaded);
    FakeSerial::FailCreateEvent(true);
    ASSERT_EQ(OpenPort(window), 1);
    for (int i = 0; i < 500 && record->ReaderId.load() != 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(record->ReaderId.load(), 0u);
    auto boxes = FakeMessageBox::Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].owner, nullptr);
    EXPECT_EQ(boxes[0].text, "Failed to create event for thread!");
    EXPECT_EQ(boxes[0].caption, "NUV Error!");
    EXPECT_EQ(boxes[0].style, MB_ICONEXCLAMATION);
    // The host log is released, the port stays open until ClosePort.
    EXPECT_FALSE(IsFileHeldExclusively(HostLogPath().c_str()));
    EXPECT_EQ(record->PortOpen.load(), 1);
    EXPECT_EQ(ClosePort(window), 1);
    EXPECT_FALSE(FakeSerial::IsOpen());
}

TEST_F(SerialPortTest, ReaderThatCannotSetItsMaskEndsQuietlyAndReleasesTheHostLog) {
    // The reader runs while OpenPort makes the host log, so it may end before or after the
    // log exists: either way the log is released and nothing is shown. Many rounds meet both.
    for (int round = 0; round < 50; ++round) {
        SCOPED_TRACE(round);
        FakeSerial::Reset();
        FakeSerial::SetReaderMode(FakeSerial::ReaderMode::Threaded);
        FakeSerial::FailSetCommMask(true);
        ASSERT_EQ(OpenPort(window), 1);
        for (int i = 0; i < 500 && record->ReaderId.load() != 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_EQ(record->ReaderId.load(), 0u);
        EXPECT_EQ(record->ReaderHandle.load(), nullptr);
        EXPECT_TRUE(FakeMessageBox::Boxes().empty());
        EXPECT_FALSE(IsFileHeldExclusively(HostLogPath().c_str()));
        EXPECT_EQ(record->HostLogHandle, nullptr);
        EXPECT_EQ(record->PortOpen.load(), 1);
        EXPECT_EQ(ClosePort(window), 1);
        EXPECT_FALSE(FakeSerial::IsOpen());
        EXPECT_EQ(Engine.Busy.load(), 0);
        if (HasFailure()) break;
    }
}

TEST_F(SerialPortTest, ReaderStuckInItsWaitIsReleasedByClosingTheDevice) {
    // The mask change does not reach the reader: ClosePort polls 25 times 100 ms, drops DTR,
    // purges, closes the device (which ends the wait) and then waits in 500 ms steps.
    FakeSerial::SetReaderMode(FakeSerial::ReaderMode::Threaded);
    FakeSerial::IgnoreMaskChanges(true);
    ASSERT_EQ(OpenPort(window), 1);
    ASSERT_TRUE(FakeSerial::WaitUntilIdle()); // the reader is in its wait
    FakeWindow::ClearCalls();

    EXPECT_EQ(ClosePort(window), 1);
    auto sleeps = FakeWindow::CallsOf(FakeWindow::CallKind::Sleep);
    ASSERT_GE(sleeps.size(), 25u);
    for (std::size_t i = 0; i < sleeps.size(); ++i)
        EXPECT_EQ(sleeps[i].ms, i < 25 ? 100u : 500u) << i;
    EXPECT_EQ(FakeSerial::Escapes(), (std::vector<DWORD>{SETDTR, CLRDTR}));
    EXPECT_EQ(FakeSerial::Purges(), (std::vector<DWORD>{kAllPurges, kAllPurges}));
    EXPECT_FALSE(FakeSerial::IsOpen());
    EXPECT_EQ(record->ReaderId.load(), 0u);
    EXPECT_EQ(FakeSerial::ThreadsRunning(), 0);
    EXPECT_EQ(MenuCalls(),
              (std::vector<std::pair<UINT, UINT>>{{257, MF_ENABLED}, {256, MF_ENABLED}}));
    EXPECT_EQ(Engine.Busy.load(), 0);
    EXPECT_FALSE(IsFileHeldExclusively(HostLogPath().c_str()));
}

TEST_F(SerialPortTest, ReadBlockReadsWhatIsQueuedAndFinishesPendingReads) {
    ASSERT_EQ(OpenPort(window), 1);
    char buffer[100] = {};
    EXPECT_EQ(ReadBlock(window, buffer, 80), 0); // nothing queued

    FakeSerial::Deliver("0123456789");
    EXPECT_EQ(ReadBlock(window, buffer, 4), 4);
    EXPECT_EQ(std::string(buffer, 4), "0123");

    FakeSerial::ScriptRead(ERROR_IO_PENDING, 2); // two ERROR_IO_INCOMPLETE, then done
    EXPECT_EQ(ReadBlock(window, buffer, 80), 6);
    EXPECT_EQ(FakeSerial::DebugOutput(), std::vector<std::string>{"\n\rIO Pending"});

    FakeSerial::ScriptRead(ERROR_GEN_FAILURE);
    FakeSerial::Deliver("xyz");
    EXPECT_EQ(ReadBlock(window, buffer, 80), 0);
    EXPECT_EQ(FakeSerial::Pending(), 3u);
}

TEST_F(SerialPortTest, WriteBlockReportsOnlyWritesThatCannotStart) {
    ASSERT_EQ(OpenPort(window), 1);
    FakeWindow::Run(1234);
    EXPECT_EQ(WriteBlock(window, "ATZ\r", 4), 1);
    auto writes = FakeSerial::Writes();
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(writes[0].bytes, "ATZ\r");
    EXPECT_EQ(writes[0].tick, 1234);
    EXPECT_EQ(writes[0].device, "COM1");

    FakeSerial::ScriptWrite(ERROR_IO_PENDING, ERROR_GEN_FAILURE); // accepted, then fails
    EXPECT_EQ(WriteBlock(window, "ATH0\r", 5), 1);
    FakeSerial::ScriptWrite(ERROR_GEN_FAILURE); // cannot start
    EXPECT_EQ(WriteBlock(window, "BYE\r", 4), 0);
    EXPECT_EQ(FakeSerial::Written(), "ATZ\rATH0\r");
}

TEST_F(SerialPortTest, WithoutARecordNothingHappens) {
    SetConnectionOf(window, nullptr);
    char buffer[8];
    EXPECT_EQ(OpenPort(window), 0);
    EXPECT_EQ(ClosePort(window), 0);
    EXPECT_EQ(ConfigurePort(window), 0);
    EXPECT_EQ(ReadBlock(window, buffer, 8), 0);
    EXPECT_EQ(WriteBlock(window, "AT\r", 3), 0);
    EXPECT_EQ(FakeSerial::OpenAttempts(), 0);
    SetConnectionOf(window, record);
    // Another window has no record either.
    EXPECT_EQ(ConnectionOf(reinterpret_cast<HWND>(0x1234)), nullptr);
    EXPECT_EQ(ConnectionOf(window), record);
}

TEST_F(SerialPortTest, FakeResetFreesItsDevicesAndStaleHandlesFailCleanly) {
    // A long run of fresh starts (the fuzz target) must not keep every device it ever made,
    // and a record's handle from before the Reset must still fail instead of reaching freed
    // memory.
    ASSERT_EQ(OpenPort(window), 1);
    HCOMM first = record->PortHandle;
    ASSERT_EQ(ClosePort(window), 1);
    ASSERT_EQ(OpenPort(window), 1);
    HCOMM second = record->PortHandle;
    ASSERT_EQ(ClosePort(window), 1);
    EXPECT_EQ(FakeSerial::DevicesKept(), 2u);
    HCOMM open = OpenCommDevice("COM2"); // left open, as the fuzz target leaves its port
    ASSERT_NE(open, nullptr);

    FakeSerial::Reset();
    EXPECT_EQ(FakeSerial::DevicesKept(), 0u);
    for (HCOMM stale : {first, second, open}) {
        EXPECT_FALSE(SetCommMask(stale, EV_RXCHAR));
        EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
        DWORD mask = 7;
        EXPECT_FALSE(WaitCommEvent(stale, &mask));
        EXPECT_EQ(mask, 0u);
        DWORD written = 0;
        EXPECT_FALSE(WriteFile(stale, "AT\r", 3, &written, nullptr));
        EXPECT_FALSE(CloseHandle(stale));
    }
    record->PortHandle = open;
    EXPECT_EQ(WriteBlock(window, "AT\r", 3), 0);
    EXPECT_TRUE(FakeSerial::Written().empty());
    // Handles are never given out twice.
    HCOMM next = OpenCommDevice("COM1");
    EXPECT_NE(next, first);
    EXPECT_NE(next, second);
    EXPECT_NE(next, open);
    CloseHandle(next);
}

TEST_F(SerialPortTest, ProbeFindsTheFirstPortThatOpens) {
    FakeSerial::SetExistingDevices({"COM3", "COM4"});
    record->PortNumber = 1;
    EXPECT_EQ(ProbePort(1), 0);
    EXPECT_EQ(ProbePort(2), 0);
    EXPECT_EQ(ProbePort(3), 1);
    EXPECT_EQ(record->PortNumber, 1);
    EXPECT_FALSE(FakeSerial::IsOpen());
    EXPECT_EQ(record->PortOpen.load(), 0);
    EXPECT_EQ(Engine.Busy.load(), 0);
    // The probe that opened a device left the host log created, empty and free.
    EXPECT_TRUE(HostLogExists());
    EXPECT_EQ(HostLogFile(), "");
    EXPECT_FALSE(IsFileHeldExclusively(HostLogPath().c_str()));
}

// ---- the host log's buffer and file ----

TEST_F(SerialPortTest, HostLogBufferEmptiesWhenAChunkWouldOverflowIt) {
    const struct {
        int chunks;
        int size;
        int keptChunks; // the last chunks the file holds
    } cases[] = {{40, 50, 40}, {41, 50, 1},  {39, 51, 39}, {40, 51, 1},
                 {81, 50, 1},  {25, 80, 25}, {26, 80, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.chunks) + " chunks of " + std::to_string(c.size));
        ASSERT_EQ(CreateHostLog(window, record), 1);
        std::string all;
        for (int i = 0; i < c.chunks; ++i) {
            std::string chunk(static_cast<std::size_t>(c.size), static_cast<char>('a' + i % 26));
            all += chunk;
            AppendHostLog(chunk.data(), c.size);
        }
        WriteHostLog(record);
        EXPECT_EQ(record->HostLogHandle, nullptr);
        EXPECT_EQ(HostLogFile(), all.substr(all.size() - std::size_t(c.keptChunks * c.size)));
    }
}

TEST_F(SerialPortTest, HostLogCountsCutChunksWhole) {
    // A chunk cut at a NUL still counts with its full length toward the 2000 bytes.
    ASSERT_EQ(CreateHostLog(window, record), 1);
    std::string cut(80, 'x');
    cut[10] = '\0';
    for (int i = 0; i < 25; ++i)
        AppendHostLog(cut.data(), 80);
    EXPECT_EQ(HostLog.HostLogCount, 2000);
    EXPECT_EQ(std::string(HostLog.HostLogBuffer).size(), 250u);
    AppendHostLog("NEW", 3);
    EXPECT_EQ(HostLog.HostLogCount, 3);
    WriteHostLog(record);
    EXPECT_EQ(HostLogFile(), "NEW");

    // A chunk longer than the whole buffer keeps what fits and writes nothing beyond it.
    ASSERT_EQ(CreateHostLog(window, record), 1);
    std::string huge(2500, 'y');
    AppendHostLog(huge.data(), 2500);
    EXPECT_EQ(HostLog.HostLogCount, 2500);
    EXPECT_EQ(std::string(HostLog.HostLogBuffer), huge.substr(0, 2000));
    AppendHostLog("Z\r\n", 3);
    EXPECT_EQ(std::string(HostLog.HostLogBuffer), "Z\r\n");
    WriteHostLog(record);
    EXPECT_EQ(HostLogFile(), "Z\r\n");
}

TEST_F(SerialPortTest, SanitizeForLogBlanksControlCharactersOnly) {
    for (int c = 1; c < 256; ++c) {
        char text[4] = {'a', static_cast<char>(c), 'b', '\0'};
        EXPECT_EQ(SanitizeForLog(text), 3) << c;
        char expected = (c < 32 && c != 10 && c != 13) ? ' ' : static_cast<char>(c);
        EXPECT_EQ(text[1], expected) << c;
        EXPECT_EQ(text[0], 'a');
        EXPECT_EQ(text[2], 'b');
    }
    char empty[1] = {'\0'};
    EXPECT_EQ(SanitizeForLog(empty), 0);
    char stopped[] = "a\tb\0\tc";
    EXPECT_EQ(SanitizeForLog(stopped), 3);
    EXPECT_EQ(stopped[4], '\t'); // nothing past the end is touched
}

TEST_F(SerialPortTest, HostLogIsHeldExclusivelyWhileOpen) {
    { std::ofstream(HostLogPath()) << "last call's text"; }
    ASSERT_EQ(CreateHostLog(window, record), 1);
    EXPECT_EQ(HostLogFile(), ""); // truncated at creation
    EXPECT_TRUE(IsFileHeldExclusively(HostLogPath().c_str()));
    AppendHostLog("OK\r\n", 4);

    // A second opener fails and truncates nothing.
    EXPECT_EQ(CreateExclusiveFile(HostLogPath().c_str()), nullptr);
    ConnectionRecord second;
    EXPECT_EQ(CreateHostLog(window, &second), 0);
    EXPECT_EQ(second.HostLogHandle, nullptr);

    // The buffer was emptied by the second creation attempt, as at every opening of the port;
    // what the first holds is written at its end.
    AppendHostLog("CONNECT\r\n", 9);
    WriteHostLog(record);
    EXPECT_EQ(HostLogFile(), "CONNECT\r\n");
    EXPECT_FALSE(IsFileHeldExclusively(HostLogPath().c_str()));
    // Without a file nothing is written.
    WriteHostLog(&second);
    EXPECT_EQ(HostLogFile(), "CONNECT\r\n");
}

TEST_F(SerialPortTest, HostLogPlantedAsALinkFifoOrDirectoryIsNeitherFollowedNorWaitedOn) {
    enum class Plant { LinkToOwnFile, DanglingLink, Fifo, FifoWithReader, Directory };
    const struct {
        Plant kind;
        const char* name;
    } cases[] = {
        {Plant::LinkToOwnFile, "a link to a file of the user"},
        {Plant::DanglingLink, "a dangling link (its target would be created)"},
        {Plant::Fifo, "a FIFO nobody reads"},
        {Plant::FifoWithReader, "a FIFO somebody reads"},
        {Plant::Directory, "a directory"},
    };
    const std::string target = directory + "/target";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(HostLogPath());
        std::filesystem::remove(target);
        FakeMessageBox::Reset();
        int reader = -1;
        switch (c.kind) {
        case Plant::LinkToOwnFile:
            PutFile(target, "precious\n");
            ASSERT_EQ(symlink(target.c_str(), HostLogPath().c_str()), 0);
            break;
        case Plant::DanglingLink:
            ASSERT_EQ(symlink(target.c_str(), HostLogPath().c_str()), 0);
            break;
        case Plant::Fifo:
            ASSERT_EQ(mkfifo(HostLogPath().c_str(), 0600), 0);
            break;
        case Plant::FifoWithReader:
            ASSERT_EQ(mkfifo(HostLogPath().c_str(), 0600), 0);
            reader = open(HostLogPath().c_str(), O_RDONLY | O_NONBLOCK);
            ASSERT_GE(reader, 0);
            break;
        case Plant::Directory:
            ASSERT_TRUE(std::filesystem::create_directory(HostLogPath()));
            break;
        }
        std::int32_t created = -1;
        FinishesWithin(
            std::chrono::seconds(5), [&] { created = CreateHostLog(window, record); },
            [&] { ReleaseFifo(HostLogPath()); });
        EXPECT_EQ(created, 0);
        EXPECT_EQ(record->HostLogHandle, nullptr);
        CloseHostLog(record);
        auto boxes = FakeMessageBox::Boxes();
        EXPECT_EQ(boxes.size(), 1u);
        if (!boxes.empty()) {
            EXPECT_EQ(boxes[0].text, "Can't Create 'ZODAZUZI.LOG'.");
        }
        if (c.kind == Plant::LinkToOwnFile) {
            EXPECT_EQ(FileText(target), "precious\n"); // not emptied
        }
        if (c.kind == Plant::DanglingLink) {
            EXPECT_FALSE(std::filesystem::exists(target));
        }
        if (reader >= 0) {
            char byte;
            EXPECT_LE(read(reader, &byte, 1), 0); // nothing arrived
            close(reader);
        }
        EXPECT_TRUE(std::filesystem::is_symlink(HostLogPath()) ||
                    !std::filesystem::is_regular_file(HostLogPath()));
    }
}

} // namespace
