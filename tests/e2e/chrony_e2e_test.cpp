// The program as chronyd's reference clock, end to end: a real chronyd that never controls the
// clock (-x, and without CAP_SYS_TIME when run as root), with its own configuration, its NTP and
// command ports on loopback and `refclock SOCK`; `quorvane --headless` on the virtual clock with
// SetClock=0 against quorvane-sim 2.7 s ahead of the machine's clock. chronyd selects the
// source and says the system time is 2.70 s slow, an NTP client asking it gets the simulator's
// time, and SIGTERM ends the program with DEVO.LOG written. Without a socket the run completes
// all the same. Skipped when chronyd is not there (scripts/install-deps.sh unpacks it).
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"
#include "program_run_fixture.h"

namespace {

using namespace std::chrono_literals;
using childprocess::ReadAll;
using childprocess::Spawn;
using childprocess::WaitFor;
using childprocess::WaitUntil;

constexpr double kSimulatorAhead = 2.7; // seconds, quorvane-sim --offset-ms 2700

// A UDP port on loopback nobody uses now.
int FreeUdpPort() {
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    int port = -1;
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    close(fd);
    return port;
}

double Now() {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    return static_cast<double>(ts.tv_sec) + ts.tv_nsec * 1e-9;
}

// An NTP time stamp (seconds since 1900, 32.32 fixed point, network order) as Unix seconds.
double FromNtp(const unsigned char* p) {
    const std::uint32_t seconds = (std::uint32_t(p[0]) << 24) | (p[1] << 16) | (p[2] << 8) | p[3];
    const std::uint32_t fraction = (std::uint32_t(p[4]) << 24) | (p[5] << 16) | (p[6] << 8) | p[7];
    return static_cast<double>(seconds) - 2208988800.0 + fraction / 4294967296.0;
}

// One SNTP exchange with the server on loopback `port`: how far the server's time is ahead of
// this machine's clock ((T2 - T1 + T3 - T4) / 2); NAN when it does not answer within 2 s.
double AskNtpServer(int port) {
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    timeval wait{2, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    sockaddr_in server{};
    server.sin_family = AF_INET;
    server.sin_port = htons(static_cast<std::uint16_t>(port));
    server.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    unsigned char packet[48] = {0x23}; // no leap warning, version 4, client
    const double sent = Now();
    std::uint64_t ntp = static_cast<std::uint64_t>((sent + 2208988800.0) * 4294967296.0);
    for (int i = 0; i < 8; ++i)
        packet[40 + i] = static_cast<unsigned char>(ntp >> (56 - 8 * i));
    unsigned char answer[48] = {};
    double offset = NAN;
    if (sendto(fd, packet, sizeof packet, 0, reinterpret_cast<sockaddr*>(&server), sizeof server) ==
            48 &&
        recv(fd, answer, sizeof answer, 0) == 48) {
        const double received = Now();
        offset = ((FromNtp(answer + 32) - sent) + (FromNtp(answer + 40) - received)) / 2;
    }
    close(fd);
    return offset;
}

class ChronyReference : public ProgramRunTest {
  protected:
    void SetUp() override {
        ProgramRunTest::SetUp();
        for (const char* place : {QUORVANE_CHRONY_DIR "/usr/sbin/chronyd", "/usr/sbin/chronyd"})
            if (access(place, X_OK) == 0 && chronyd.empty()) chronyd = place;
        const std::string client = chronyd.substr(0, chronyd.size() - 12) + "/bin/chronyc";
        if (access(client.c_str(), X_OK) == 0) chronyc = client;
    }
    void TearDown() override {
        if (daemon > 0) {
            kill(daemon, SIGTERM);
            if (WaitFor(daemon, 5s) < 0) kill(daemon, SIGKILL);
            WaitFor(daemon, 5s);
        }
        ProgramRunTest::TearDown();
    }

    // chronyd with its own configuration, files and ports; never the machine's clock.
    void StartChronyd() {
        ntpPort = FreeUdpPort();
        commandPort = FreeUdpPort();
        std::ofstream(root + "/chrony.conf")
            << "refclock SOCK " << root << "/chrony.sock refid TEL poll 0 filter 1\n"
            << "port " << ntpPort << "\nbindaddress 127.0.0.1\nallow 127.0.0.1\n"
            << "cmdport " << commandPort << "\nbindcmdaddress 127.0.0.1\n"
            << "pidfile " << root << "/chronyd.pid\n"
            << "bindcmdaddress " << root << "/chronyd.cmd.sock\n";
        const passwd* user = getpwuid(geteuid());
        ASSERT_NE(user, nullptr);
        const std::string command =
            "exec " + chronyd + " -x -d -u " + user->pw_name + " -f " + root + "/chrony.conf";
        // As root, chronyd runs without the right to set the clock at all.
        if (geteuid() == 0)
            daemon = Spawn({"capsh", "--drop=cap_sys_time", "--", "-c", command}, {},
                           root + "/chronyd.out");
        else
            daemon = Spawn({"sh", "-c", command}, {}, root + "/chronyd.out");
        ASSERT_GT(daemon, 0);
        ASSERT_TRUE(WaitUntil(10s, [&] {
            return access((root + "/chrony.sock").c_str(), F_OK) == 0;
        })) << ReadAll(root + "/chronyd.out");
    }

    std::string Tracking() {
        const std::string out = root + "/tracking.out";
        unlink(out.c_str());
        const pid_t pid =
            Spawn({chronyc, "-h", "127.0.0.1", "-p", std::to_string(commandPort), "-n", "tracking"},
                  {}, out);
        WaitFor(pid, 5s);
        return ReadAll(out);
    }

    void StartProgram(const std::string& socket) {
        const std::string pty = StartSimulator({"--offset-ms", "2700"});
        ASSERT_FALSE(pty.empty()) << ReadAll(root + "/sim.out");
        WriteSettings(pty);
        std::ofstream(root + "/config/quorvane/NUV.INI", std::ios::app)
            << "[Chrony]\nSocket=" << socket << "\nSetClock=0\n";
        program = Spawn({QUORVANE_BINARY, "--headless"},
                        {"DISPLAY=", "QT_QPA_PLATFORM=", "QUORVANE_CLOCK=virtual", kNoSessionBus,
                         "XDG_CONFIG_HOME=" + root + "/config", "QUORVANE_HOME=" + root + "/home",
                         "XDG_RUNTIME_DIR=" + root + "/runtime"},
                        root + "/program.out");
        ASSERT_GT(program, 0);
    }

    void ExpectSigtermEndsItWithTheLogWritten() {
        ASSERT_EQ(WaitFor(program, 0ms), -1) << ReadAll(root + "/program.out");
        const auto from = std::chrono::steady_clock::now();
        kill(program, SIGTERM);
        const int status = WaitFor(program, 10s);
        EXPECT_LT(std::chrono::steady_clock::now() - from, 5s);
        EXPECT_EQ(status, 0) << ReadAll(root + "/program.out");
        if (status >= 0) program = -1;
        const std::string log = ReadAll(root + "/home/DEVO.LOG");
        EXPECT_TRUE(std::regex_search(log, std::regex("  \\+2\\.[67][0-9] Synchronization\n")))
            << log;
    }

    std::string chronyd, chronyc;
    pid_t daemon = -1;
    int ntpPort = -1, commandPort = -1;
};

TEST_F(ChronyReference, ChronydTakesTheServiceAsItsSourceAndServesItsTimeByNtp) {
    if (chronyd.empty() || chronyc.empty()) GTEST_SKIP() << "no chronyd (scripts/install-deps.sh)";
    StartChronyd();
    StartProgram(root + "/chrony.sock");

    std::smatch found;
    std::string tracking;
    const bool selected = WaitUntil(60s, [&] {
        tracking = Tracking();
        return std::regex_search(tracking, found,
                                 std::regex("Reference ID +: [0-9A-F]+ \\(TEL\\)[^]*System time +: "
                                            "([0-9.]+) seconds (slow|fast) of NTP time"));
    });
    ASSERT_TRUE(selected) << tracking << ReadAll(root + "/chronyd.out")
                          << ReadAll(root + "/program.out");
    EXPECT_EQ(found[2].str(), "slow") << tracking;
    EXPECT_NEAR(std::stod(found[1]), kSimulatorAhead, 0.005) << tracking;

    const double served = AskNtpServer(ntpPort);
    ASSERT_FALSE(std::isnan(served)) << "chronyd gave no NTP answer";
    EXPECT_NEAR(served, kSimulatorAhead, 0.005);

    ExpectSigtermEndsItWithTheLogWritten();
}

TEST_F(ChronyReference, WithoutTheSocketTheRunCompletesAndSaysSoOnce) {
    StartProgram(root + "/no-chronyd.sock");
    ASSERT_TRUE(WaitUntil(60s, [&] {
        return ReadAll(root + "/home/DEVO.LOG").find("Synchronization") != std::string::npos;
    })) << ReadAll(root + "/program.out");
    // The call ended after its lines for chronyd: the modem was hung up.
    ASSERT_TRUE(WaitUntil(15s, [&] {
        return ReadAll(root + "/sim.jsonl").find("ATH0") != std::string::npos;
    })) << ReadAll(root + "/sim.jsonl");
    const std::string said = ReadAll(root + "/program.out");
    const std::string line = "quorvane: chronyd's socket " + root + "/no-chronyd.sock: no socket";
    EXPECT_NE(said.find(line), std::string::npos) << said;
    EXPECT_EQ(said.find(line), said.rfind(line)) << said;
    ExpectSigtermEndsItWithTheLogWritten();
}

} // namespace
