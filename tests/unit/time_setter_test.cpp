// The external time-setting program ZIZODI through the fake platform: "S" before the first
// correction and "G" after the first run that set the clock, never again after that; the
// argument list and the program's path; a missing program refuses the run with its box; the
// wait ends after 5 seconds for a program that runs on; a box asked for by another thread while
// the wait is in progress is answered.
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "engine/correction_run.h"
#include "engine_test_fixture.h"
#include "fake/fake_process.h"
#include "ui/time_setter.h"

namespace {

constexpr std::int32_t kIdle = 200;
const char* const kMissingText =
    "Can't find ZIZODI.EXE.\nYou have to read DEVO.HLP to clear this problem.";

class TimeSetterTest : public EngineTest {
  protected:
    void SetUp() override {
        EngineTest::SetUp();
        FakeProcess::Reset();
        CorrectionTickHandler = CorrectionTick;
        CoolDownTickHandler = CoolDownTick;
        RunTimeSetterHandler = RunTimeSetter;
        FakeWindow::SetWindowProcedure([](HWND w, UINT message, WPARAM wParam, LPARAM lParam) {
            if (message == WM_TIMER) OnWindowTimer(w);
            if (message == WM_COMMAND && wParam == CMD_SET_TIMER_MODE)
                OnSetTimerModeCommand(w, lParam);
        });
        Errors.OwnerWindow = window;
        settings.machine = IbmAt;
        settings.os = NT;
        settings.showDialog = 0;
        // 35 centiseconds pending all day.
        Tendency.referenceDate = 20000101;
        Tendency.tendency = 1000000;
        Tendency.appliedSinceReference = -35;
        StartIn(kIdle, 0);
    }

    std::string ProgramPath() const { return directory + "/ZIZODI"; }
    void InstallProgram() const { std::ofstream(ProgramPath()) << "#!/bin/sh\n"; }

    static bool RunUntilIdle() {
        for (int ms = 0; ms < 20000; ++ms) {
            FakeWindow::Run(1);
            if (Engine.TimerMode == kIdle) return true;
        }
        return false;
    }
};

TEST_F(TimeSetterTest, SBeforeTheFirstRunGAfterItsResultThenNeverAgain) {
    InstallProgram();
    StartManualCorrection(window);
    ASSERT_EQ(FakeProcess::Starts().size(), 1u);
    EXPECT_EQ(FakeProcess::Starts()[0].argv, (std::vector<std::string>{ProgramPath(), "S"}));
    EXPECT_EQ(FakeProcess::Starts()[0].path, ProgramPath());
    EXPECT_EQ(Engine.TimeSetterStage, 2);
    EXPECT_EQ(Engine.TimerMode, kModeCorrection); // started after "S"

    ASSERT_TRUE(RunUntilIdle()); // corrected, cooled down, result handled
    ASSERT_EQ(FakeProcess::Starts().size(), 2u);
    EXPECT_EQ(FakeProcess::Starts()[1].argv, (std::vector<std::string>{ProgramPath(), "G"}));
    EXPECT_EQ(Engine.TimeSetterStage, 3);
    for (const auto& wait : FakeProcess::Waits())
        EXPECT_EQ(wait.timeoutMs, 5000u);
    EXPECT_EQ(FakeProcess::OpenHandles(), 0);

    // A second run in the same program life calls neither.
    Tendency.appliedSinceReference = -35;
    StartManualCorrection(window);
    ASSERT_TRUE(RunUntilIdle());
    EXPECT_EQ(FakeProcess::Starts().size(), 2u);
    EXPECT_TRUE(FakeMessageBox::Boxes().empty());
}

TEST_F(TimeSetterTest, AMissingProgramShowsItsBoxAndTheRunDoesNotStartEachTime) {
    for (int attempt = 0; attempt < 2; ++attempt) {
        StartManualCorrection(window);
        EXPECT_EQ(Engine.TimeSetterStage, 0);
        EXPECT_EQ(Engine.TimerMode, kIdle);
        EXPECT_EQ(Engine.Busy, 0);
        EXPECT_EQ(FakeWindow::MenuItemState(CMD_CORRECTION), MF_ENABLED);
    }
    ASSERT_EQ(FakeMessageBox::Boxes().size(), 2u);
    const auto box = FakeMessageBox::Boxes()[0];
    EXPECT_EQ(box.text, kMissingText);
    EXPECT_EQ(box.caption, "Quorvane");
    EXPECT_EQ(box.style, MB_ICONERROR);
    EXPECT_EQ(box.owner, window);
    // The window comes forward and takes the focus before the box.
    auto calls = FakeMessageBox::Calls();
    ASSERT_GE(calls.size(), 3u);
    EXPECT_EQ(calls[0].kind, FakeMessageBox::CallKind::SetForegroundWindow);
    EXPECT_EQ(calls[1].kind, FakeMessageBox::CallKind::SetFocus);
    EXPECT_EQ(calls[2].kind, FakeMessageBox::CallKind::MessageBox);
    EXPECT_EQ(calls[0].window, window);
    EXPECT_TRUE(FakeClock::Sets().empty());
}

struct ConditionCase {
    const char* name;
    MachineKind machine;
    OperatingSystem os;
    bool calls;
};

const ConditionCase kConditionCases[] = {
    {"IbmAtNt", IbmAt, NT, true},
    {"IbmAtWin95", IbmAt, Win95, false},
    {"OthersNt", Others, NT, false},
    {"UnsetNt", Unset, NT, false},
};

class ConditionTable : public TimeSetterTest,
                       public ::testing::WithParamInterface<ConditionCase> {};

TEST_P(ConditionTable, OnlyAnIbmAtCompatibleOutside95CallsTheProgram) {
    const ConditionCase& c = GetParam();
    settings.machine = c.machine;
    settings.os = c.os;
    InstallProgram();
    StartManualCorrection(window);
    ASSERT_TRUE(RunUntilIdle());
    EXPECT_EQ(FakeProcess::Starts().size(), c.calls ? 2u : 0u);
    EXPECT_EQ(Engine.TimeSetterStage, c.calls ? 3 : 0);
    EXPECT_EQ(FakeClock::Sets().size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Condition, ConditionTable, ::testing::ValuesIn(kConditionCases),
                         [](const auto& info) { return std::string(info.param.name); });

struct WaitCase {
    const char* name;
    std::int64_t runsMs;
    std::int64_t waitedMs;
    DWORD result;
};

const WaitCase kWaitCases[] = {
    {"EndsAtOnce", 0, 0, WAIT_OBJECT_0},
    {"EndsAfterTwoSeconds", 2000, 2000, WAIT_OBJECT_0},
    {"RunsTenSecondsWaitedFive", 10000, 5000, WAIT_TIMEOUT},
};

class WaitTable : public TimeSetterTest, public ::testing::WithParamInterface<WaitCase> {};

TEST_P(WaitTable, TheWaitEndsWithTheProgramOrAfterFiveSeconds) {
    const WaitCase& c = GetParam();
    InstallProgram();
    FakeProcess::SetRunTime(c.runsMs);
    const std::int64_t before = FakeWindow::Tick();
    EXPECT_NE(RunTimeSetter(0), 0); // started: the outcome of the wait does not matter
    EXPECT_EQ(FakeWindow::Tick() - before, c.waitedMs);
    ASSERT_EQ(FakeProcess::Waits().size(), 1u);
    EXPECT_EQ(FakeProcess::Waits()[0].result, c.result);
    EXPECT_EQ(FakeProcess::OpenHandles(), 0);
    EXPECT_TRUE(FakeMessageBox::Boxes().empty());
}

INSTANTIATE_TEST_SUITE_P(Wait, WaitTable, ::testing::ValuesIn(kWaitCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(TimeSetterTest, ABoxAnotherThreadAsksForDuringTheWaitIsAnswered) {
    InstallProgram();
    FakeProcess::SetRunTime(10000);
    settings.showError = 1;
    int answered = 0;
    // While the window thread waits for ZIZODI, the reader thread shows a deferred error.
    FakeProcess::OnWait([&] {
        std::thread reader([&] {
            PostError(ErrorSetSystemTime);
            answered = ShowPendingError(ErrorSetSystemTime);
        });
        reader.join();
    });
    EXPECT_NE(RunTimeSetter(0), 0);
    EXPECT_EQ(answered, IDOK);
    ASSERT_EQ(FakeMessageBox::Boxes().size(), 1u);
    EXPECT_EQ(FakeMessageBox::Boxes()[0].text, "Failed to change the System Time.");
}

} // namespace
