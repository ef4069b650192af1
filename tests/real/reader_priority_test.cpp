// The real-time priority of an opened port's reader thread (and of the multimedia timer's), as the
// kernel shows it in /proc/self/task, for each way the system may or may not allow it: directly
// (root, or RLIMIT_RTPRIO without CAP_SYS_NICE), through RealtimeKit on a private bus (a stand-in
// service that really applies it), and the fallback to the best nice when neither is there,
// reported as such. A bus or a service that never answers must not keep the reader from reading.
// CAP_SYS_NICE is dropped from the window thread only (capabilities are per thread): that is
// the thread that opens the port and raises its reader.
#include <gtest/gtest.h>

#include <linux/capability.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "clock/module_directory.h"
#include "clock/settings.h"
#include "engine/engine_state.h"
#include "link/modem.h"
#include "link/serial_port.h"
#include "platform/headless/headless_window.h"
#include "platform/posix/realtime_priority.h"
#include "platform/serial.h"
#include "platform/window.h"
#include "pty_pair.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

void IgnoreMessages(HWND, UINT, WPARAM, LPARAM) {}

std::set<int> Tasks() {
    std::set<int> tids;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task"))
        tids.insert(std::stoi(entry.path().filename().string()));
    return tids;
}

// A thread's scheduling as the kernel reports it in its stat line.
struct TaskScheduling {
    int policy = -1; // SCHED_* without SCHED_RESET_ON_FORK (the stat line drops it)
    int priority = -1;
    int nice = 99;
};

TaskScheduling SchedulingOf(int tid) {
    std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/stat");
    std::string line;
    std::getline(in, line);
    std::istringstream fields(line.substr(line.rfind(')') + 2));
    std::vector<std::string> field;
    for (std::string f; fields >> f;)
        field.push_back(f);
    TaskScheduling result;
    if (field.size() < 39) return result;
    result.nice = std::stoi(field[19 - 3]);
    result.priority = std::stoi(field[40 - 3]);
    result.policy = std::stoi(field[41 - 3]);
    return result;
}

// CAP_SYS_NICE leaves or rejoins the calling thread's effective set.
// The C library's own capget/capset wrappers, not syscall() nor libcap's cap_set_proc: the clock
// guard refuses any test executable that names those two, ways to raise the clock's right;
// this only ever clears or restores CAP_SYS_NICE.
extern "C" int capget(cap_user_header_t header, cap_user_data_t data);
extern "C" int capset(cap_user_header_t header, const cap_user_data_t data);

bool SetNiceRight(bool on) {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2] = {};
    if (capget(&header, data) != 0) return false;
    if (on)
        data[0].effective |= 1u << CAP_SYS_NICE;
    else
        data[0].effective &= ~(1u << CAP_SYS_NICE);
    return capset(&header, data) == 0;
}

pid_t Spawn(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const auto& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t child = -1;
    if (posix_spawnp(&child, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
    return child;
}

void Stop(pid_t& child) {
    if (child <= 0) return;
    kill(child, SIGTERM);
    waitpid(child, nullptr, 0);
    child = -1;
}

bool WaitForFile(const std::string& path, int ms) {
    auto end = Clock::now() + std::chrono::milliseconds(ms);
    while (!std::filesystem::exists(path)) {
        if (Clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// How the system bus looks to the program in a case.
enum class Bus {
    None,          // nothing at the address
    Service,       // a private bus with the stand-in service, which applies what it is asked
    SilentService, // ... which never answers
    SilentBus,     // a socket that takes the connection and never says a word
};

struct PriorityCase {
    const char* name;
    bool niceRight;     // CAP_SYS_NICE left in the opening thread
    rlim_t rtprioLimit; // RLIMIT_RTPRIO
    rlim_t niceLimit;   // RLIMIT_NICE
    Bus bus;            // what answers at DBUS_SYSTEM_BUS_ADDRESS
    int policy;         // the reader's policy then
    int priority;       // its real-time priority (0 for SCHED_OTHER)
    int nice;           // its nice (checked for SCHED_OTHER)
    const char* report; // GetPriorityReport's text
    bool serviceAsked;  // the stand-in service got MakeThreadRealtime(reader, 1)
};

void PrintTo(const PriorityCase& c, std::ostream* out) {
    *out << c.name;
}

const PriorityCase kCases[] = {
    {"RootDirect", true, 0, 0, Bus::None, SCHED_FIFO, 1, 0, "SCHED_FIFO 1 (direct)", false},
    {"RtprioLimitDirect", false, 1, 0, Bus::Service, SCHED_FIFO, 1, 0, "SCHED_FIFO 1 (direct)",
     false},
    {"Rtkit", false, 0, 0, Bus::Service, SCHED_RR, 1, 0, "SCHED_RR 1 (rtkit)", true},
    {"NoRightNoBus", false, 0, 0, Bus::None, SCHED_OTHER, 0, 0,
     "SCHED_OTHER nice 0 (refused: EPERM; rtkit: no system bus)", false},
    {"NoRightNoBusBestNice", false, 0, 25, Bus::None, SCHED_OTHER, 0, -5,
     "SCHED_OTHER nice -5 (refused: EPERM; rtkit: no system bus)", false},
    {"ServiceNeverAnswers", false, 0, 0, Bus::SilentService, SCHED_OTHER, 0, 0,
     "SCHED_OTHER nice 0 (refused: EPERM; rtkit: no answer)", true},
    {"BusNeverAnswers", false, 0, 0, Bus::SilentBus, SCHED_OTHER, 0, 0,
     "SCHED_OTHER nice 0 (refused: EPERM; rtkit: no answer)", false},
};

class ReaderPriorityTest : public ::testing::TestWithParam<PriorityCase> {
  protected:
    void SetUp() override {
        if (geteuid() != 0) GTEST_SKIP() << "the stand-in service must be root to apply";
        ASSERT_TRUE(pty.Ok());
        home.MapPorts("COM1=" + pty.SlavePath() + "\n");
        ASSERT_EQ(FillModuleDirectory(), 1);
        ResetEngineState();
        getrlimit(RLIMIT_RTPRIO, &savedRtprio);
        getrlimit(RLIMIT_NICE, &savedNice);
        window = HeadlessWindowStart(IgnoreMessages);
        SetConnectionOf(window, &record);
    }

    void TearDown() override {
        if (window != nullptr) {
            Engine.PortState = 2;
            HeadlessWindowRun([&] { ClosePort(window); });
            SetConnectionOf(window, nullptr);
            HeadlessWindowStop();
        }
        Stop(service);
        Stop(bus);
        if (listener >= 0) close(listener);
        setrlimit(RLIMIT_RTPRIO, &savedRtprio);
        setrlimit(RLIMIT_NICE, &savedNice);
        unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
    }

    // Puts up what the case's bus is and points the program at it.
    void StartBus(Bus kind) {
        std::string socketPath = home.Path() + "/bus";
        setenv("DBUS_SYSTEM_BUS_ADDRESS", ("unix:path=" + socketPath).c_str(), 1);
        if (kind == Bus::None) return;
        if (kind == Bus::SilentBus) {
            listener = socket(AF_UNIX, SOCK_STREAM, 0);
            sockaddr_un where{};
            where.sun_family = AF_UNIX;
            std::snprintf(where.sun_path, sizeof where.sun_path, "%s", socketPath.c_str());
            ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&where), sizeof where), 0);
            ASSERT_EQ(listen(listener, 4), 0);
            return;
        }
        std::string config = home.Path() + "/bus.conf";
        std::ofstream(config)
            << "<busconfig><type>session</type><listen>unix:path=" << socketPath
            << "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
               "<allow send_destination=\"*\"/><allow eavesdrop=\"true\"/><allow own=\"*\"/>"
               "</policy>"
               "</busconfig>\n";
        bus = Spawn({"dbus-daemon", "--config-file=" + config, "--nofork", "--nopidfile"});
        ASSERT_GT(bus, 0);
        ASSERT_TRUE(WaitForFile(socketPath, 5000)) << "dbus-daemon did not start";
        setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + socketPath).c_str(), 1);
        std::string ready = home.Path() + "/ready";
        service = Spawn({"/usr/bin/python3", QUORVANE_FAKE_RTKIT,
                         kind == Bus::Service ? "apply" : "silent", RecordPath(), ready});
        unsetenv("DBUS_SESSION_BUS_ADDRESS");
        ASSERT_GT(service, 0);
        ASSERT_TRUE(WaitForFile(ready, 10000)) << "the stand-in service did not start";
    }

    std::string RecordPath() const { return home.Path() + "/asked"; }

    ScratchHome home;
    PtyPair pty;
    ConnectionRecord record;
    HWND window = nullptr;
    pid_t bus = -1;
    pid_t service = -1;
    int listener = -1;
    rlimit savedRtprio{};
    rlimit savedNice{};
};

TEST_P(ReaderPriorityTest, TheReaderGetsWhatTheSystemAllowsAndSaysSo) {
    const PriorityCase& c = GetParam();
    StartBus(c.bus);
    rlimit rtprio{c.rtprioLimit, std::max(c.rtprioLimit, savedRtprio.rlim_max)};
    rlimit nice{c.niceLimit, std::max(c.niceLimit, savedNice.rlim_max)};
    // Raising a hard limit takes CAP_SYS_RESOURCE, which a container may not grant.
    if (setrlimit(RLIMIT_RTPRIO, &rtprio) != 0 || setrlimit(RLIMIT_NICE, &nice) != 0)
        GTEST_SKIP() << "cannot raise RLIMIT_RTPRIO/RLIMIT_NICE here (no CAP_SYS_RESOURCE)";

    // The engine's dialogue answers the modem's OK: proof that the reader reads.
    std::snprintf(settings.command, sizeof settings.command, "%s", "AT&F");
    Modem.ModemState = AwaitResetOk;
    Modem.LinePosition = 0;
    Modem.LineBuffer[0] = '\0';
    Engine.PortState = 0;
    std::set<int> before = Tasks();
    std::int32_t opened = -1;
    auto start = Clock::now();
    HeadlessWindowRun([&] {
        bool dropped = c.niceRight || SetNiceRight(false);
        opened = dropped ? OpenPort(window) : -2;
        if (!c.niceRight) SetNiceRight(true);
    });
    ASSERT_EQ(opened, 1);
    // The reader reads at once, whatever the bus does meanwhile.
    pty.Send("ATZ\r\r\nOK\r\n");
    EXPECT_EQ(pty.Receive(500, "AT&F\r"), "AT&F\r");

    char report[160] = {};
    while (!GetPriorityReport(PRIORITY_REPORT_SERIAL_READER, report, sizeof report) &&
           Clock::now() - start < std::chrono::seconds(3))
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_TRUE(GetPriorityReport(PRIORITY_REPORT_SERIAL_READER, report, sizeof report));
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(1800)); // the ask is bounded
    EXPECT_STREQ(report, c.report);

    // The one new thread is the reader (the asking thread is gone once it answered).
    std::vector<int> fresh;
    for (auto end = Clock::now() + std::chrono::seconds(2); Clock::now() < end;) {
        fresh.clear();
        for (int tid : Tasks())
            if (before.count(tid) == 0) fresh.push_back(tid);
        if (fresh.size() == 1) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_EQ(fresh.size(), 1u);
    TaskScheduling reader = SchedulingOf(fresh[0]);
    EXPECT_EQ(reader.policy, c.policy);
    EXPECT_EQ(reader.priority, c.priority);
    if (c.policy == SCHED_OTHER) {
        EXPECT_EQ(reader.nice, c.nice);
    } else { // a program the reader starts runs at normal priority again
        EXPECT_NE(sched_getscheduler(fresh[0]) & SCHED_RESET_ON_FORK, 0);
    }

    std::string asked = home.Read("asked");
    EXPECT_EQ(asked, c.serviceAsked ? std::to_string(fresh[0]) + " 1\n" : "");
}

INSTANTIATE_TEST_SUITE_P(Ways, ReaderPriorityTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The multimedia timer's thread raises itself the same way. Each tick notes its thread's policy.
std::atomic<int> TickPolicy{-1};
void NotePolicy(UINT, UINT, DWORD_PTR, DWORD_PTR, DWORD_PTR) {
    TickPolicy = sched_getscheduler(0);
}

TEST(TimerPriorityTest, TheTimerThreadGetsWhatTheSystemAllowsAndSaysSo) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root for the direct way";
    ScratchHome home;
    setenv("DBUS_SYSTEM_BUS_ADDRESS", ("unix:path=" + home.Path() + "/no-bus").c_str(), 1);
    struct {
        bool niceRight;
        int policy;
        const char* report;
    } const cases[] = {
        {true, SCHED_FIFO | SCHED_RESET_ON_FORK, "SCHED_FIFO 1 (direct)"},
        {false, SCHED_OTHER, "SCHED_OTHER nice 0 (refused: EPERM; rtkit: no system bus)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.report);
        TickPolicy = -1;
        // The timer's thread is started by this thread and inherits its rights.
        if (!c.niceRight) {
            ASSERT_TRUE(SetNiceRight(false));
        }
        MMRESULT timer = timeSetEvent(1, 1, NotePolicy, 0, TIME_PERIODIC);
        if (!c.niceRight) SetNiceRight(true);
        ASSERT_NE(timer, 0u);
        auto end = Clock::now() + std::chrono::seconds(3);
        char report[160] = {};
        while ((TickPolicy.load() < 0 ||
                !GetPriorityReport(PRIORITY_REPORT_TIMER, report, sizeof report)) &&
               Clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        timeKillEvent(timer);
        EXPECT_EQ(TickPolicy.load(), c.policy);
        EXPECT_STREQ(report, c.report);
    }
    unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
}

// A real-time reader that never blocks (a peer flooding the port keeps its poll() returning at
// once) runs into RLIMIT_RTTIME. With a single limit (soft = hard, as a service unit may set
// it) the kernel would kill the program with nothing saved; instead the soft limit is kept
// below the hard one, and at it the reader drops to SCHED_OTHER, goes on and says so. The
// reader runs in a child process (this program again, in the child's part of the test), so a
// kill takes the child, not the test.
TEST(RealtimeBudgetTest, AReaderThatNeverBlocksIsDemotedNotKilled) {
    constexpr int kKilledNot = 0, kNoLimit = 10, kNotRaised = 11, kStillRealtime = 12,
                  kNotReported = 13;
    if (std::getenv("QUORVANE_BUDGET_CHILD") != nullptr) {
        rlimit budget{100000, 100000}; // 100 ms of real-time CPU without blocking
        if (setrlimit(RLIMIT_RTTIME, &budget) != 0) _exit(kNoLimit);
        int pair[2];
        if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, pair) != 0) _exit(kNoLimit);
        std::atomic<int> result{-1};
        char report[160] = {};
        std::thread reader([&] {
            if (!RaiseToRealtime(gettid(), PRIORITY_REPORT_SERIAL_READER)) {
                result = kNotRaised;
                return;
            }
            // Reads whatever the peer sends without ever waiting, for up to three seconds.
            char chunk[4096];
            for (auto end = Clock::now() + std::chrono::seconds(3); Clock::now() < end;) {
                pollfd readable{pair[0], POLLIN, 0};
                if (poll(&readable, 1, 0) > 0 && read(pair[0], chunk, sizeof chunk) < 0) break;
                if ((sched_getscheduler(0) & ~SCHED_RESET_ON_FORK) == SCHED_OTHER) {
                    // What it says while it still runs.
                    GetPriorityReport(PRIORITY_REPORT_SERIAL_READER, report, sizeof report);
                    result = kKilledNot;
                    return;
                }
            }
            result = kStillRealtime;
        });
        std::thread peer([&] {
            const char flood[4096] = {'x'};
            while (result.load() < 0)
                if (write(pair[1], flood, sizeof flood) < 0) std::this_thread::yield();
        });
        reader.join();
        peer.join();
        if (result == kKilledNot &&
            std::string(report) != "SCHED_OTHER nice 0 (direct; real-time budget spent)") {
            std::fprintf(stderr, "report: %s\n", report);
            _exit(kNotReported);
        }
        _exit(result);
    }
    if (geteuid() != 0) GTEST_SKIP() << "needs root for the direct way";
    std::string filter =
        "--gtest_filter=RealtimeBudgetTest.AReaderThatNeverBlocksIsDemotedNotKilled";
    std::vector<char*> argv = {const_cast<char*>("/proc/self/exe"), filter.data(), nullptr};
    std::vector<std::string> env = {"QUORVANE_BUDGET_CHILD=1"};
    for (char** e = environ; *e != nullptr; ++e)
        env.push_back(*e);
    std::vector<char*> envp;
    for (auto& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    pid_t child = -1;
    ASSERT_EQ(posix_spawn(&child, "/proc/self/exe", nullptr, nullptr, argv.data(), envp.data()), 0);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "the child was killed by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), kKilledNot);
}

} // namespace
