// A fixture for the modem dialogue and the code phase: the fake platform, a connection record
// whose port is open on the fake serial device, default settings, a fresh engine in its run
// mode, and a temporary program directory for the history, the log and the sound.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "clock/clock_access.h"
#include "clock/history.h"
#include "clock/module_directory.h"
#include "clock/settings.h"
#include "clock/tendency.h"
#include "engine/engine_state.h"
#include "engine/errors.h"
#include "fake/fake_clock.h"
#include "fake/fake_message_box.h"
#include "fake/fake_serial.h"
#include "fake/fake_window.h"
#include "link/modem.h"
#include "link/serial_port.h"
#include "link/time_codes.h"
#include "test_support.h"

class ModemFixture : public ::testing::Test {
  protected:
    void SetUp() override {
        FakeWindow::Reset(); // also resets the fake clock
        FakeMessageBox::Reset();
        FakeSerial::Reset();

        settings = Settings{};
        std::strcpy(settings.command, "AT&F E1 V1");
        std::strcpy(settings.line, "0,");
        const char* hosts[] = {"1-303-494-4774", "31-15-2617181", "32-2-3730320", "49-531-512038",
                               "43-3-16472366"};
        for (int i = 0; i < kHostCount; ++i)
            std::strcpy(settings.host[i], hosts[i]);
        settings.displayPeriod = 200;
        settings.wait = 45;
        settings.showError = 0;
        settings.showDialog = 0;
        settings.machine = IbmAt;
        settings.os = NT;

        ResetEngineState();
        ClearAllErrors();
        Errors.LastErrorCode = 0;
        ClearTendency();
        TimeCode = TimeCodeState{};
        Modem.ModemState = AwaitResetOk;
        Modem.LinePosition = 0;
        std::memset(Modem.LineBuffer, 0, sizeof Modem.LineBuffer);
        SetLogLine("");
        History.logLinePending = 0;

        home =
            std::filesystem::temp_directory_path() /
            ("quorvane-modem-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
             "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(home);
        std::filesystem::create_directories(home);
        std::snprintf(ModuleDirectory, kModuleDirectorySize, "%s/", home.c_str());

        window = FakeWindow::Window();
        record.PortHandle = OpenCommDevice("COM1");
        ASSERT_NE(record.PortHandle.load(), nullptr);
        record.PortOpen = 1;
        SetConnectionOf(window, &record);

        // An attempt in progress: the run mode, the port open for the dialogue.
        Engine.RetryWait = 0;
        SetTimerMode(window, kModeRun);
        Engine.PortState = kPortOpen;
        Engine.DialStep = 4;
        FakeWindow::ClearCalls();
    }

    void TearDown() override {
        SetConnectionOf(window, nullptr);
        ModuleDirectory[0] = '\0';
        std::error_code ignored;
        std::filesystem::remove_all(home, ignored);
    }

    void Feed(const std::string& bytes) {
        FeedReceived(window, bytes.data(), static_cast<std::int32_t>(bytes.size()));
    }

    // Bytes written to the port since the last call.
    std::string NewWrites() {
        std::string all = FakeSerial::Written();
        std::string fresh = all.substr(consumed);
        consumed = all.size();
        return fresh;
    }

    std::string Override() {
        char text[StatusText::kSize];
        Engine.OverrideText.CopyTo(text);
        return text;
    }

    // Texts given to SetWindowText (the status shown while the window is minimised).
    std::vector<std::string> Captions() {
        std::vector<std::string> texts;
        for (const FakeWindow::Call& call :
             FakeWindow::CallsOf(FakeWindow::CallKind::SetWindowText))
            texts.push_back(call.text);
        return texts;
    }

    std::vector<DWORD> Sleeps() {
        std::vector<DWORD> ms;
        for (const FakeWindow::Call& call : FakeWindow::CallsOf(FakeWindow::CallKind::Sleep))
            ms.push_back(call.ms);
        return ms;
    }

    std::string LogLineText() {
        char text[kLogLineSize];
        CopyLogLine(text, sizeof text);
        return text;
    }

    HWND window = nullptr;
    ConnectionRecord record;
    std::filesystem::path home;
    std::size_t consumed = 0;
};
