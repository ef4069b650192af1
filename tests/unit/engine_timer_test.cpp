// Switching the engine's timer mode: which timer is stopped and which is armed for each kind,
// failures to make a timer, the run-finished step, and the dispatch of ticks to the handlers.
#include <chrono>
#include <filesystem>
#include <future>
#include <vector>

#include "engine_test_fixture.h"

namespace {

using FakeWindow::CallKind;

// Names the two timers a switch can stop or arm: the window timer, killed and set with id 1, and
// the multimedia timer, killed and set through timeKillEvent and timeSetEvent.
enum class Timer { Window, Multimedia, None };

// One row of the switch table: the mode and MMInUse the engine starts in, the kind passed to
// SetTimerMode, and what the switch must then be seen to do.
struct SwitchCase {
    const char* name;
    std::int32_t from;
    std::int32_t mmInUse;
    // Passed to SetTimerMode and expected back in Engine.TimerMode; for a window timer it is also
    // the period in milliseconds, so kind 99 arms a 99 ms timer.
    std::int32_t kind;
    Timer stopped;    // the timer the switch stops
    Timer armed;      // the timer it arms
    UINT armedPeriod; // its period
    bool invalidates; // whole window invalidated with erasing
};

// MMResolution 3: CorrectionPeriod 6, ConnectPeriod 12 (set in the test).
const SwitchCase kSwitchCases[] = {
    {"IdleToRun", 200, 0, 99, Timer::Window, Timer::Window, 99, true},
    {"IdleToRunMultimediaOn", 200, 1, 99, Timer::Window, Timer::Window, 99, true},
    {"RunToCorrection", 99, 0, 4, Timer::Window, Timer::Window, 4, false},
    {"RunToCorrectionMultimedia", 99, 1, 4, Timer::Window, Timer::Multimedia, 6, false},
    {"RunToConnected", 99, 0, 5, Timer::Window, Timer::Window, 5, false},
    {"RunToConnectedMultimedia", 99, 1, 5, Timer::Window, Timer::Multimedia, 12, false},
    {"IdleToCorrectionMultimedia", 250, 1, 4, Timer::Window, Timer::Multimedia, 6, false},
    {"ConnectedToIdle", 5, 0, 200, Timer::Window, Timer::Window, 200, true},
    {"ConnectedToIdleMultimedia", 5, 1, 200, Timer::Multimedia, Timer::Window, 200, true},
    {"ConnectedToRunMultimedia", 5, 1, 99, Timer::Multimedia, Timer::Window, 99, true},
    {"CorrectionToIdleMultimedia", 4, 1, 1000, Timer::Multimedia, Timer::Window, 1000, true},
    {"CoolDownToIdle", 3, 0, 100, Timer::Window, Timer::Window, 100, true},
    {"CoolDownToIdleMultimedia", 3, 1, 100, Timer::Multimedia, Timer::Window, 100, true},
    {"RunToIdle", 99, 0, 200, Timer::Window, Timer::Window, 200, true},
};

// Runs StopsTheOldTimerAndArmsTheNewOne once per row of kSwitchCases on a fresh EngineTest
// fixture.
class SwitchTable : public EngineTest, public ::testing::WithParamInterface<SwitchCase> {};

TEST_P(SwitchTable, StopsTheOldTimerAndArmsTheNewOne) {
    const SwitchCase& c = GetParam();
    Engine.MMResolution = 3;
    Engine.CorrectionPeriod = 6;
    Engine.ConnectPeriod = 12;
    // LastSecond 42 and an armed watchdog make a watchdog restart visible: it copies 42 into
    // ConnectSecond and drops WatchdogArmed to 0.
    Engine.LastSecond = 42;
    Engine.WatchdogArmed = 1;
    // A non-empty override text shows whether the switch clears it, which only the repainting
    // kinds do.
    Engine.OverrideText.Set("MODEM");
    StartIn(c.from, c.mmInUse);
    // StartIn may have armed a multimedia timer; its id is kept here because the switch overwrites
    // MMTimerId when it arms a new one.
    UINT oldMMTimer = Engine.MMTimerId;

    EXPECT_EQ(SetTimerMode(window, c.kind), 1);
    EXPECT_EQ(Engine.TimerMode, c.kind);

    auto kills = FakeWindow::CallsOf(CallKind::KillTimer);
    auto mmKills = FakeWindow::CallsOf(CallKind::TimeKillEvent);
    // The multimedia timer is stopped only when leaving modes 3, 4 or 5 with MMInUse 1; every
    // other row stops the window timer. A KillTimer result of 1 shows a live window timer was
    // found.
    if (c.stopped == Timer::Window) {
        ASSERT_EQ(kills.size(), 1u);
        EXPECT_EQ(kills[0].window, window);
        EXPECT_EQ(kills[0].id, 1u);
        EXPECT_EQ(kills[0].result, 1);
        EXPECT_TRUE(mmKills.empty());
    } else {
        ASSERT_EQ(mmKills.size(), 1u);
        EXPECT_EQ(mmKills[0].id, oldMMTimer);
        EXPECT_TRUE(kills.empty());
    }

    auto sets = FakeWindow::CallsOf(CallKind::SetTimer);
    auto mmSets = FakeWindow::CallsOf(CallKind::TimeSetEvent);
    // The multimedia timer is armed only for kinds 4 and 5 with MMInUse 1. Its period then comes
    // from CorrectionPeriod (6) or ConnectPeriod (12), not from the kind.
    if (c.armed == Timer::Window) {
        ASSERT_EQ(sets.size(), 1u);
        EXPECT_EQ(sets[0].period, c.armedPeriod);
        EXPECT_EQ(sets[0].id, 1u);
        EXPECT_TRUE(mmSets.empty());
        // WindowTimerPeriod reports the period of the live window timer, or 0 when none runs.
        EXPECT_EQ(FakeWindow::WindowTimerPeriod(), c.armedPeriod);
        EXPECT_EQ(Engine.TimerWindow, window);
        EXPECT_EQ(Engine.TimerId, 1u);
        EXPECT_TRUE(FakeWindow::ActiveMultimediaTimers().empty());
    } else {
        ASSERT_EQ(mmSets.size(), 1u);
        EXPECT_EQ(mmSets[0].period, c.armedPeriod);
        EXPECT_EQ(mmSets[0].resolution, 3u);
        EXPECT_EQ(mmSets[0].event, TIME_PERIODIC);
        // The window handle travels as the timer's user data so the procedure can reach the window
        // on each tick.
        EXPECT_EQ(mmSets[0].user, reinterpret_cast<DWORD_PTR>(window));
        EXPECT_EQ(mmSets[0].procedure, c.kind == 4 ? &CorrectionTimerProc : &ConnectedTimerProc);
        EXPECT_EQ(Engine.MMTimerId, mmSets[0].id);
        EXPECT_TRUE(sets.empty());
        EXPECT_EQ(FakeWindow::WindowTimerPeriod(), 0u);
    }

    auto invalidations = FakeWindow::CallsOf(CallKind::InvalidateRect);
    // Kinds 4 and 5 repaint nothing and keep the override text. Every other kind invalidates the
    // whole window with erasing and empties the text.
    if (c.invalidates) {
        ASSERT_EQ(invalidations.size(), 1u);
        EXPECT_TRUE(invalidations[0].wholeWindow);
        EXPECT_EQ(invalidations[0].erase, 1);
        EXPECT_TRUE(Engine.OverrideText.IsEmpty());
    } else {
        EXPECT_TRUE(invalidations.empty());
        EXPECT_FALSE(Engine.OverrideText.IsEmpty());
    }

    // Entering the connected mode on the multimedia timer restarts the connection watchdog.
    if (c.kind == 5 && c.mmInUse == 1) {
        EXPECT_EQ(Engine.ConnectSecond, 42);
        EXPECT_EQ(Engine.WatchdogArmed, 0);
    } else {
        EXPECT_EQ(Engine.WatchdogArmed, 1);
    }
}

// The fourth argument names each generated test after its row, for example
// Kinds/SwitchTable.StopsTheOldTimerAndArmsTheNewOne/RunToIdle.
INSTANTIATE_TEST_SUITE_P(Kinds, SwitchTable, ::testing::ValuesIn(kSwitchCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(EngineTest, SwitchingToTheCurrentModeTouchesNoTimerButShowsPendingErrors) {
    StartIn(99, 0);
    Engine.RetryWait = 0; // a run started by the user: errors are shown
    // With RetryWait 0 the pending code is shown even though showError is 0, and it is shown by a
    // switch that changes nothing.
    settings.showError = 0;
    PostError(ErrorCantOpenPort);
    // kRunClockSet would start the run-finished step on a switch to a new mode; a switch to the
    // current mode leaves it as it is.
    Engine.RunDone = kRunClockSet;

    EXPECT_EQ(SetTimerMode(window, 99), 1);

    EXPECT_TRUE(FakeWindow::CallsOf(CallKind::KillTimer).empty());
    EXPECT_TRUE(FakeWindow::CallsOf(CallKind::SetTimer).empty());
    EXPECT_TRUE(FakeWindow::CallsOf(CallKind::InvalidateRect).empty());
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{"Can't Open a COM port."});
    EXPECT_EQ(Engine.RunDone, kRunClockSet); // the run-finished step waits for a real switch
}

// In an automatic run (RetryWait 30) with showError off, the code stays pending across a switch.
// It is shown by the next switch once showError is on.
TEST_F(EngineTest, PendingErrorsWaitWhenAnAutomaticRunHasShowErrorOff) {
    StartIn(200, 0);
    Engine.RetryWait = 30;
    settings.showError = 0;
    PostError(ErrorModemInit);

    EXPECT_EQ(SetTimerMode(window, 99), 1);
    EXPECT_TRUE(FakeMessageBox::Boxes().empty());
    EXPECT_EQ(Errors.ErrorState[ErrorModemInit], ErrorPending);

    settings.showError = 1;
    EXPECT_EQ(SetTimerMode(window, 200), 1);
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{"Failed to Initialize Modem."});
}

TEST_F(EngineTest, AWindowTimerThatCannotBeMadePostsCode8AndKeepsTheOldMode) {
    StartIn(200, 0);
    Engine.RetryWait = 30;
    settings.showError = 0;
    // Makes the next SetTimer fail, so the switch returns 0 and keeps mode 200 although it has
    // already killed the old window timer.
    FakeWindow::FailSetTimer(true);

    EXPECT_EQ(SetTimerMode(window, 99), 0);

    EXPECT_EQ(Engine.TimerMode, 200);
    EXPECT_EQ(FakeWindow::WindowTimerPeriod(), 0u); // the old timer is stopped all the same
    // Code 8 is left pending, not shown, because this is an automatic run with showError off.
    EXPECT_EQ(Errors.ErrorState[ErrorWindowTimer], ErrorPending);
    EXPECT_EQ(Errors.LastErrorCode, ErrorWindowTimer);

    // No handler runs until a later switch succeeds.
    FakeWindow::FailSetTimer(false);
    // The engine is left with no timer at all until this retry arms the 99 ms window timer.
    EXPECT_EQ(SetTimerMode(window, 99), 1);
    EXPECT_EQ(Engine.TimerMode, 99);
    EXPECT_EQ(FakeWindow::WindowTimerPeriod(), 99u);
}

// A multimedia failure uses the same code 8 as a window timer failure; MMTimerId falls back to 0
// and the mode stays 99.
TEST_F(EngineTest, AMultimediaTimerThatCannotBeMadePostsCode8AndIsShownInAUserRun) {
    StartIn(99, 1);
    Engine.RetryWait = 0;
    settings.showError = 0;
    FakeWindow::FailTimeSetEvent(true);

    EXPECT_EQ(SetTimerMode(window, 4), 0);

    EXPECT_EQ(Engine.TimerMode, 99);
    EXPECT_EQ(Engine.MMTimerId, 0u);
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{"Failed to Make a Window's Timer."});
}

// ---- the run-finished step ------------------------------------------------------------------

TEST_F(EngineTest, RunFinishedStepShowsTheResultThenCode12AndDropsOtherCodes) {
    StartIn(5, 0);
    settings.showDialog = 1;
    settings.showError = 1;
    // The pending log line is the first box of the result, shown before any error code.
    SetLogLine("03/01/99 09:05:07  +0.35 Synchronization");
    History.logLinePending = 1;
    // ErrorTendencyStale (code 12) and ErrorRequestedLine (code 10) are both pending. The step
    // shows only code 12, after the log line, and clears code 10 without a box.
    PostError(ErrorTendencyStale);
    PostError(ErrorRequestedLine);
    Engine.RunDone = kRunClockSet;

    EXPECT_EQ(SetTimerMode(window, 200), 1);

    EXPECT_EQ(BoxTexts(), (std::vector<std::string>{"03/01/99 09:05:07  +0.35 Synchronization",
                                                    "Error tendency data is not updated."}));
    EXPECT_EQ(FakeMessageBox::Boxes()[0].caption, "NUV");
    // kRunResultHandled marks the result as done, so a later switch does not run the step again.
    EXPECT_EQ(Engine.RunDone, kRunResultHandled);
    EXPECT_FALSE(IsAnyErrorPending()); // code 10 was dropped without a box
    // The step writes DEVO.HIS and DEVO.LOG into the fixture's directory whether or not any box is
    // shown.
    EXPECT_TRUE(std::filesystem::exists(directory + "/DEVO.HIS"));
    EXPECT_TRUE(std::filesystem::exists(directory + "/DEVO.LOG"));
    EXPECT_EQ(Engine.TimerMode, 200);
}

// With showDialog 0 even code 12 is dropped although showError is 1; the RunDone change and the
// history file are still made.
TEST_F(EngineTest, RunFinishedStepWithoutShowDialogShowsNothingAndStillWritesTheHistory) {
    StartIn(4, 1);
    settings.showDialog = 0;
    settings.showError = 1;
    PostError(ErrorTendencyStale);
    Engine.RunDone = kRunClockSet;

    EXPECT_EQ(SetTimerMode(window, 200), 1);

    EXPECT_TRUE(FakeMessageBox::Boxes().empty());
    EXPECT_FALSE(IsAnyErrorPending());
    EXPECT_EQ(Engine.RunDone, kRunResultHandled);
    EXPECT_TRUE(std::filesystem::exists(directory + "/DEVO.HIS"));
}

TEST_F(EngineTest, RunFinishedStepRunsOnlyForAResultNotYetHandled) {
    // kRunNoResult and kRunResultHandled both skip the step: no box, no history file, and RunDone
    // is unchanged.
    for (std::int32_t runDone : {kRunNoResult, kRunResultHandled}) {
        SCOPED_TRACE(runDone);
        StartIn(5, 0);
        settings.showDialog = 1;
        Engine.RunDone = runDone;
        EXPECT_EQ(SetTimerMode(window, 200), 1);
        EXPECT_TRUE(FakeMessageBox::Boxes().empty());
        EXPECT_EQ(Engine.RunDone, runDone);
        EXPECT_FALSE(std::filesystem::exists(directory + "/DEVO.HIS"));
    }
}

TEST_F(EngineTest, AHistoryThatCannotBeWrittenPostsCode9) {
    // Points the engine at a directory that does not exist, so creating the history file fails and
    // code 9 (ErrorCantCreateFile) is posted.
    UseDirectory(directory + "/missing/");
    StartIn(5, 0);
    settings.showDialog = 0;
    settings.showError = 0;
    Engine.RetryWait = 30;
    Engine.RunDone = kRunClockSet;

    EXPECT_EQ(SetTimerMode(window, 200), 1);
    EXPECT_EQ(Errors.ErrorState[ErrorCantCreateFile], ErrorPending);
    EXPECT_TRUE(FakeMessageBox::Boxes().empty());

    // Allowed to show, the same failure appears right after the step.
    StartIn(5, 0);
    // Drops the code 9 left pending by the first pass, so the box checked next comes from this
    // pass's own failure.
    ClearAllErrors();
    settings.showError = 1;
    Engine.RunDone = kRunClockSet;
    EXPECT_EQ(SetTimerMode(window, 200), 1);
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{"Can't create a file."});
}

std::vector<std::int32_t> TimeSetterCalls;
// Stands in for the time setter: records the argument of each call and reports success with 1.
std::int32_t RecordingTimeSetter(std::int32_t finish) {
    TimeSetterCalls.push_back(finish);
    return 1;
}

TEST_F(EngineTest, RunFinishedStepCallsTheTimeSetterOnceOnIbmAtUnderNt) {
    struct Case {
        MachineKind machine;
        OperatingSystem os;
        std::int32_t stage;
        bool calls;
    };
    // Only IbmAt under NT at stage 2 calls the setter, once with argument 1, and moves the stage
    // to 3. Any other machine, system or stage leaves both the calls and the stage alone.
    const Case cases[] = {
        {IbmAt, NT, 2, true},  {IbmAt, Win95, 2, false}, {Others, NT, 2, false},
        {IbmAt, NT, 3, false}, {IbmAt, NT, 0, false},
    };
    RunTimeSetterHandler = &RecordingTimeSetter;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.machine << " " << c.os << " " << c.stage);
        TimeSetterCalls.clear();
        StartIn(5, 0);
        settings.machine = c.machine;
        settings.os = c.os;
        settings.showDialog = 0;
        Engine.TimeSetterStage = c.stage;
        Engine.RunDone = kRunClockSet;
        SetTimerMode(window, 200);
        if (c.calls) {
            EXPECT_EQ(TimeSetterCalls, std::vector<std::int32_t>{1});
            EXPECT_EQ(Engine.TimeSetterStage, 3);
        } else {
            EXPECT_TRUE(TimeSetterCalls.empty());
            EXPECT_EQ(Engine.TimeSetterStage, c.stage);
        }
    }

    // The "G" call comes before the result is shown, so an open box does not hold it back.
    TimeSetterCalls.clear();
    StartIn(5, 0);
    settings.machine = IbmAt;
    settings.os = NT;
    settings.showDialog = 1;
    Engine.TimeSetterStage = 2;
    Engine.RunDone = kRunClockSet;
    // 99 stays if no box is ever shown; 1 means the setter had already run when the result box
    // opened.
    std::size_t callsWhileShowing = 99;
    FakeMessageBox::OnShow(
        [&](const FakeMessageBox::Box&) { callsWhileShowing = TimeSetterCalls.size(); });
    SetTimerMode(window, 200);
    EXPECT_EQ(callsWhileShowing, 1u);
}

// While the run's result box is open, another switch comes: from the box's own modal loop on
// the same thread (command 267), or from another thread (the reader's dialogue). The box holds
// no lock, so that switch goes through at once; the switch that opened the box then stops the
// timer the other one armed before arming its own, so exactly one timer is left.
TEST_F(EngineTest, ASwitchMadeWhileTheResultBoxIsOpenGoesThroughAndLeavesOneTimer) {
    enum class From { SameThread, OtherThread };
    struct Case {
        const char* name;
        From from;
        std::int32_t inner; // the switch made while the box is open
        std::int32_t outer; // the switch that shows the box
    };
    const Case cases[] = {
        {"ModalLoopArmsCorrectionThenIdleWins", From::SameThread, 4, 200},
        {"OtherThreadArmsCorrectionThenIdleWins", From::OtherThread, 4, 200},
        {"OtherThreadGoesIdleThenCorrectionWins", From::OtherThread, 200, 4},
        {"OtherThreadArmsConnectedThenRunWins", From::OtherThread, 5, 99},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeMessageBox::Reset();
        // Starts connected on the multimedia timer, so the inner and outer switches both have a
        // live timer to stop and replace.
        StartIn(5, 1);
        settings.showDialog = 1;
        settings.showError = 0;
        // An automatic run with showError off adds no error boxes, so the one box counted is the
        // result box.
        Engine.RetryWait = 30;
        SetLogLine("03/01/99 09:05:07  +0.35 Synchronization");
        Engine.RunDone = kRunClockSet;
        bool innerFinished = false;
        FakeMessageBox::OnShow([&](const FakeMessageBox::Box&) {
            if (c.from == From::SameThread) {
                EXPECT_EQ(SetTimerMode(window, c.inner), 1);
                innerFinished = true;
                return;
            }
            // The inner switch runs on its own thread while the box callback waits up to 5
            // seconds; a switch that blocked on the open box would time out and leave
            // innerFinished false.
            auto inner = std::async(std::launch::async, [&] { SetTimerMode(window, c.inner); });
            innerFinished = inner.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
        });

        EXPECT_EQ(SetTimerMode(window, c.outer), 1);
        // Clears the callback so the next case, which sets its own, and later tests do not reuse
        // this one.
        FakeMessageBox::OnShow(nullptr);

        EXPECT_TRUE(innerFinished) << "the other switch waited for the box";
        EXPECT_EQ(FakeMessageBox::Boxes().size(), 1u);
        EXPECT_EQ(Engine.TimerMode, c.outer);
        const std::vector<UINT> live = FakeWindow::ActiveMultimediaTimers();
        // Modes below kModeRun (4 and 5 here, with MMInUse 1) must leave exactly the multimedia
        // timer held in MMTimerId and no window timer. Higher modes must leave only a window timer
        // with the mode as its period.
        if (c.outer < kModeRun) {
            EXPECT_EQ(live, std::vector<UINT>{Engine.MMTimerId.load()});
            EXPECT_EQ(FakeWindow::WindowTimerPeriod(), 0u);
        } else {
            EXPECT_TRUE(live.empty());
            EXPECT_EQ(Engine.MMTimerId, 0u);
            EXPECT_EQ(FakeWindow::WindowTimerPeriod(), static_cast<UINT>(c.outer));
        }
        // Back to no timer at all for the next case.
        for (UINT id : live)
            timeKillEvent(id);
        KillTimer(window, kWindowTimerId);
        Engine.MMTimerId = 0;
    }
}

// ---- dispatch -------------------------------------------------------------------------------

std::vector<std::string> Ticks;
void RunTickSeen(HWND) {
    Ticks.push_back("run");
}
void ConnectedTickSeen(HWND) {
    Ticks.push_back("connected");
}
void CorrectionTickSeen(HWND) {
    Ticks.push_back("correction");
}
void CoolDownTickSeen(HWND) {
    Ticks.push_back("cooldown");
}

// Gives each test recording handlers for the four timed modes, so a tick is seen as one word in
// Ticks.
class DispatchTest : public EngineTest {
  protected:
    void SetUp() override {
        EngineTest::SetUp();
        Ticks.clear();
        RunTickHandler = &RunTickSeen;
        ConnectedTickHandler = &ConnectedTickSeen;
        CorrectionTickHandler = &CorrectionTickSeen;
        CoolDownTickHandler = &CoolDownTickSeen;
    }
};

TEST_F(DispatchTest, TheWindowTimerRunsTheHandlerOfTheModeUnlessTheMultimediaTimerCarriesIt) {
    struct Case {
        std::int32_t mode;
        std::int32_t mmInUse;
        const char* handler; // "" none
    };
    // Mode 99 runs from the window timer either way. Modes 5, 4 and 3 run from it only when
    // MMInUse is 0, because otherwise their multimedia procedure carries them.
    const Case cases[] = {
        {99, 0, "run"},       {99, 1, "run"}, {5, 0, "connected"}, {5, 1, ""},
        {4, 0, "correction"}, {4, 1, ""},     {3, 0, "cooldown"},  {3, 1, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.mode << " " << c.mmInUse);
        Ticks.clear();
        Engine.TimerMode = c.mode;
        Engine.MMInUse = c.mmInUse;
        OnWindowTimer(window);
        // A case with an empty handler name expects the tick to run nothing.
        if (*c.handler)
            EXPECT_EQ(Ticks, std::vector<std::string>{c.handler});
        else
            EXPECT_TRUE(Ticks.empty());
    }
}

// A handler that waits on the window thread (closing the port serves other threads' requests
// meanwhile) may let the window's next ticks through: those are dropped, never run inside the
// handler, whatever the mode is by then; the tick after the handler's end runs as usual.
std::vector<std::string> Nested;
// Acts as a run handler whose wait lets two window ticks through after it has switched the mode to
// connected.
void RunTickThatWaits(HWND window) {
    Nested.push_back("run begins");
    Engine.TimerMode = kModeConnected; // the handler switched the mode before its wait
    OnWindowTimer(window);             // ticks the wait lets through
    OnWindowTimer(window);
    Nested.push_back("run ends");
}
void ConnectedTickNested(HWND) {
    Nested.push_back("connected");
}

TEST_F(DispatchTest, ATickThatComesWhileAHandlerWaitsIsDroppedNotRunInsideIt) {
    Nested.clear();
    RunTickHandler = &RunTickThatWaits;
    ConnectedTickHandler = &ConnectedTickNested;
    Engine.TimerMode = kModeRun;
    Engine.MMInUse = 0;
    OnWindowTimer(window);
    // Neither nested tick ran the connected handler inside the run handler.
    EXPECT_EQ(Nested, (std::vector<std::string>{"run begins", "run ends"}));
    // The first tick after the handler returns dispatches by the mode it left behind, so the
    // connected handler runs.
    OnWindowTimer(window);
    EXPECT_EQ(Nested.back(), "connected");
}

TEST_F(DispatchTest, TheIdleModeTicksTheIdleHandler) {
    FakeClock::Set(FakeClock::Time(2026, 12, 6, 10, 20, 30));
    Engine.TimerMode = 200;
    // The clock reads hour 10 and no run is due at hour 5. The idle tick still samples the time,
    // storing minute 20 in NowSample and second 30 in LastSecond.
    Engine.ScheduledHour = 5; // no run due
    OnWindowTimer(window);
    EXPECT_TRUE(Ticks.empty());
    EXPECT_EQ(Engine.NowSample.Load().wMinute, 20);
    EXPECT_EQ(Engine.LastSecond, 30);
}

// With null handlers installed, both the window timer and the correction procedure return without
// running anything.
TEST_F(DispatchTest, NullHandlersMeanNothingHappensYet) {
    RunTickHandler = nullptr;
    CorrectionTickHandler = nullptr;
    Engine.TimerMode = 99;
    OnWindowTimer(window);
    Engine.TimerMode = 4;
    CorrectionTimerProc(1, 0, reinterpret_cast<DWORD_PTR>(window), 0, 0);
    EXPECT_TRUE(Ticks.empty());
}

TEST_F(DispatchTest, TheCorrectionTimerCarriesTheCoolDownAfterTheModeWasWrittenDirectly) {
    Engine.MMResolution = 3;
    Engine.CorrectionPeriod = 6;
    StartIn(99, 1);
    ASSERT_EQ(SetTimerMode(window, 4), 1);

    // The 6 ms correction period gives 60 / 6 = 10 ticks.
    FakeWindow::Run(60); // ten ticks of 6 ms
    EXPECT_EQ(Ticks, std::vector<std::string>(10, "correction"));

    Ticks.clear();
    // The mode is written without SetTimerMode, so the correction multimedia timer keeps running
    // and dispatches the cool-down handler: 12 ms gives 12 / 6 = 2 ticks.
    Engine.TimerMode = 3; // as the correction tick does when the clock is set
    FakeWindow::Run(12);
    EXPECT_EQ(Ticks, std::vector<std::string>(2, "cooldown"));
    EXPECT_EQ(FakeWindow::WindowTimerPeriod(), 0u); // the window timer stays quiet meanwhile
}

TEST_F(DispatchTest, CommandWithANewModePostedFromATimerProcedureSwitchesOnDelivery) {
    // Routes the fake window's messages the way the application's window procedure would: timer
    // ticks to OnWindowTimer and the mode command to OnSetTimerModeCommand with the mode in
    // lParam.
    FakeWindow::SetWindowProcedure([](HWND w, UINT message, WPARAM wParam, LPARAM lParam) {
        if (message == WM_TIMER) OnWindowTimer(w);
        if (message == WM_COMMAND && wParam == CMD_SET_TIMER_MODE) OnSetTimerModeCommand(w, lParam);
    });
    CoolDownTickHandler = [](HWND w) {
        Ticks.push_back("cooldown");
        // Posting queues the switch, so it happens on delivery rather than inside the tick that
        // asked for it.
        PostMessage(w, WM_COMMAND, CMD_SET_TIMER_MODE, 200);
    };
    // A 5 ms period makes Run(5) exactly one cool-down tick.
    Engine.CorrectionPeriod = 5;
    StartIn(99, 1);
    ASSERT_EQ(SetTimerMode(window, 4), 1);
    Engine.TimerMode = 3;

    FakeWindow::Run(5); // the cool-down tick posts the switch
    EXPECT_EQ(Engine.TimerMode, 3);
    FakeWindow::Run(1); // delivered at the next step
    EXPECT_EQ(Engine.TimerMode, 200);
    // The delivered switch to 200 killed the multimedia timer and armed a 200 ms window timer, and
    // no second cool-down tick ran.
    EXPECT_TRUE(FakeWindow::ActiveMultimediaTimers().empty());
    EXPECT_EQ(FakeWindow::WindowTimerPeriod(), 200u);
    EXPECT_EQ(Ticks, std::vector<std::string>{"cooldown"});
}

TEST_F(DispatchTest, TheConnectedTimerRunsOnlyInTheConnectedMode) {
    Engine.TimerMode = 5;
    // ConnectedTimerProc runs its handler only while TimerMode is 5; the tick at mode 200 is
    // ignored.
    ConnectedTimerProc(1, 0, reinterpret_cast<DWORD_PTR>(window), 0, 0);
    Engine.TimerMode = 200;
    ConnectedTimerProc(1, 0, reinterpret_cast<DWORD_PTR>(window), 0, 0);
    EXPECT_EQ(Ticks, std::vector<std::string>{"connected"});
}

} // namespace
