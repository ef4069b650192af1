// The fake programs: started when the file exists, run for a scripted fake time, waited for
// by moving the fake time.
#include "fake_process.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>

#include "fake_window.h"
#include "platform/window.h"

// The object behind an HPROCESS: made by CreateProcessA for a started program and freed by
// CloseHandle.
struct ProcessRecord {
    std::int64_t endTick = 0; // fake ms at which the program ends
    DWORD exitCode = 0;       // what it ends with
    std::string output;       // what it writes
    // Only a wait that returns WAIT_OBJECT_0 sets this. Until then GetExitCodeProcess reports
    // STILL_ACTIVE, even after the fake time has passed endTick.
    bool ended = false;       // a wait saw it end
};

namespace {

struct FakeProcessState {
    std::vector<FakeProcess::Start> starts;
    std::vector<FakeProcess::Wait> waits;
    std::int64_t runTime = 0;
    std::function<void()> hook;
    int openHandles = 0;
    // Keyed by file name only, so programs with that name in any directory share one outcome.
    std::map<std::string, FakeProcess::Outcome> outcomes; // by file name
};

std::mutex Lock;
FakeProcessState State;

} // namespace

namespace FakeProcess {

void Reset() {
    std::lock_guard<std::mutex> hold(Lock);
    State = FakeProcessState{};
}

void SetRunTime(std::int64_t ms) {
    std::lock_guard<std::mutex> hold(Lock);
    State.runTime = ms;
}

void Script(const std::string& fileName, Outcome outcome) {
    std::lock_guard<std::mutex> hold(Lock);
    State.outcomes[fileName] = std::move(outcome);
}

void OnWait(std::function<void()> hook) {
    std::lock_guard<std::mutex> hold(Lock);
    State.hook = std::move(hook);
}

std::vector<Start> Starts() {
    std::lock_guard<std::mutex> hold(Lock);
    return State.starts;
}

std::vector<Wait> Waits() {
    std::lock_guard<std::mutex> hold(Lock);
    return State.waits;
}

int OpenHandles() {
    std::lock_guard<std::mutex> hold(Lock);
    return State.openHandles;
}

} // namespace FakeProcess

HPROCESS CreateProcessA(const char* path, const char* const* argv) {
    FakeProcess::Start start;
    start.path = path != nullptr ? path : "";
    // argv ends at a null entry; a null argv gives an empty list.
    for (const char* const* at = argv; at != nullptr && *at != nullptr; ++at)
        start.argv.emplace_back(*at);
    start.tick = FakeWindow::Tick();
    std::error_code error;
    // symlink_status does not follow links, so a link to a file does not start. A missing path
    // sets `error` and does not start either.
    const auto status = std::filesystem::symlink_status(start.path, error);
    start.started = !error && std::filesystem::is_regular_file(status);

    std::lock_guard<std::mutex> hold(Lock);
    // Every attempt is recorded, including those that fail.
    State.starts.push_back(start);
    if (!start.started) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return nullptr;
    }
    ++State.openHandles;
    SetLastError(ERROR_SUCCESS);
    auto* process = new ProcessRecord;
    // Example: started at tick 100 with SetRunTime(500) gives endTick 600. A scripted runTime of 0
    // or more replaces the 500; the default of -1 keeps it.
    process->endTick = start.tick + State.runTime;
    const std::string fileName = std::filesystem::path(start.path).filename().string();
    const auto scripted = State.outcomes.find(fileName);
    if (scripted != State.outcomes.end()) {
        if (scripted->second.runTime >= 0) process->endTick = start.tick + scripted->second.runTime;
        process->exitCode = scripted->second.exitCode;
        process->output = scripted->second.output;
    }
    return process;
}

DWORD WaitForProcess(HPROCESS process, DWORD timeoutMs) {
    if (process == nullptr) return WAIT_FAILED;
    std::function<void()> hook;
    {
        std::lock_guard<std::mutex> hold(Lock);
        hook = State.hook;
    }
    // The hook runs before the start tick is read, so a hook that moves the fake time shortens the
    // wait.
    if (hook) hook();
    const std::int64_t begin = FakeWindow::Tick();
    const std::int64_t left = process->endTick - begin;
    FakeProcess::Wait wait;
    wait.timeoutMs = timeoutMs;
    wait.tick = begin;
    // Example: endTick 600, wait begins at 450 with timeout 100. Left is 150, so WAIT_TIMEOUT,
    // waited 100, time becomes 550. The next wait with timeout 100 has left 50, so WAIT_OBJECT_0,
    // waited 50. A left of 0 or less ends at once, with no sleep.
    if (left <= static_cast<std::int64_t>(timeoutMs)) {
        wait.result = WAIT_OBJECT_0;
        wait.waited = left > 0 ? left : 0;
    } else {
        wait.result = WAIT_TIMEOUT;
        wait.waited = timeoutMs;
    }
    // Sleep moves the fake time by the amount waited.
    if (wait.waited > 0) Sleep(static_cast<DWORD>(wait.waited));
    if (wait.result == WAIT_OBJECT_0) process->ended = true;
    std::lock_guard<std::mutex> hold(Lock);
    State.waits.push_back(wait);
    return wait.result;
}

BOOL CloseHandle(HPROCESS process) {
    if (process == nullptr) return kFalse;
    delete process;
    std::lock_guard<std::mutex> hold(Lock);
    --State.openHandles;
    return kTrue;
}

BOOL GetExitCodeProcess(HPROCESS process, DWORD* exitCode) {
    if (process == nullptr || exitCode == nullptr) return kFalse;
    *exitCode = process->ended ? process->exitCode : STILL_ACTIVE;
    return kTrue;
}

DWORD RunForOutput(const char* path, const char* const* argv, DWORD timeoutMs, char* output,
                   DWORD size, DWORD* exitCode) {
    // Emptied first, so a program that fails to start leaves an empty string.
    if (output != nullptr && size > 0) output[0] = '\0';
    HPROCESS process = CreateProcessA(path, argv);
    if (process == nullptr) return WAIT_FAILED;
    const DWORD result = WaitForProcess(process, timeoutMs);
    if (output != nullptr && size > 0) {
        // Cut to size - 1 bytes and terminated: output "hello" with size 4 gives "hel".
        const std::size_t kept = std::min<std::size_t>(process->output.size(), size - 1);
        std::memcpy(output, process->output.data(), kept);
        output[kept] = '\0';
    }
    // After a timed-out wait the exit code is STILL_ACTIVE.
    if (exitCode != nullptr) GetExitCodeProcess(process, exitCode);
    CloseHandle(process);
    return result;
}
