// Calling the external time-setting program ZIZODI: found among the program's own files,
// started with an argument list (never through a shell), waited for at most 5 seconds; a
// missing or unstartable file brings the main window forward with a box.
#include "ui/time_setter.h"

#include "clock/module_directory.h"
#include "clock/settings.h"
#include "engine/engine_state.h"
#include "engine/errors.h"
#include "engine/run_notices.h"
#include "platform/message_box.h"
#include "platform/process.h"

namespace {

constexpr DWORD kTimeSetterWaitMs = 5000;

} // namespace

std::int32_t RunTimeSetter(std::int32_t finish) {
    char path[kModuleDirectorySize + 8];
    HPROCESS process = nullptr;
    if (ResourceFilePath("ZIZODI", path, sizeof path) != 0) {
        const char* const argv[] = {path, finish != 0 ? "G" : "S", nullptr};
        process = CreateProcessA(path, argv);
    }
    if (process != nullptr) {
        // Neither how the wait ended nor how the program ended matters: after 5 seconds the
        // caller goes on and a program still running runs on by itself.
        WaitForProcess(process, kTimeSetterWaitMs);
        CloseHandle(process);
        return 1;
    }
    const HWND window = Errors.OwnerWindow.load();
    SetForegroundWindow(window);
    SetFocus(window);
    ShowRunNotice(window, RunNotice::TimeSetterMissing); // a run's step: the box holds nothing
    return 0;
}
