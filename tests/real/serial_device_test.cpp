// The POSIX serial device on a real pty and a real TCP link: port names mapped through the
// Ports section of NUV.INI, exclusive opening, raw bytes both ways, the blocking wait and what
// ends it (a mask change, closing, a vanished device), the write time-out, threads and events.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>

#include "platform/clock.h"
#include "platform/posix/host_lookup.h"
#include "platform/serial.h"
#include "pty_pair.h"
#include "tcp_loopback.h"

namespace {

using Clock = std::chrono::steady_clock;

long MsSince(Clock::time_point start) {
    return static_cast<long>(
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

class SerialDeviceTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(pty.Ok());
        home.MapPorts("COM1=" + pty.SlavePath() + "\nCOM2=/dev/quorvane-no-such-tty\n");
    }

    ScratchHome home;
    PtyPair pty;
};

// Waits on another thread; the result and the time it took come back.
struct WaitOnThread {
    explicit WaitOnThread(HCOMM port)
        : thread([this, port] {
              DWORD m = 0xFFFF;
              result = WaitCommEvent(port, &m);
              error = GetLastError();
              mask = m;
              done = true;
          }) {}
    ~WaitOnThread() {
        if (thread.joinable()) thread.join();
    }
    std::atomic<bool> done{false};
    std::atomic<BOOL> result{0};
    std::atomic<DWORD> error{0};
    std::atomic<DWORD> mask{0};
    std::thread thread;
};

TEST_F(SerialDeviceTest, RawBytesTravelBothWays) {
    HCOMM port = OpenCommDevice("COM1");
    ASSERT_NE(port, nullptr) << GetLastError();
    DCB dcb = {};
    ASSERT_TRUE(GetCommState(port, &dcb));
    dcb.BaudRate = 9600;
    dcb.ByteSize = 8;
    dcb.Parity = NOPARITY;
    dcb.StopBits = ONESTOPBIT;
    dcb.fOutxCtsFlow = 1;
    dcb.fRtsControl = RTS_CONTROL_HANDSHAKE;
    ASSERT_TRUE(SetCommState(port, &dcb));
    DCB back = {};
    ASSERT_TRUE(GetCommState(port, &back));
    EXPECT_EQ(back.BaudRate, 9600u);
    EXPECT_EQ(back.ByteSize, 8);
    EXPECT_EQ(back.Parity, NOPARITY);
    EXPECT_EQ(back.StopBits, ONESTOPBIT);
    EXPECT_TRUE(EscapeCommFunction(port, SETDTR)); // a pty has no modem lines: no failure
    EXPECT_TRUE(SetCommMask(port, EV_RXCHAR));
    COMMTIMEOUTS timeouts = {MAXDWORD, 0, 0, 0, 5000};
    ASSERT_TRUE(SetCommTimeouts(port, &timeouts));

    // Out: CR, LF, XON/XOFF and high bytes arrive untouched.
    const std::string out = std::string("ATZ\r\n\x11\x13\xff\x00 ", 10);
    DWORD written = 0;
    ASSERT_TRUE(WriteFile(port, out.data(), static_cast<DWORD>(out.size()), &written, nullptr));
    EXPECT_EQ(written, out.size());
    EXPECT_EQ(pty.Receive(1000, out), out);

    // In: the wait reports the characters, the queue count is right, reads return at once.
    const std::string in = std::string("OK\r\n\x03\x1a\x00\x7f", 8);
    pty.Send(in);
    DWORD mask = 0;
    ASSERT_TRUE(WaitCommEvent(port, &mask));
    EXPECT_EQ(mask, EV_RXCHAR);
    COMSTAT status = {};
    for (int i = 0; i < 100 && status.cbInQue < in.size(); ++i) {
        ASSERT_TRUE(ClearCommError(port, nullptr, &status));
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(status.cbInQue, in.size());
    char buffer[80] = {};
    DWORD got = 0;
    ASSERT_TRUE(ReadFile(port, buffer, 5, &got, nullptr));
    EXPECT_EQ(std::string(buffer, got), in.substr(0, 5));
    ASSERT_TRUE(ReadFile(port, buffer, 80, &got, nullptr));
    EXPECT_EQ(std::string(buffer, got), in.substr(5));
    ASSERT_TRUE(ReadFile(port, buffer, 80, &got, nullptr)); // nothing queued: 0 at once
    EXPECT_EQ(got, 0u);

    // Purge drops what waits.
    pty.Send("stale");
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_TRUE(PurgeComm(port, PURGE_RXABORT | PURGE_RXCLEAR | PURGE_TXABORT | PURGE_TXCLEAR));
    ASSERT_TRUE(ClearCommError(port, nullptr, &status));
    EXPECT_EQ(status.cbInQue, 0u);
    EXPECT_TRUE(EscapeCommFunction(port, CLRDTR));
    EXPECT_TRUE(CloseHandle(port));
    EXPECT_FALSE(CloseHandle(port)); // once only
    EXPECT_FALSE(SetCommMask(port, EV_RXCHAR));
}

// A read tells when its bytes had arrived: bytes queued when the wait woke arrived by the wake,
// however long the reader takes to read them (in pieces too); bytes that came in after the
// wake arrived by the read that took them.
TEST_F(SerialDeviceTest, AReadTellsTheInstantItsBytesHadArrived) {
    HCOMM port = OpenCommDevice("COM1");
    ASSERT_NE(port, nullptr) << GetLastError();
    ASSERT_TRUE(SetCommMask(port, EV_RXCHAR));
    EXPECT_EQ(GetReadInstant(port), 0); // nothing read yet

    pty.Send("12:00:11\r");
    std::this_thread::sleep_for(std::chrono::milliseconds(20)); // all of it queued
    const std::int64_t beforeWait = GetMonotonicNanoseconds();
    DWORD mask = 0;
    ASSERT_TRUE(WaitCommEvent(port, &mask));
    const std::int64_t afterWait = GetMonotonicNanoseconds();
    ASSERT_EQ(mask, EV_RXCHAR);
    std::this_thread::sleep_for(std::chrono::milliseconds(50)); // the reader is held
    char buffer[80] = {};
    DWORD got = 0;
    for (const DWORD piece : {5u, 80u}) {
        ASSERT_TRUE(ReadFile(port, buffer, piece, &got, nullptr));
        ASSERT_GT(got, 0u);
        EXPECT_GE(GetReadInstant(port), beforeWait);
        EXPECT_LE(GetReadInstant(port), afterWait);
    }
    EXPECT_GE(GetMonotonicNanoseconds() - GetReadInstant(port), 50'000'000);

    pty.Send("late\r"); // no wait woke for these
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const std::int64_t beforeRead = GetMonotonicNanoseconds();
    ASSERT_TRUE(ReadFile(port, buffer, 80, &got, nullptr));
    const std::int64_t afterRead = GetMonotonicNanoseconds();
    EXPECT_EQ(std::string(buffer, got), "late\r");
    EXPECT_GE(GetReadInstant(port), beforeRead);
    EXPECT_LE(GetReadInstant(port), afterRead);
    EXPECT_TRUE(CloseHandle(port));
    EXPECT_EQ(GetReadInstant(port), 0); // a closed handle
}

TEST_F(SerialDeviceTest, NamesMapThroughThePortsSection) {
    const struct {
        const char* name;
        DWORD error;
    } absent[] = {{"COM2", ERROR_FILE_NOT_FOUND},          // mapped to a path that is not there
                  {"COM0", ERROR_FILE_NOT_FOUND},          // no default for COM0
                  {"COM7", ERROR_FILE_NOT_FOUND},          // nor above COM4
                  {"\\\\.\\TELNET", ERROR_FILE_NOT_FOUND}, // no TELNET entry
                  {"LPT1", ERROR_FILE_NOT_FOUND}};
    for (const auto& a : absent) {
        EXPECT_EQ(OpenCommDevice(a.name), nullptr) << a.name;
        EXPECT_EQ(GetLastError(), a.error) << a.name;
    }
    // A path that is no terminal is no serial port.
    home.MapPorts("COM3=/dev/null\n");
    EXPECT_EQ(OpenCommDevice("COM3"), nullptr);
    // A TCP link needs host and port.
    for (const char* target : {"localhost", "localhost:", ":23"}) {
        home.MapPorts(std::string("TELNET=") + target + "\n");
        EXPECT_EQ(OpenCommDevice("\\\\.\\TELNET"), nullptr) << target;
        EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND) << target;
    }
}

TEST_F(SerialDeviceTest, OnlyATerminalCharacterDeviceIsAPort) {
    // Things a hostile neighbour may name as a port, or a slip of the user's: each is refused
    // at once through the open's failure path, nothing is written to it.
    const std::string dir = home.Path();
    { std::ofstream(dir + "/plain") << "kept"; }
    ASSERT_EQ(mkfifo((dir + "/fifo").c_str(), 0600), 0);
    std::filesystem::create_directory(dir + "/directory");
    int listener = socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(listener, 0);
    sockaddr_un socketAddress = {};
    socketAddress.sun_family = AF_UNIX;
    std::snprintf(socketAddress.sun_path, sizeof socketAddress.sun_path, "%s/socket", dir.c_str());
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&socketAddress), sizeof socketAddress), 0);
    std::filesystem::create_symlink("/dev/ptmx", dir + "/modem-link-to-ptmx");
    std::filesystem::create_symlink(pty.SlavePath(), dir + "/modem-by-id");

    // A writer blocked on the FIFO: opening the FIFO would let it go on.
    std::atomic<bool> writerIn{false};
    std::thread writer([&] {
        int fd = open((dir + "/fifo").c_str(), O_WRONLY);
        writerIn = true;
        if (fd >= 0) close(fd);
    });

    const struct {
        std::string path;
        const char* what;
    } refused[] = {{dir + "/plain", "a regular file"},
                   {dir + "/fifo", "a FIFO"},
                   {dir + "/directory", "a directory"},
                   {dir + "/socket", "a socket"},
                   {"/dev/null", "a character device that is no terminal"},
                   {"/dev/ptmx", "the pty multiplexer"},
                   {dir + "/modem-link-to-ptmx", "a link to the pty multiplexer"},
                   {"/dev/pts/ptmx", "the multiplexer of the pty file system"}};
    for (const auto& r : refused) {
        if (!std::filesystem::exists(r.path)) continue; // /dev/pts/ptmx is not everywhere
        home.MapPorts("COM3=" + r.path + "\n");
        // Mapped to a port, or named directly as the configuration dialog's choice is.
        for (const std::string& name : {std::string("COM3"), r.path}) {
            auto start = Clock::now();
            HCOMM port = OpenCommDevice(name.c_str());
            EXPECT_EQ(port, nullptr) << r.what << " as " << name;
            EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND) << r.what << " as " << name;
            EXPECT_LT(MsSince(start), 1000) << r.what << " as " << name;
            if (port != nullptr) CloseHandle(port);
        }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(writerIn.load()) << "the FIFO was opened";
    int reader = open((dir + "/fifo").c_str(), O_RDONLY | O_NONBLOCK); // lets the writer go
    writer.join();
    if (reader >= 0) close(reader);
    close(listener);
    EXPECT_EQ(home.Read("plain"), "kept");

    // A pty slave opens, by its path and through a link to it.
    for (const std::string& path : {pty.SlavePath(), dir + "/modem-by-id"}) {
        home.MapPorts("COM3=" + path + "\n");
        for (const std::string& name : {std::string("COM3"), path}) {
            HCOMM port = OpenCommDevice(name.c_str());
            EXPECT_NE(port, nullptr) << path << " as " << name << " " << GetLastError();
            if (port != nullptr) CloseHandle(port);
        }
    }
}

TEST_F(SerialDeviceTest, OpeningIsExclusive) {
    HCOMM first = OpenCommDevice("COM1");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(OpenCommDevice("COM1"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
    ASSERT_TRUE(CloseHandle(first));
    HCOMM again = OpenCommDevice("COM1");
    EXPECT_NE(again, nullptr);
    CloseHandle(again);
}

TEST_F(SerialDeviceTest, MaskChangeAndCloseEndABlockedWaitAtOnce) {
    HCOMM port = OpenCommDevice("COM1");
    ASSERT_NE(port, nullptr);
    ASSERT_TRUE(SetCommMask(port, EV_RXCHAR));
    {
        WaitOnThread waiter(port);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        EXPECT_FALSE(waiter.done);
        auto start = Clock::now();
        ASSERT_TRUE(SetCommMask(port, 0));
        waiter.thread.join();
        EXPECT_LT(MsSince(start), 50);
        EXPECT_TRUE(waiter.result);
        EXPECT_EQ(waiter.mask, 0u);
    }
    // With the mask 0 a wait returns at once.
    DWORD mask = 7;
    EXPECT_TRUE(WaitCommEvent(port, &mask));
    EXPECT_EQ(mask, 0u);

    ASSERT_TRUE(SetCommMask(port, EV_RXCHAR));
    {
        WaitOnThread waiter(port);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        EXPECT_FALSE(waiter.done);
        auto start = Clock::now();
        ASSERT_TRUE(CloseHandle(port));
        waiter.thread.join();
        EXPECT_LT(MsSince(start), 50);
        EXPECT_FALSE(waiter.result);
        EXPECT_EQ(waiter.error, ERROR_OPERATION_ABORTED);
    }
}

TEST_F(SerialDeviceTest, VanishedDeviceFailsEveryWaitAtOnce) {
    HCOMM port = OpenCommDevice("COM1");
    ASSERT_NE(port, nullptr);
    ASSERT_TRUE(SetCommMask(port, EV_RXCHAR));
    {
        WaitOnThread waiter(port);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        EXPECT_FALSE(waiter.done);
        pty.CloseMaster();
        waiter.thread.join();
        EXPECT_FALSE(waiter.result);
        EXPECT_EQ(waiter.error, ERROR_DEVICE_NOT_CONNECTED);
    }
    auto start = Clock::now();
    for (int i = 0; i < 1000; ++i) {
        DWORD mask = 0;
        ASSERT_FALSE(WaitCommEvent(port, &mask));
    }
    EXPECT_LT(MsSince(start), 500);
    // Closing and dropping DTR still work on the dead device.
    EscapeCommFunction(port, CLRDTR);
    EXPECT_TRUE(CloseHandle(port));
}

TEST_F(SerialDeviceTest, WriteStopsAtItsTimeOut) {
    HCOMM port = OpenCommDevice("COM1");
    ASSERT_NE(port, nullptr);
    COMMTIMEOUTS timeouts = {MAXDWORD, 0, 0, 0, 200};
    ASSERT_TRUE(SetCommTimeouts(port, &timeouts));
    // Nobody reads the master: the pty's buffers fill and the write waits out its time-out.
    std::string big(1 << 20, 'x');
    DWORD written = 0;
    auto start = Clock::now();
    ASSERT_TRUE(WriteFile(port, big.data(), static_cast<DWORD>(big.size()), &written, nullptr));
    long took = MsSince(start);
    EXPECT_GE(took, 190);
    EXPECT_LT(took, 1000);
    EXPECT_GT(written, 0u);
    EXPECT_LT(written, big.size());

    // A write waiting on the full line when the port is closed under it was accepted: it
    // completes at once with what went out instead of failing as if it never started.
    timeouts.WriteTotalTimeoutConstant = 5000;
    ASSERT_TRUE(SetCommTimeouts(port, &timeouts));
    std::atomic<BOOL> result{0};
    std::atomic<DWORD> sent{MAXDWORD};
    std::thread writer([&] {
        DWORD n = 0;
        result = WriteFile(port, big.data(), static_cast<DWORD>(big.size()), &n, nullptr);
        sent = n;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    start = Clock::now();
    ASSERT_TRUE(CloseHandle(port));
    writer.join();
    EXPECT_LT(MsSince(start), 500);
    EXPECT_TRUE(result.load());
    EXPECT_EQ(sent.load(), 0u); // the line was full from the first part already
}

// The TELNET name, a COM port mapped to "tcp:host:port" (the ports the settings can name), and
// "tcp:host:port" named directly (a device chosen in the configuration dialog).
class SerialTcpLinkTest : public ::testing::TestWithParam<std::pair<const char*, const char*>> {};

INSTANTIATE_TEST_SUITE_P(Names, SerialTcpLinkTest,
                         ::testing::Values(std::make_pair("\\\\.\\TELNET", "TELNET="),
                                           std::make_pair("COM2", "COM2=tcp:"),
                                           std::make_pair("tcp:", "")));

TEST_P(SerialTcpLinkTest, IsATcpLink) {
    const auto [name, mapping] = GetParam();
    ScratchHome home;
    unsigned short listening = 0;
    int listener = LoopbackListener(0, &listening);
    ASSERT_GE(listener, 0);
    const std::string target = "127.0.0.1:" + std::to_string(listening);
    if (mapping[0] != '\0') home.MapPorts(mapping + target + "\n");
    const std::string opened = mapping[0] != '\0' ? std::string(name) : name + target;

    HCOMM port = OpenCommDevice(opened.c_str());
    ASSERT_NE(port, nullptr) << GetLastError();
    int peer = accept(listener, nullptr, nullptr);
    ASSERT_GE(peer, 0);
    DCB dcb = {};
    ASSERT_TRUE(GetCommState(port, &dcb));
    dcb.fOutxCtsFlow = 1;
    EXPECT_TRUE(SetCommState(port, &dcb));
    EXPECT_TRUE(EscapeCommFunction(port, SETDTR));
    ASSERT_TRUE(SetCommMask(port, EV_RXCHAR));

    DWORD written = 0;
    ASSERT_TRUE(WriteFile(port, "ATZ\r", 4, &written, nullptr));
    char buffer[16] = {};
    ASSERT_EQ(recv(peer, buffer, sizeof buffer, 0), 4);
    EXPECT_EQ(std::string(buffer, 4), "ATZ\r");
    ASSERT_EQ(send(peer, "OK\r\n", 4, 0), 4);
    DWORD mask = 0;
    ASSERT_TRUE(WaitCommEvent(port, &mask));
    EXPECT_EQ(mask, EV_RXCHAR);
    DWORD got = 0;
    ASSERT_TRUE(ReadFile(port, buffer, 16, &got, nullptr));
    EXPECT_EQ(std::string(buffer, got), "OK\r\n");

    // The other end hangs up: the wait fails instead of reporting empty reads for ever.
    close(peer);
    EXPECT_FALSE(WaitCommEvent(port, &mask));
    EXPECT_EQ(GetLastError(), ERROR_DEVICE_NOT_CONNECTED);
    EXPECT_FALSE(WaitCommEvent(port, &mask));
    CloseHandle(port);
    close(listener);
}

TEST(SerialTcpTest, TelnetReachesAnIpv6HostInBrackets) {
    ScratchHome home;
    int listener = socket(AF_INET6, SOCK_STREAM, 0);
    ASSERT_GE(listener, 0);
    sockaddr_in6 address = {};
    address.sin6_family = AF_INET6;
    address.sin6_addr = in6addr_loopback;
    if (bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(listener);
        GTEST_SKIP() << "no IPv6 loopback here";
    }
    ASSERT_EQ(listen(listener, 1), 0);
    socklen_t length = sizeof address;
    getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
    home.MapPorts("TELNET=[::1]:" + std::to_string(ntohs(address.sin6_port)) + "\n");
    HCOMM port = OpenCommDevice("\\\\.\\TELNET");
    ASSERT_NE(port, nullptr) << GetLastError();
    int peer = accept(listener, nullptr, nullptr);
    ASSERT_GE(peer, 0);
    DWORD written = 0;
    ASSERT_TRUE(WriteFile(port, "ATZ\r", 4, &written, nullptr));
    char buffer[8] = {};
    ASSERT_EQ(recv(peer, buffer, sizeof buffer, 0), 4);
    EXPECT_EQ(std::string(buffer, 4), "ATZ\r");
    CloseHandle(port);
    close(peer);
    close(listener);
}

TEST(SerialTcpTest, TelnetHostLookupIsBoundedAndItsLateAnswerIsHarmless) {
    ScratchHome home;
    unsigned short listening = 0;
    int listener = LoopbackListener(SOCK_NONBLOCK, &listening);
    ASSERT_GE(listener, 0);
    const std::string port = std::to_string(listening);
    home.MapPorts("TELNET=modem.invalid:" + port + "\n");

    // The resolver never answers in time: the open gives up after the 5 s of the link, as for
    // a host that does not answer, instead of waiting as long as the resolver likes.
    SetHostLookupFunction(SilentResolver::Lookup);
    auto start = Clock::now();
    HCOMM silent = OpenCommDevice("\\\\.\\TELNET");
    long took = MsSince(start);
    SetHostLookupFunction(nullptr);
    EXPECT_EQ(silent, nullptr);
    EXPECT_NE(GetLastError(), ERROR_SUCCESS);
    EXPECT_GE(took, 4900);
    EXPECT_LT(took, 6500);
    EXPECT_EQ(SilentResolver::asked.load(), 1);
    EXPECT_EQ(HostLookupsRunning(), 1); // still waiting for its answer

    // The answer comes in after the caller left: it is freed where it lands and nothing
    // connects with it.
    SilentResolver::Release();
    for (int i = 0; i < 500 && HostLookupsRunning() != 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(HostLookupsRunning(), 0);
    EXPECT_LT(accept(listener, nullptr, nullptr), 0);
    EXPECT_EQ(errno, EAGAIN);

    // With a resolver that answers the same link opens at once.
    home.MapPorts("TELNET=localhost:" + port + "\n");
    start = Clock::now();
    HCOMM link = OpenCommDevice("\\\\.\\TELNET");
    EXPECT_NE(link, nullptr) << GetLastError();
    EXPECT_LT(MsSince(start), 2000);
    if (link != nullptr) CloseHandle(link);
    close(listener);
}

DWORD CountUp(void* parameter) {
    static_cast<std::atomic<int>*>(parameter)->fetch_add(1);
    return 0;
}

TEST(SerialThreadTest, SuspendedThreadRunsOnlyWhenResumed) {
    std::atomic<int> runs{0};
    DWORD id = 0;
    HTHREAD thread = CreateThread(CountUp, &runs, CREATE_SUSPENDED, &id);
    ASSERT_NE(thread, nullptr);
    EXPECT_NE(id, 0u);
    EXPECT_EQ(WaitForThread(thread, 100), WAIT_TIMEOUT);
    EXPECT_EQ(runs.load(), 0);
    EXPECT_EQ(ResumeThread(thread), 1u);
    EXPECT_EQ(WaitForThread(thread, 5000), WAIT_OBJECT_0);
    EXPECT_EQ(runs.load(), 1);
    EXPECT_EQ(ResumeThread(thread), 0u);
    EXPECT_TRUE(CloseHandle(thread));

    DWORD other = 0;
    HTHREAD second = CreateThread(CountUp, &runs, 0, &other);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(other, id);
    EXPECT_TRUE(CloseHandle(second)); // closing the handle does not stop it
    for (int i = 0; i < 500 && runs.load() < 2; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EXPECT_EQ(runs.load(), 2);
}

DWORD RecordPolicy(void* parameter) {
    static_cast<std::atomic<int>*>(parameter)->store(sched_getscheduler(0));
    return 0;
}

TEST(SerialThreadTest, TimeCriticalThreadRunsFifoWithoutPassingItOnToPrograms) {
    std::atomic<int> policy{-2};
    HTHREAD thread = CreateThread(RecordPolicy, &policy, CREATE_SUSPENDED, nullptr);
    ASSERT_NE(thread, nullptr);
    BOOL applied = SetThreadPriority(thread, THREAD_PRIORITY_TIME_CRITICAL);
    ResumeThread(thread);
    ASSERT_EQ(WaitForThread(thread, 5000), WAIT_OBJECT_0);
    CloseHandle(thread);
    if (!applied) {
        EXPECT_EQ(policy.load() & ~SCHED_RESET_ON_FORK, SCHED_OTHER);
        GTEST_SKIP() << "real-time priority not allowed here";
    }
    // A program started from it (ZIZODI) gets normal priority again.
    EXPECT_EQ(policy.load(), SCHED_FIFO | SCHED_RESET_ON_FORK);
}

TEST(SerialThreadTest, EventsWaitAndReset) {
    HEVENT manual = CreateEventA(kTrue, kFalse);
    HEVENT automatic = CreateEventA(kFalse, kTrue);
    ASSERT_NE(manual, nullptr);
    ASSERT_NE(automatic, nullptr);
    EXPECT_EQ(WaitForEvent(manual, 20), WAIT_TIMEOUT);
    std::thread setter([manual] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        SetEvent(manual);
    });
    EXPECT_EQ(WaitForEvent(manual, 5000), WAIT_OBJECT_0);
    setter.join();
    EXPECT_EQ(WaitForEvent(manual, 0), WAIT_OBJECT_0); // stays set
    ResetEvent(manual);
    EXPECT_EQ(WaitForEvent(manual, 0), WAIT_TIMEOUT);
    EXPECT_EQ(WaitForEvent(automatic, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForEvent(automatic, 0), WAIT_TIMEOUT); // reset by the wait
    EXPECT_TRUE(CloseEvent(manual));
    EXPECT_TRUE(CloseEvent(automatic));
}

} // namespace
