// The synchronization run on the fake platform: the waiting phase (counting seconds, seconds
// with too few ticks, skipped seconds and the load question), the opening of the port and the
// modem's reset, the failures of an attempt for a run started by the user and by the schedule,
// the retries and the give-up at the third counted failure, the dialling and connection
// watchdogs on both timers, and "TELJJY". The reader thread's part is played by handing the
// modem's lines to the line cutter, as the reader does.
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "engine/correction_run.h"
#include "engine/desktop_notices.h"
#include "engine/run_commands.h"
#include "fake/fake_desktop.h"
#include "link/serial_port.h"
#include "link/time_codes.h"
#include "sync_run_fixture.h"

namespace {

class SyncRunTest : public SyncRunFixture {
  protected:
    void SetUp() override {
        SyncRunFixture::SetUp();
        ConnectedTickHandler = ConnectedTick;
        FakeWindow::SetWindowProcedure([](HWND w, UINT message, WPARAM wParam, LPARAM lParam) {
            if (message == WM_TIMER) OnWindowTimer(w);
            if (message == WM_COMMAND && wParam == CMD_SET_TIMER_MODE)
                OnSetTimerModeCommand(w, lParam);
        });
    }

    // The idle engine at `second` past noon; its first new second starts an automatic run
    // (LastMinute is 61 and the schedule says any time).
    void StartAutomatic(int second = 0) {
        FakeClock::Set(FakeClock::Time(2000, 1, 1, 12, 0, second));
        StartIn(settings.displayPeriod, 0);
    }

    // The idle engine with no automatic run due, and the Synchronization command.
    void StartUser() {
        Engine.ScheduledHour = 23;
        Engine.ScheduledMinute = 59;
        StartIn(settings.displayPeriod, 0);
        StartManualSynchronization(window);
    }

    // Moves the fake time on in steps of `stepMs` until `done` holds, at most `limitMs`.
    static bool RunUntil(const std::function<bool()>& done, std::int64_t limitMs,
                         std::int64_t stepMs = 10) {
        for (std::int64_t ms = 0; ms < limitMs; ms += stepMs) {
            if (done()) return true;
            FakeWindow::Run(stepMs);
        }
        return done();
    }

    static bool Idle() { return Engine.TimerMode == settings.displayPeriod; }
    static int Count(const std::string& text) {
        std::string all = FakeSerial::Written();
        int n = 0;
        for (std::size_t at = all.find(text); at != std::string::npos; at = all.find(text, at + 1))
            ++n;
        return n;
    }

  public:
    // Bytes as they arrive, through the line cutter as the reader hands them on.
    void Feed(const std::string& bytes) {
        FeedReceived(window, bytes.data(), static_cast<std::int32_t>(bytes.size()));
    }
    // What the modem answers, through the line cutter as the reader hands it on.
    void Modem(const std::string& line) {
        std::string bytes = "\r\n" + line + "\r\n";
        FeedReceived(window, bytes.data(), static_cast<std::int32_t>(bytes.size()));
    }

    // An attempt up to "ATZ" (the port opened three seconds before).
    void UntilReset() {
        ASSERT_TRUE(RunUntil([] { return Written("ATZ\r"); }, 60000));
    }
    // The modem answers the reset and the initialise command: the dial command goes out.
    void UntilDialling() {
        UntilReset();
        Modem("OK");
        Modem("OK");
        ASSERT_TRUE(Written("ATDT"));
    }
    void UntilConnected() {
        UntilDialling();
        Modem("CONNECT 9600");
        ASSERT_EQ(Engine.TimerMode.load(), kModeConnected);
    }
    // A service that answers with noise: one line that opens the code phase, then lines that
    // decode to nothing until the phase gives up and says BYE; the service hangs up.
    void NoisyCall() {
        Modem("51239 00-01-01 12:00:40 00 0 +.1 045.0 UTC(NIST) *");
        const int byes = Count("BYE\r");
        for (int line = 0; line < 10 && Count("BYE\r") == byes; ++line)
            Modem("#q%v!x=");
        ASSERT_EQ(Count("BYE\r"), byes + 1);
        Modem("NO CARRIER");
    }

  protected:
    std::string ReadFile(const char* name) {
        std::ifstream in(directory + "/" + name);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
};

std::string ClockText() {
    TimeRecord now = FakeClock::Now();
    char text[24];
    std::snprintf(text, sizeof text, "%02u:%02u:%02u", now.wHour, now.wMinute, now.wSecond);
    return text;
}

// Every failure of an attempt, for a run started by the user (one attempt, then idle) and for
// an automatic run (retried after `wait` seconds when not counted or not yet the third; idle,
// with its failure logged, when the connection ends without a call having failed in its code
// phase). After every attempt the port is closed again and the commands enabled.
TEST_F(SyncRunTest, EachFailureEndsTheAttemptAsItsKindOfRunSays) {
    enum class End { Idle, Retry, Nothing };
    const struct {
        const char* failure;
        bool beforeStart;                        // drive scripts the platform before the run
        std::function<void(SyncRunTest&)> drive; // up to the failure
        ErrorCode code;                          // the code posted (0 none)
        bool shown;                              // ... and shown by the run's last mode change
        End user, automatic;
        std::int32_t failCount; // FailCount of the automatic run after it
    } rows[] = {
        {"port cannot be opened", true, [](SyncRunTest&) { FakeSerial::FailOpen("COM1"); },
         ErrorCantOpenPort, true, End::Idle, End::Retry, 1},
        {"no OK within 16 s", false, [](SyncRunTest& t) { t.UntilReset(); }, ErrorModemInit, true,
         End::Idle, End::Retry, 1},
        {"no CONNECT within two minutes of ATZ", false, [](SyncRunTest& t) { t.UntilDialling(); },
         0, false, End::Idle, End::Retry, 0},
        {"connected two minutes without result", false, [](SyncRunTest& t) { t.UntilConnected(); },
         ErrorConnectHost, true, End::Idle, End::Idle, 0},
        {"BUSY before CONNECT", false,
         [](SyncRunTest& t) {
             t.UntilDialling();
             t.Modem("BUSY");
         },
         ErrorHostBusy, true, End::Idle, End::Retry, 0},
        {"NO CARRIER after CONNECT", false,
         [](SyncRunTest& t) {
             t.UntilConnected();
             t.Modem("NO CARRIER");
         },
         ErrorRequestedLine, false, End::Idle, End::Idle, 0},
        {"the call answers with noise", false,
         [](SyncRunTest& t) {
             t.UntilConnected();
             t.NoisyCall();
         },
         ErrorRequestedLine, true, End::Idle, End::Retry, 1},
        {"the time-setting program cannot be started", true,
         [](SyncRunTest&) {
             settings.machine = IbmAt;
             settings.os = NT;
             RunTimeSetterHandler = [](std::int32_t) -> std::int32_t { return 0; };
         },
         0, false, End::Nothing, End::Idle, 0},
    };
    for (const auto& row : rows) {
        for (bool automatic : {false, true}) {
            SCOPED_TRACE(std::string(row.failure) + (automatic ? ", automatic" : ", user"));
            TearDown();
            SetUp();
            End end = automatic ? row.automatic : row.user;
            if (row.beforeStart) row.drive(*this);
            if (automatic) {
                StartAutomatic();
                ASSERT_TRUE(RunUntil([] { return Engine.TimerMode == kModeRun; }, 2000));
            } else {
                StartUser();
            }
            if (!row.beforeStart) row.drive(*this);
            if (end == End::Nothing) {
                EXPECT_TRUE(Idle());
                EXPECT_EQ(Engine.Busy.load(), 0);
                EXPECT_EQ(FakeWindow::MenuItemState(CMD_SYNCHRONIZATION), int(MF_ENABLED));
                EXPECT_EQ(Engine.TimeSetterStage.load(), 0);
                FakeWindow::Run(5000);
                EXPECT_TRUE(Idle());
                EXPECT_EQ(FakeSerial::OpenAttempts(), 0);
                continue;
            }
            // The failure ends the attempt within its watchdog's two minutes and a bit.
            ASSERT_TRUE(RunUntil(
                [&] {
                    return Idle() || (Engine.DialStep == 0 && Engine.TimerMode == kModeRun &&
                                      FakeSerial::OpenAttempts() > 0);
                },
                200000));
            int opensBefore = FakeSerial::OpenAttempts();
            // The port is closed at the next new second.
            FakeWindow::Run(1100);
            EXPECT_FALSE(FakeSerial::IsOpen());
            EXPECT_EQ(record.PortOpen.load(), 0);
            EXPECT_EQ(Engine.PortState.load(), kPortClosed);
            EXPECT_EQ(Engine.Busy.load(), 0);
            EXPECT_EQ(FakeWindow::MenuItemState(CMD_SYNCHRONIZATION), int(MF_ENABLED));
            EXPECT_EQ(FakeWindow::MenuItemState(CMD_CORRECTION), int(MF_ENABLED));
            // The dialogue posts a line failure after CONNECT only after its switch to idle:
            // it waits for the next display point. An automatic run that ended there without
            // a result has logged its failure at once (the line is written, LastErrorCode
            // cleared); a user's run logs nothing.
            char message[kErrorMessageSize];
            CopyErrorMessage(row.code, message, sizeof message);
            const bool logged = automatic && end == End::Idle && row.code != 0;
            const std::string log = ReadFile("DEVO.LOG");
            if (logged) {
                EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
                EXPECT_NE(log.find(std::string(" ") + message + "\n"), std::string::npos) << log;
            } else {
                EXPECT_EQ(log, "");
            }
            EXPECT_EQ(Errors.LastErrorCode.load(), logged ? 0 : row.code);
            std::vector<std::string> expected;
            if (row.shown) expected.push_back(message);
            EXPECT_EQ(BoxTexts(), expected);
            EXPECT_EQ(IsAnyErrorPending(), row.code != 0 && !row.shown);
            if (end == End::Idle) {
                EXPECT_TRUE(Idle());
                FakeWindow::Run(3 * settings.wait * 1000);
                EXPECT_TRUE(Idle());
                EXPECT_EQ(FakeSerial::OpenAttempts(), opensBefore);
            } else {
                EXPECT_EQ(Engine.TimerMode.load(), kModeRun);
                EXPECT_EQ(Engine.FailCount.load(), row.failCount);
                EXPECT_EQ(Engine.RetryWait.load(), settings.wait);
                // The next attempt opens the port `wait` + 1 counting seconds later.
                FakeWindow::Run(settings.wait * 1000 - 500);
                EXPECT_EQ(FakeSerial::OpenAttempts(), opensBefore);
                FakeWindow::Run(1500);
                EXPECT_EQ(FakeSerial::OpenAttempts(), opensBefore + 1);
            }
        }
    }
}

// The waiting phase counts new seconds that had at least 8 ticks: the attempt begins on the
// (wait + 1)-th of them. A second with too few ticks does not count; going from second 59 to
// second 0 is no skipped second.
TEST_F(SyncRunTest, TheAttemptBeginsOnTheCountingSecondAfterTheWait) {
    const struct {
        int startSecond; // the idle engine's clock; the run starts at its next second
        std::int32_t wait;
        int shortSecond; // second at whose start the clock jumps 600 ms (-1: none)
        const char* opensAt;
    } rows[] = {
        {0, 30, -1, "12:00:32"},  // the run starts at 12:00:01: 31 counting seconds 02..32
        {0, 30, 10, "12:00:33"},  // second 10 has about 4 ticks: second 11 does not count
        {50, 10, -1, "12:01:01"}, // the run starts at once; 51..59, 00, 01,
        {0, 10, 5, "12:00:13"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.opensAt);
        TearDown();
        SetUp();
        settings.wait = row.wait;
        StartAutomatic(row.startSecond);
        if (row.shortSecond >= 0) {
            ASSERT_TRUE(
                RunUntil([&] { return FakeClock::Now().wSecond == row.shortSecond; }, 70000, 1));
            FakeClock::Advance(600);
        }
        ASSERT_TRUE(RunUntil([] { return FakeSerial::OpenAttempts() > 0; }, 90000, 1));
        EXPECT_EQ(ClockText(), row.opensAt);
        EXPECT_EQ(Engine.SkippedSeconds.load(), 0);
        EXPECT_EQ(Engine.LoadDelayCount.load(), 0);
        EXPECT_EQ(Engine.DialStep.load(), 1);
        EXPECT_EQ(Engine.WaitThreshold.load(), 10000);
    }

    // A run started by the user waits for nothing but its first counting second.
    TearDown();
    SetUp();
    StartUser();
    EXPECT_EQ(FakeWindow::MenuItemState(CMD_SYNCHRONIZATION), int(MF_GRAYED | MF_DISABLED));
    EXPECT_EQ(Engine.Busy.load(), 1);
    ASSERT_TRUE(RunUntil([] { return FakeSerial::OpenAttempts() > 0; }, 5000, 1));
    EXPECT_EQ(ClockText(), "12:00:01");
}

// A jump of two seconds while waiting makes the waiting period start over once it has run
// out; the 21st such postponement asks the load question when a box may be shown. The question
// does not hold the run: it goes on as a box left alone answers (OK), also when nobody is there
// to answer or the answer comes later.
TEST_F(SyncRunTest, SkippedSecondsPostponeTheStartAndTheTwentyFirstAsks) {
    const struct {
        int showDialog, showError;
        bool leftOpen; // nobody answers the question
        bool asked;
    } rows[] = {
        {1, 0, false, true},
        {0, 1, true, true},
        {0, 0, false, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::to_string(row.showDialog) + std::to_string(row.showError));
        TearDown();
        SetUp();
        settings.showDialog = row.showDialog;
        settings.showError = row.showError;
        FakeMessageBox::HoldBoxes(row.leftOpen);
        StartAutomatic();
        for (int postponement = 1; postponement <= 21; ++postponement) {
            SCOPED_TRACE(postponement);
            // Somewhere in the waiting period the clock jumps two seconds.
            ASSERT_TRUE(RunUntil([] { return Engine.WaitCounter >= 3; }, 30000));
            FakeClock::Advance(2000);
            ASSERT_TRUE(RunUntil(
                [&] {
                    return Engine.LoadDelayCount == postponement ||
                           FakeSerial::OpenAttempts() > 0 || !FakeMessageBox::Boxes().empty();
                },
                30000));
            if (postponement <= 20) {
                EXPECT_EQ(Engine.WaitCounter.load(), 1); // starts over
                EXPECT_EQ(Engine.WaitThreshold.load(), 8);
                EXPECT_EQ(FakeSerial::OpenAttempts(), 0);
                EXPECT_TRUE(FakeMessageBox::Boxes().empty());
            }
        }
        FakeWindow::Run(1000);
        std::vector<FakeMessageBox::Box> boxes = FakeMessageBox::Boxes();
        ASSERT_EQ(boxes.size(), row.asked ? 1u : 0u);
        if (row.asked) {
            EXPECT_EQ(boxes[0].text, kLoadQuestionText);
            EXPECT_EQ(boxes[0].caption, "NUV Warning!");
            EXPECT_EQ(boxes[0].style, MB_OKCANCEL | MB_ICONQUESTION);
            EXPECT_EQ(boxes[0].owner, window);
            EXPECT_FALSE(boxes[0].waited);
        }
        EXPECT_EQ(FakeMessageBox::OpenBoxes(), row.leftOpen ? 1 : 0);
        EXPECT_EQ(FakeSerial::OpenAttempts(), 1);
        EXPECT_EQ(Engine.LoadDelayCount.load(), 21);
        // "ATZ" follows three seconds after the opening, with the question still open.
        ASSERT_TRUE(RunUntil([] { return Written("ATZ\r"); }, 5000));
        EXPECT_EQ(FakeMessageBox::OpenBoxes(), row.leftOpen ? 1 : 0);
        FakeMessageBox::HoldBoxes(false);
    }
}

// A modem that never answers: three attempts `wait` seconds apart, each failing 16 s after
// the port opened; then the history, one log line naming the failure, and idle. With showError
// on, the first two failures are shown after their attempts; the third is cleared unseen.
// Nobody answering the first box changes nothing of the run: its attempts keep their pace and
// the same failure adds no second box while the first is open.
TEST_F(SyncRunTest, ASilentModemGetsThreeAttemptsThenTheRunGivesUp) {
    const struct {
        int showError;
        bool nobodyThere;
    } rows[] = {{0, false}, {1, false}, {1, true}};
    for (const auto& row : rows) {
        const int showError = row.showError;
        SCOPED_TRACE(std::to_string(showError) + (row.nobodyThere ? " nobody there" : ""));
        TearDown();
        SetUp();
        settings.showError = showError;
        FakeMessageBox::HoldBoxes(row.nobodyThere);
        StartAutomatic();
        std::vector<std::int64_t> opened;
        ASSERT_TRUE(RunUntil(
            [&] {
                if (FakeSerial::OpenAttempts() > static_cast<int>(opened.size()))
                    opened.push_back(FakeWindow::Tick());
                return FakeSerial::OpenAttempts() > 0 && Idle();
            },
            200000, 1));
        ASSERT_EQ(opened.size(), 3u);
        // 16 s of initialisation, then wait + 1 counting seconds.
        const std::int64_t apart = (16 + settings.wait + 1) * 1000;
        EXPECT_NEAR(opened[1] - opened[0], apart, 100);
        EXPECT_NEAR(opened[2] - opened[1], apart, 100);
        EXPECT_EQ(Count("ATZ\r"), 3);
        EXPECT_EQ(Engine.FailCount.load(), 0);
        EXPECT_EQ(IsAnyErrorPending(), row.nobodyThere); // the open box's code

        std::string log = ReadFile("DEVO.LOG");
        EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
        EXPECT_NE(log.find(" Failed to Initialize Modem.\n"), std::string::npos) << log;
        std::ifstream his(directory + "/DEVO.HIS", std::ios::binary | std::ios::ate);
        EXPECT_EQ(static_cast<int>(his.tellg()), 36);

        std::vector<std::string> shown;
        if (showError) shown.assign(row.nobodyThere ? 1 : 2, "Failed to Initialize Modem.");
        EXPECT_EQ(BoxTexts(), shown);

        FakeWindow::Run(1100);
        EXPECT_FALSE(FakeSerial::IsOpen());
        FakeWindow::Run(60000);
        EXPECT_EQ(FakeSerial::OpenAttempts(), 3);
        FakeMessageBox::HoldBoxes(false);
    }
}

// Calls that connect and then fail (a service that answers with noise) are counted failures:
// the modem's answer to the next reset does not forgive them, a hang-up before the call does not
// count, and the third counted failure gives up at once, writing the history and the log line
// of the failure there and then. No fourth call follows.
TEST_F(SyncRunTest, CallsThatFailCountTowardGivingUp) {
    enum Attempt { Noise, Busy, Silent };
    const struct {
        const char* what;
        std::vector<Attempt> attempts; // the run gives up after the last one
        const char* logged;
    } rows[] = {
        {"three noisy calls", {Noise, Noise, Noise}, " Error on requested line.\n"},
        {"a busy line between them is not counted",
         {Noise, Busy, Noise, Noise},
         " Error on requested line.\n"},
        {"a silent modem counts, its later answer forgives only its silence",
         {Noise, Silent, Noise, Noise},
         " Error on requested line.\n"},
        {"the third failure may be the modem's",
         {Noise, Noise, Silent},
         " Failed to Initialize Modem.\n"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        TearDown();
        SetUp();
        settings.showError = 0;
        StartAutomatic();
        ASSERT_TRUE(RunUntil([] { return Engine.TimerMode == kModeRun; }, 2000));
        int dials = 0;
        for (std::size_t i = 0; i < row.attempts.size(); ++i) {
            SCOPED_TRACE(i);
            ASSERT_FALSE(Idle());
            const int opens = FakeSerial::OpenAttempts();
            ASSERT_TRUE(RunUntil(
                [&] {
                    return FakeSerial::OpenAttempts() > opens &&
                           Engine.DialStep >= kDialStepReset && Engine.DialStep < kDialStepAnswered;
                },
                60000));
            if (row.attempts[i] == Silent) {
                ASSERT_TRUE(RunUntil([] { return Engine.DialStep == 0 || Idle(); }, 20000));
                continue;
            }
            Modem("OK");
            Modem("OK");
            ++dials;
            if (row.attempts[i] == Busy) {
                Modem("BUSY");
                continue;
            }
            Modem("CONNECT 9600");
            NoisyCall();
        }
        // The last failure gave up: idle, the history and one log line written now, not at
        // the program's end.
        EXPECT_TRUE(Idle());
        EXPECT_EQ(Engine.FailCount.load(), 0);
        EXPECT_EQ(Engine.FailedCalls.load(), 0);
        const std::string log = ReadFile("DEVO.LOG");
        EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
        EXPECT_TRUE(
            log.size() > std::strlen(row.logged) &&
            log.compare(log.size() - std::strlen(row.logged), std::string::npos, row.logged) == 0)
            << log;
        EXPECT_EQ(ReadFile("DEVO.HIS").size(), 36u);
        EXPECT_EQ(Count("ATDT"), dials);
        const int opens = FakeSerial::OpenAttempts();
        FakeWindow::Run(3 * (settings.wait + 20) * 1000);
        EXPECT_TRUE(Idle());
        EXPECT_EQ(FakeSerial::OpenAttempts(), opens);
        EXPECT_FALSE(FakeSerial::IsOpen());
    }
}

// While a run holds them (Busy), the Synchronization and Correction commands do nothing: the
// run goes on untouched. Once the run has ended the same command starts a run again.
TEST_F(SyncRunTest, TheRunCommandsDoNothingWhileARunHoldsThem) {
    const struct {
        const char* moment;
        std::function<void(SyncRunTest&)> reach;
    } moments[] = {
        {"a user run before its port opens", [](SyncRunTest&) {}},
        {"the modem being reset", [](SyncRunTest& t) { t.UntilReset(); }},
        {"the call up", [](SyncRunTest& t) { t.UntilConnected(); }},
    };
    for (const auto& moment : moments) {
        for (UINT command : {CMD_SYNCHRONIZATION, CMD_CORRECTION}) {
            SCOPED_TRACE(std::string(moment.moment) + ", command " + std::to_string(command));
            TearDown();
            SetUp();
            StartUser();
            moment.reach(*this);
            const std::int32_t mode = Engine.TimerMode, step = Engine.DialStep;
            const std::int32_t state = ::Modem.ModemState;
            const int opens = FakeSerial::OpenAttempts();
            const std::size_t writes = FakeSerial::Written().size();
            RunCommand(window, command);
            EXPECT_EQ(Engine.TimerMode.load(), mode);
            EXPECT_EQ(Engine.DialStep.load(), step);
            EXPECT_EQ(::Modem.ModemState.load(), state);
            EXPECT_EQ(Engine.Busy.load(), 1);
            EXPECT_EQ(FakeSerial::OpenAttempts(), opens);
            EXPECT_EQ(FakeSerial::Written().size(), writes);
            EXPECT_TRUE(BoxTexts().empty());
        }
    }

    // Idle, a run whose timer cannot be made does not start and leaves the commands free (or
    // nothing could start one again); the next press starts it.
    TearDown();
    SetUp();
    StartIn(settings.displayPeriod, 0);
    FakeWindow::FailSetTimer(true);
    RunCommand(window, CMD_SYNCHRONIZATION);
    FakeWindow::FailSetTimer(false);
    EXPECT_EQ(Engine.TimerMode.load(), settings.displayPeriod.load());
    EXPECT_EQ(Engine.Busy.load(), 0);
    EXPECT_EQ(FakeWindow::MenuItemState(CMD_SYNCHRONIZATION), int(MF_ENABLED));
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{"Failed to Make a Window's Timer."});
    RunCommand(window, CMD_SYNCHRONIZATION);
    EXPECT_EQ(Engine.TimerMode.load(), kModeRun);
    EXPECT_EQ(Engine.Busy.load(), 1);
}

// The dialling watchdog ends the attempt two minutes after "ATZ" (not one), posts no code, and
// an automatic run tries again after `wait` seconds, as often as it takes: this time-out is not
// counted.
TEST_F(SyncRunTest, TheDiallingWatchdogFiresTwoMinutesAfterTheReset) {
    for (bool automatic : {false, true}) {
        SCOPED_TRACE(automatic);
        TearDown();
        SetUp();
        if (automatic)
            StartAutomatic();
        else
            StartUser();
        for (int attempt = 0; attempt < (automatic ? 4 : 1); ++attempt) {
            SCOPED_TRACE(attempt);
            ASSERT_TRUE(RunUntil([&] { return Count("ATZ\r") > attempt; }, 60000));
            std::int64_t reset = FakeWindow::Tick();
            Modem("OK");
            Modem("OK");
            ASSERT_EQ(Engine.DialStep.load(), 100);
            ASSERT_TRUE(RunUntil(
                [] { return Idle() || (Engine.DialStep == 0 && Engine.PortState != 0); }, 200000));
            EXPECT_NEAR(FakeWindow::Tick() - reset, 120000, 1000);
            EXPECT_EQ(Errors.LastErrorCode.load(), 0);
            EXPECT_TRUE(BoxTexts().empty());
            EXPECT_EQ(Engine.TimerMode.load(),
                      automatic ? kModeRun : settings.displayPeriod.load());
        }
        EXPECT_EQ(Engine.FailCount.load(), 0);
    }
}

// The connection watchdog, on the 5 ms window timer and on the multimedia timer: two minutes
// after CONNECT it asks the window thread for the idle mode and posts code 11 only when the run
// has no result and nothing else is pending.
TEST_F(SyncRunTest, TheConnectionWatchdogEndsTheCallAfterTwoMinutes) {
    const struct {
        int mmTimer;
        bool otherPending; // code 12 is pending when the watchdog fires
        bool clockSet;     // the run has its result
        const char* shown;
    } rows[] = {
        {0, false, false, "Failed to Connect the host."},
        {1, false, false, "Failed to Connect the host."},
        {0, true, false, "Error tendency data is not updated."},
        {1, false, true, ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::to_string(row.mmTimer) + std::to_string(row.otherPending) +
                     std::to_string(row.clockSet));
        TearDown();
        SetUp();
        settings.mmTimer = row.mmTimer;
        settings.showError = 0;
        StartUser();
        UntilConnected();
        std::int64_t connect = FakeWindow::Tick();
        EXPECT_EQ(FakeWindow::ActiveMultimediaTimers().size(), row.mmTimer ? 1u : 0u);
        if (row.otherPending) PostError(ErrorTendencyStale);
        if (row.clockSet) Engine.RunDone = kRunResultHandled;
        FakeWindow::Run(100000);
        EXPECT_EQ(Engine.TimerMode.load(), kModeConnected);
        // The fast timer's ticks reach the code phase's counters.
        EXPECT_GT(Engine.ConnectTicks.load(), 90 * (row.mmTimer ? 100 : 200));
        if (row.mmTimer == 0) {
            EXPECT_NEAR(Engine.TicksLastSecond.load(), 200, 2);
        }
        ASSERT_TRUE(RunUntil([] { return Idle(); }, 30000, 1));
        EXPECT_NEAR(FakeWindow::Tick() - connect, 120000, 1000);
        std::vector<std::string> shown;
        if (*row.shown != '\0') shown.push_back(row.shown);
        EXPECT_EQ(BoxTexts(), shown);
        EXPECT_EQ(Errors.LastErrorCode.load(),
                  row.clockSet ? 0 : (row.otherPending ? ErrorTendencyStale : ErrorConnectHost));
        EXPECT_TRUE(FakeWindow::ActiveMultimediaTimers().empty());
        FakeWindow::Run(1100);
        EXPECT_FALSE(FakeSerial::IsOpen());
    }
}

// The time-code line of the USA service for the fake clock's time now.
std::string NistLineNow() {
    TimeRecord now = FakeClock::Now();
    char line[96];
    std::snprintf(line, sizeof line,
                  "51544 %02u-%02u-%02u %02u:%02u:%02u 00 0 +.1 045.0 UTC(NIST) *", now.wYear % 100,
                  now.wMonth, now.wDay, now.wHour, now.wMinute, now.wSecond);
    return line;
}

// The desktop is told each run under its own kind: a Correction right after a Synchronization
// (which leaves SyncRequested set) is told as a correction, and the Synchronization after it as
// a synchronization again.
TEST_F(SyncRunTest, EachResultIsToldUnderItsOwnRunsKind) {
    FakeDesktop::Reset();
    ResetDesktopNotices();
    CorrectionTickHandler = CorrectionTick;
    CoolDownTickHandler = CoolDownTick;
    settings.machine = Others;
    Engine.ScheduledHour = 23;
    Engine.ScheduledMinute = 59;
    StartIn(settings.displayPeriod, 0);
    const auto synchronize = [this] {
        const int resets = Count("ATZ\r");
        RunCommand(window, CMD_SYNCHRONIZATION);
        ASSERT_TRUE(RunUntil([&] { return Count("ATZ\r") > resets; }, 60000));
        Modem("OK");
        Modem("OK");
        Modem("CONNECT 9600");
        ASSERT_EQ(Engine.TimerMode.load(), kModeConnected);
        for (int line = 0; line < 3;
             ++line) { // the opening line, the prepared one, the on-time one
            FakeWindow::Run(1000);
            Feed(NistLineNow() + "\r\n");
        }
        ASSERT_TRUE(RunUntil([] { return Idle() && !FakeSerial::IsOpen(); }, 10000));
    };
    synchronize();
    ASSERT_EQ(Engine.SyncRequested.load(), 1);

    // A correction of 0.35 s pending for hours (too slow a tendency to add to it today).
    const TimeRecord now = FakeClock::Now();
    Tendency.referenceDate = now.wYear * 10000 + now.wMonth * 100 + now.wDay;
    Tendency.referenceTime = 0;
    Tendency.tendency = 1000000;
    Tendency.appliedSinceReference = -35;
    RunCommand(window, CMD_CORRECTION);
    ASSERT_EQ(Engine.TimerMode.load(), kModeCorrection);
    ASSERT_TRUE(RunUntil([] { return Idle(); }, 20000));
    synchronize();

    std::vector<std::string> summaries;
    for (const FakeDesktop::Notice& notice : FakeDesktop::Notices())
        summaries.push_back(notice.summary);
    EXPECT_EQ(summaries,
              (std::vector<std::string>{"Synchronization", "Correction", "Synchronization"}));
}

// An unattended automatic run whose host log cannot be created (a link planted in its place):
// the box says so and stays open, as nobody answers it, and the run goes on at its pace:
// "ATZ" three seconds after the opening, the call, the clock set, the result in DEVO.LOG and the
// port closed. The link's target is never written.
TEST_F(SyncRunTest, ARunSynchronizesWhileTheHostLogBoxStaysOpen) {
    std::filesystem::create_symlink(directory + "/elsewhere", directory + "/ZODAZUZI.LOG");
    FakeMessageBox::HoldBoxes(true);
    StartAutomatic();
    ASSERT_TRUE(RunUntil([] { return FakeSerial::IsOpen(); }, 30000));
    const std::int64_t opened = FakeWindow::Tick();
    ASSERT_EQ(FakeMessageBox::OpenBoxes(), 1);
    EXPECT_EQ(FakeMessageBox::Boxes()[0].text, "Can't Create 'ZODAZUZI.LOG'.");
    UntilReset();
    EXPECT_NEAR(FakeWindow::Tick() - opened, 3000, 1000);
    Modem("OK");
    Modem("OK");
    Modem("CONNECT 9600");
    ASSERT_EQ(Engine.TimerMode.load(), kModeConnected);
    for (int line = 0; line < 3; ++line) { // the opening line, the prepared one, the on-time one
        FakeWindow::Run(1000);
        Feed(NistLineNow() + "\r\n");
    }
    ASSERT_TRUE(RunUntil([] { return Idle() && !FakeSerial::IsOpen(); }, 10000));
    EXPECT_EQ(Engine.RunDone.load(), kRunResultHandled);
    EXPECT_NE(ReadFile("DEVO.LOG").find("Synchronization"), std::string::npos);
    EXPECT_EQ(FakeMessageBox::OpenBoxes(), 1); // still nobody there
    EXPECT_EQ(FakeMessageBox::Boxes().size(), 1u);
    EXPECT_FALSE(std::filesystem::exists(directory + "/elsewhere"));
}

// The modem goes away in the middle of a call (a USB adapter pulled) and nobody answers the box
// "Can't write a COM port.": before the clock was set, the "TELJJY" of the connected tick fails
// (on the multimedia-timer thread or the window timer), and the tick goes on, so the two-minute
// watchdog ends the call; after the set, the end-of-call commands of the reader fail, and the
// reader goes on to the end of the run and its line in DEVO.LOG. Either way the port is freed,
// one box stays open, and the next run opens the port again.
TEST_F(SyncRunTest, AModemGoneInTheCallEndsTheRunAndFreesThePortWhileItsBoxStaysOpen) {
    const struct {
        const char* when;
        int mmTimer;
        bool afterSet;
    } rows[] = {
        {"before the set, multimedia timer", 1, false},
        {"before the set, window timer", 0, false},
        {"after the set", 1, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.when);
        TearDown();
        SetUp();
        settings.mmTimer = row.mmTimer;
        settings.tdkWait = 3;
        FakeMessageBox::HoldBoxes(true);
        StartAutomatic();
        UntilConnected();
        const std::int64_t connect = FakeWindow::Tick();
        std::int64_t codePhase = 0; // the opening line of the code phase starts the watchdog anew
        if (row.afterSet) {
            // The opening line, the prepared one, then the on-time line up to its end.
            for (int line = 0; line < 2; ++line) {
                FakeWindow::Run(1000);
                Feed(NistLineNow() + "\r\n");
            }
            FakeWindow::Run(1000);
            Feed(NistLineNow());
            ASSERT_EQ(Engine.RunDone.load(), kRunNoResult);
            FakeSerial::Vanish();
            Feed("\r\n"); // the line's end: the clock is set, then nothing can be written
            ASSERT_NE(Engine.RunDone.load(), kRunNoResult);
        } else {
            FakeWindow::Run(1000);
            Feed(NistLineNow() + "\r\n");
            codePhase = FakeWindow::Tick();
            FakeSerial::Vanish();
        }
        ASSERT_TRUE(RunUntil([] { return Idle() && !FakeSerial::IsOpen(); }, 200000));
        // Left open: the box of the failed write, and the watchdog's "Failed to Connect the
        // host." (showError is on).
        const std::vector<FakeMessageBox::Box> boxes = FakeMessageBox::Boxes();
        ASSERT_EQ(FakeMessageBox::OpenBoxes(), row.afterSet ? 1 : 2);
        EXPECT_EQ(boxes[0].text, "Can't write a COM port.");
        EXPECT_FALSE(boxes[0].waited);
        if (!row.afterSet) {
            EXPECT_EQ(boxes[1].text, "Failed to Connect the host.");
        }
        EXPECT_TRUE(FakeWindow::ActiveMultimediaTimers().empty());
        EXPECT_EQ(Engine.Busy.load(), 0);
        if (row.afterSet) {
            EXPECT_EQ(Engine.RunDone.load(), kRunResultHandled);
            EXPECT_LT(FakeWindow::Tick() - connect, 20000);
            EXPECT_NE(ReadFile("DEVO.LOG").find("Synchronization"), std::string::npos);
        } else {
            EXPECT_NEAR(FakeWindow::Tick() - codePhase, 120000, 1500); // the watchdog
            // The automatic run the watchdog ended has its line in DEVO.LOG at once.
            EXPECT_NE(ReadFile("DEVO.LOG").find("Failed to Connect the host."), std::string::npos);
        }
        // The next run opens the port again.
        StartManualSynchronization(window);
        ASSERT_TRUE(RunUntil([] { return FakeSerial::OpenAttempts() == 2; }, 5000));
        EXPECT_EQ(FakeMessageBox::Boxes().size(), boxes.size());
        FakeMessageBox::HoldBoxes(false);
    }
}

// "TELJJY" goes out once, tdkWait new seconds after CONNECT; never with 0 or less.
TEST_F(SyncRunTest, TeljjyFollowsTdkWaitSecondsAfterConnect) {
    const struct {
        int tdkWait, mmTimer, sent;
    } rows[] = {{3, 0, 1}, {3, 1, 1}, {0, 0, 0}, {0, 1, 0}, {-5, 0, 0}};
    for (const auto& row : rows) {
        SCOPED_TRACE(std::to_string(row.tdkWait) + "/" + std::to_string(row.mmTimer));
        TearDown();
        SetUp();
        settings.tdkWait = row.tdkWait;
        settings.mmTimer = row.mmTimer;
        StartUser();
        UntilConnected();
        std::int64_t connect = FakeWindow::Tick();
        FakeWindow::Run(30000);
        ASSERT_EQ(Count("TELJJY\r"), row.sent);
        if (row.sent == 0) continue;
        for (const FakeSerial::Write& write : FakeSerial::Writes()) {
            if (write.bytes.find("TELJJY") == std::string::npos) continue;
            EXPECT_GT(write.tick - connect, (row.tdkWait - 1) * 1000);
            EXPECT_LE(write.tick - connect, row.tdkWait * 1000);
        }
    }
}

// An automatic run in which no synchronization is due hands over to the correction's decision
// when the waiting phase is over, without opening the port (with nothing to correct that goes
// back to idle and leaves the run commands alone); dontSynchronize keeps a due synchronization
// from an automatic run, which then enables the run commands and goes idle, but not from the
// user's.
TEST_F(SyncRunTest, WhatTheEndOfTheWaitLeadsTo) {
    const struct {
        const char* what;
        bool automatic;
        int dontSynchronize;
        std::int32_t syncRequested; // for the automatic run, set as the schedule left it
        bool opens, enablesCommands;
    } rows[] = {
        {"nothing due", true, 0, 0, false, false},
        {"due but not allowed", true, 1, 1, false, true},
        {"due", true, 0, 1, true, false},
        {"user run despite dontSynchronize", false, 1, 1, true, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        TearDown();
        SetUp();
        settings.dontSynchronize = row.dontSynchronize;
        if (row.automatic) {
            StartAutomatic();
            ASSERT_TRUE(RunUntil([] { return Engine.TimerMode == kModeRun; }, 2000));
            Engine.SyncRequested = row.syncRequested;
        } else {
            StartUser();
        }
        settings.mmTimer = 1;
        settings.showError = 0;
        FakeClock::SetUtcOffset(3600 + 45); // rounds to the next minute
        FakeWindow::Run((settings.wait + 3) * 1000);
        EXPECT_EQ(FakeSerial::OpenAttempts(), row.opens ? 1 : 0);
        int enabled = 0;
        for (const FakeWindow::Call& call :
             FakeWindow::CallsOf(FakeWindow::CallKind::EnableMenuItem))
            if (call.flags == MF_ENABLED) ++enabled;
        EXPECT_EQ(enabled, row.enablesCommands ? 2 : 0);
        EXPECT_EQ(Engine.TzOffset.load(), 3660);
        EXPECT_EQ(Engine.MMInUse.load(), 1);
        if (!row.opens) {
            EXPECT_TRUE(Idle());
            EXPECT_EQ(Engine.Busy.load(), 0);
        }
    }
}

} // namespace
