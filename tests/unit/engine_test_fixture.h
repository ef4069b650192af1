// A fresh program for the engine's tests: the fake window and clock reset, the engine state,
// settings, error codes, history and tendency back to their initial values, and the program's
// directory in a temporary directory of its own.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "clock/history.h"
#include "clock/module_directory.h"
#include "clock/settings.h"
#include "clock/tendency.h"
#include "engine/engine_state.h"
#include "engine/errors.h"
#include "fake/fake_clock.h"
#include "fake/fake_message_box.h"
#include "fake/fake_window.h"
#include "link/modem.h"
#include "test_support.h"

class EngineTest : public ::testing::Test {
  protected:
    void SetUp() override {
        FakeWindow::Reset();
        FakeMessageBox::Reset();
        ResetEngineState();
        settings = Settings{};
        ClearAllErrors();
        Errors.LastErrorCode = 0;
        Errors.OwnerWindow = nullptr;
        SetLogLine("");
        History.logLinePending = 0;
        ClearTendency();
        Modem.ModemState = AwaitResetOk;
        RunTickHandler = nullptr;
        ConnectedTickHandler = nullptr;
        CorrectionTickHandler = nullptr;
        CoolDownTickHandler = nullptr;
        RunTimeSetterHandler = nullptr;

        char pattern[] = "/tmp/quorvane-engine-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        directory = pattern;
        UseDirectory(directory + "/");
        window = FakeWindow::Window();
    }

    void TearDown() override {
        RunTickHandler = nullptr;
        ConnectedTickHandler = nullptr;
        CorrectionTickHandler = nullptr;
        CoolDownTickHandler = nullptr;
        RunTimeSetterHandler = nullptr;
        unsetenv("QUORVANE_HOME");
        std::error_code ignored;
        std::filesystem::remove_all(directory, ignored);
    }

    // Data and read-only files alike come from `path` (QUORVANE_HOME is looked in first for
    // the read-only ones).
    static void UseDirectory(const std::string& path) {
        std::snprintf(ModuleDirectory, sizeof ModuleDirectory, "%s", path.c_str());
        setenv("QUORVANE_HOME", path.c_str(), 1);
    }

    // The engine running in `mode` on the timer that carries it, as a switch would have left it.
    void StartIn(std::int32_t mode, std::int32_t mmInUse) {
        Engine.MMInUse = mmInUse;
        Engine.TimerMode = mode;
        if (mode < kModeRun && mmInUse == 1) {
            Engine.MMTimerId =
                timeSetEvent(Engine.CorrectionPeriod, Engine.MMResolution, CorrectionTimerProc,
                             reinterpret_cast<DWORD_PTR>(window), TIME_PERIODIC);
        } else {
            SetTimer(window, kWindowTimerId, static_cast<UINT>(mode));
            Engine.TimerWindow = window;
            Engine.TimerId = kWindowTimerId;
        }
        FakeWindow::ClearCalls();
    }

    // Texts of the message boxes shown so far, in order.
    static std::vector<std::string> BoxTexts() {
        std::vector<std::string> texts;
        for (const auto& box : FakeMessageBox::Boxes())
            texts.push_back(box.text);
        return texts;
    }

    std::string directory;
    HWND window = nullptr;
};
