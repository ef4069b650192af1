// A whole synchronization over a real pty with real threads: quorvane-sim (a Hayes modem and
// the time services, its clock 3 h 17 min ahead) on COM1 through the Ports section of NUV.INI,
// the serial port and its reader, the modem dialogue and the code phase setting the VIRTUAL
// clock, the run-finished step writing DEVO.LOG, the host log, the run commands; then the
// faults of the line, each ending with its error code and the port closed.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "clock/history.h"
#include "clock/module_directory.h"
#include "clock/settings.h"
#include "clock/tendency.h"
#include "engine/engine_state.h"
#include "engine/errors.h"
#include "link/host_log.h"
#include "link/modem.h"
#include "link/serial_port.h"
#include "link/time_codes.h"
#include "platform/exclusive_file.h"
#include "platform/headless/headless_window.h"
#include "pty_pair.h"
#include "sim_session.h"
#include "test_support.h"

namespace {

using namespace simsession;

constexpr std::int64_t kSimOffsetMs = (3 * 60 + 17) * 60 * 1000; // +3 h 17 min

class SyncEndToEndTest : public ::testing::Test {
  protected:
    void SetUp() override {
        setenv("TZ", "UTC", 1);
        tzset();
        ASSERT_FALSE(SimulatorPath().empty()) << "quorvane-sim is not built";
    }

    void TearDown() override {
        if (window != nullptr) {
            HeadlessWindowRun([this] { ClosePort(window); });
            SetConnectionOf(window, nullptr);
            HeadlessWindowStop();
        }
        delete record;
        sim.reset();
    }

    // The simulator with `arguments`, COM1 mapped to it in NUV.INI, the program's files in the
    // scratch home, the settings as a user who synchronizes by hand has them (`country`), the
    // headless window thread running the engine's procedure, and the connection record.
    void Start(const std::vector<std::string>& arguments, int country = 0,
               const char* command = "ATZ") {
        std::vector<std::string> args = {"--offset-ms", std::to_string(kSimOffsetMs), "--ring-ms",
                                         "300"};
        args.insert(args.end(), arguments.begin(), arguments.end());
        sim = std::make_unique<Simulator>(args, home.Path() + "/sim-record.jsonl");
        ASSERT_TRUE(sim->Ok());
        home.MapPorts("COM1=" + sim->Pty() + "\n");
        ASSERT_EQ(FillModuleDirectory(), 1);
        ResetEngineState();
        settings = Settings{};
        settings.country = static_cast<uint16_t>(country);
        std::snprintf(settings.command, sizeof settings.command, "%s", command);
        std::snprintf(settings.line, sizeof settings.line, "%s", "0,");
        for (int i = 0; i < kHostCount; ++i)
            std::snprintf(settings.host[i], sizeof settings.host[i], "%s",
                          TimeServiceTable[i].DefaultNumber);
        settings.dontSynchronize = 1; // no automatic run interferes
        settings.dontCorrect = 1;
        settings.tdkWait = 0;
        ClearAllErrors();
        Errors.LastErrorCode = 0;
        SetLogLine("");
        History.logLinePending = 0;
        ClearTendency();
        window = HeadlessWindowStart();
        Errors.OwnerWindow = window;
        record = new ConnectionRecord;
        record->PortNumber = 1;
        record->BaudRate = 9600;
        record->ServiceIndex = country;
        SetConnectionOf(window, record);
    }

  public:
    std::string Read(const std::string& name) const { return home.Read(name); }

    ScratchHome home;
    std::unique_ptr<Simulator> sim;
    HWND window = nullptr;
    ConnectionRecord* record = nullptr;
};

// "MM/DD/YY hh:mm:ss" (USA) or "DD/MM/YY hh:mm:ss" of a Unix second.
std::string LogStamp(std::int64_t second, bool dayFirst) {
    time_t t = static_cast<time_t>(second);
    tm f = {};
    gmtime_r(&t, &f);
    char text[32];
    std::snprintf(text, sizeof text, "%02d/%02d/%02d %02d:%02d:%02d",
                  dayFirst ? f.tm_mday : f.tm_mon + 1, dayFirst ? f.tm_mon + 1 : f.tm_mday,
                  f.tm_year % 100, f.tm_hour, f.tm_min, f.tm_sec);
    return text;
}

std::string Sanitized(std::string text) {
    for (char& c : text)
        if (static_cast<unsigned char>(c) < 32 && c != '\n' && c != '\r') c = ' ';
    return text;
}

std::vector<std::string> Commands(const std::vector<Event>& events, const char* kind) {
    std::vector<std::string> texts;
    for (const Event& e : events)
        if (e.event == kind) texts.push_back(e.text);
    return texts;
}

void ExpectSynchronized(SyncEndToEndTest& test, const CallResult& r, bool dayFirst) {
    ASSERT_TRUE(r.opened);
    ASSERT_TRUE(r.ended);
    EXPECT_TRUE(r.closed);
    EXPECT_EQ(r.error, 0);
    EXPECT_EQ(r.runDone, kRunResultHandled); // clock set, and the run-finished step ran
    EXPECT_EQ(r.modemState, Finished);
    EXPECT_EQ(r.menuWhileOpen, int(MF_DISABLED | MF_GRAYED));
    EXPECT_EQ(HeadlessMenuItemState(kCommandSynchronization), int(MF_ENABLED));
    EXPECT_EQ(HeadlessMenuItemState(kCommandCorrection), int(MF_ENABLED));
    EXPECT_EQ(Engine.Busy.load(), 0);

    // The virtual clock agrees with the simulator's within 5 ms.
    std::int64_t virtualMinusMono = VirtualMinusMonotonicNs();
    std::vector<Event> events = test.sim->Record();
    SetMeasure m = MeasureSet(events, SecondOf(Engine.ClockSample.Load()), virtualMinusMono);
    ASSERT_TRUE(m.found) << "no time-code line shows the time the clock was set to";
    // The simulator stamps a line after its write() returned; the reader may have set the
    // clock a little before that stamp.
    EXPECT_GT(m.delayNs, -2'000'000);
    EXPECT_LT(m.delayNs, 50'000'000);
    EXPECT_LT(std::llabs(m.errorNs), 5'000'000)
        << "error " << m.errorNs << " ns, delay " << m.delayNs << " ns";
    std::printf("clock set %.3f ms after the line's end; error %+.3f ms\n", m.delayNs / 1e6,
                m.errorNs / 1e6);

    // DEVO.LOG: one line, the set time and the measured offset, "Synchronization".
    std::string log = test.Read("DEVO.LOG");
    std::regex shape(LogStamp(m.onTimeLine.second, dayFirst) +
                     "  [+-][0-9]+\\.[0-9][0-9] Synchronization\n");
    EXPECT_TRUE(std::regex_match(log, shape))
        << log << " expected " << LogStamp(m.onTimeLine.second, dayFirst) << " line "
        << m.onTimeLine.text;
    struct stat his = {};
    ASSERT_EQ(stat((test.home.Path() + "/DEVO.HIS").c_str(), &his), 0);
    EXPECT_EQ(his.st_size, 36);

    // ZODAZUZI.LOG: exactly what the host sent, control characters as blanks, at least up to
    // the end of the on-time line (the reader stops reading when the port closes).
    std::string hostLog = test.Read("ZODAZUZI.LOG");
    std::string sent = Sanitized(SentBytes(events));
    ASSERT_LE(hostLog.size(), sent.size());
    EXPECT_EQ(hostLog, sent.substr(0, hostLog.size()));
    EXPECT_NE(hostLog.find(m.onTimeLine.text + "\r\n"), std::string::npos);
}

TEST_F(SyncEndToEndTest, SynchronizesTheVirtualClockWithTheUsaService) {
    Start({});
    CallResult r = RunCall(window, 40000);
    ExpectSynchronized(*this, r, false);

    // What the modem heard: reset, the Command setting, the dial command; then in data mode
    // the end of the call.
    std::vector<Event> events = sim->Record();
    std::vector<std::string> commands = Commands(events, "command");
    ASSERT_GE(commands.size(), 3u);
    EXPECT_EQ(commands[0], "ATZ");
    EXPECT_EQ(commands[1], "ATZ");
    EXPECT_EQ(commands[2], "ATDT1-303-494-4774");
    std::vector<std::string> data = Commands(events, "data");
    ASSERT_GE(data.size(), 1u);
    EXPECT_EQ(data[0], "%");
}

TEST_F(SyncEndToEndTest, SynchronizesTheVirtualClockWithTheGermanService) {
    Start({}, 3);
    CallResult r = RunCall(window, 40000);
    ExpectSynchronized(*this, r, true);
    EXPECT_EQ(Commands(sim->Record(), "command").at(2), "ATDT49-531-512038");
}

TEST_F(SyncEndToEndTest, FaultsEndWithTheirErrorAndThePortClosed) {
    const struct {
        const char* scenario;
        const char* command; // the Command setting
        std::int32_t error;
        bool synchronizes;
    } cases[] = {
        {"busy", "ATZ", ErrorHostBusy, false},
        {"no-answer", "ATZ", ErrorNoAnswer, false},
        {"no-dialtone", "ATZ", ErrorNoDialTone, false},
        {"no-carrier", "ATZ", ErrorNoCarrier, false},
        {"drop=0", "ATZ", ErrorRequestedLine, false}, // NO CARRIER before any time code
        {"error-init", "AT&F", ErrorModemInit, false},
        {"silent", "ATZ", ErrorModemInit, false},
        {"long", "ATZ", 0, true},
        {"nul", "ATZ", 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.scenario);
        if (window != nullptr) {
            SetConnectionOf(window, nullptr);
            HeadlessWindowStop();
            delete record;
            record = nullptr;
            window = nullptr;
        }
        Start({"--scenario", c.scenario}, 0, c.command);
        CallResult r = RunCall(window, 40000);
        EXPECT_TRUE(r.opened);
        EXPECT_TRUE(r.ended);
        EXPECT_TRUE(r.closed);
        EXPECT_EQ(r.error, c.error);
        EXPECT_EQ(r.runDone != 0, c.synchronizes);
        EXPECT_EQ(HeadlessMenuItemState(kCommandSynchronization), int(MF_ENABLED));
        EXPECT_EQ(Engine.Busy.load(), 0);
        if (c.synchronizes) {
            SetMeasure m = MeasureSet(sim->Record(), SecondOf(Engine.ClockSample.Load()),
                                      VirtualMinusMonotonicNs());
            ASSERT_TRUE(m.found);
            EXPECT_LT(std::llabs(m.errorNs), 5'000'000) << m.errorNs;
        }
        // The host log was written and released whatever happened.
        EXPECT_FALSE(IsFileHeldExclusively((home.Path() + "/ZODAZUZI.LOG").c_str()));
    }
}

// Lines without an on-time mark, from every service: the line after the prepared one still
// sets the clock within the same bound.
TEST_F(SyncEndToEndTest, SynchronizesOnLinesWithoutAMarkWithEveryService) {
    for (int country = 0; country < kTimeServiceCount; ++country) {
        SCOPED_TRACE(country);
        if (window != nullptr) {
            SetConnectionOf(window, nullptr);
            HeadlessWindowStop();
            delete record;
            record = nullptr;
            window = nullptr;
        }
        for (const char* name : {"/DEVO.LOG", "/DEVO.HIS"}) // one call's files each time
            std::remove((home.Path() + name).c_str());
        Start({"--no-mark"}, country);
        CallResult r = RunCall(window, 40000);
        ExpectSynchronized(*this, r, country != 0);
    }
}

// A line that is no time code ending where the on-time line should: a garbage line in the
// middle of a second, or a result word after a line cut by the hang-up. Setting the clock at
// its end would put it half a second or more off; the code phase sets the clock only at the end
// of a line that shows the prepared time. A garbage line after every time code refuses every
// on-time line, and the fifth try ends the call with error 10; the cut call's NO CARRIER is
// refused and nothing follows it.
TEST_F(SyncEndToEndTest, ALineThatIsNoTimeCodeDoesNotSetTheClock) {
    for (const char* scenario : {"garbage", "hangup-mid=1"}) {
        SCOPED_TRACE(scenario);
        if (window != nullptr) {
            SetConnectionOf(window, nullptr);
            HeadlessWindowStop();
            delete record;
            record = nullptr;
            window = nullptr;
        }
        Start({"--scenario", scenario});
        // The cut call never sets the clock and, with no watchdog in this driver, ends only at
        // the time-out: give it just long enough to be sure.
        const bool cut = std::strncmp(scenario, "hangup-mid", 10) == 0;
        CallResult r = RunCall(window, cut ? 15000 : 40000);
        EXPECT_TRUE(r.closed);
        EXPECT_EQ(r.runDone, 0);
        if (!cut) {
            EXPECT_TRUE(r.ended);
            EXPECT_EQ(r.error, ErrorRequestedLine);
        }
    }
}

} // namespace
