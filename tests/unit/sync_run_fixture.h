// The engine ready for a synchronization run on the fake serial port: the modem's commands, the
// services' default numbers, COM1 as the window's connection, and the run's tick handler; the
// port closed again after each test.
#pragma once

#include <cstring>
#include <string>

#include "engine/sync_run.h"
#include "engine_test_fixture.h"
#include "fake/fake_serial.h"
#include "link/serial_port.h"
#include "link/time_codes.h"

// The correction run's decision as the program takes it when no correction is pending: back
// to idle, without touching the run commands (the run never grayed them). A weak stand-in:
// the program's own decision takes its place wherever it is linked in, and the tests hold for
// both.
__attribute__((weak)) void DecideCorrection(HWND window) {
    SetTimerMode(window, settings.displayPeriod);
}

class SyncRunFixture : public EngineTest {
  protected:
    void SetUp() override {
        EngineTest::SetUp();
        FakeSerial::Reset();
        std::strcpy(settings.command, "AT&F");
        std::strcpy(settings.line, "0,");
        for (int i = 0; i < kHostCount; ++i)
            std::strcpy(settings.host[i], TimeServiceTable[i].DefaultNumber);
        settings.showDialog = 0;
        settings.mmTimer = 0;
        settings.wait = 10;
        record.PortNumber = 1;
        SetConnectionOf(window, &record);
        Errors.OwnerWindow = window;
        RunTickHandler = RunTick;
    }

    void TearDown() override {
        if (record.PortOpen) ClosePort(window);
        SetConnectionOf(window, nullptr);
        FakeWindow::SetWindowProcedure(nullptr);
        EngineTest::TearDown();
    }

    static bool Written(const std::string& text) {
        return FakeSerial::Written().find(text) != std::string::npos;
    }

    ConnectionRecord record;
};
