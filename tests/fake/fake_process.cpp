// The fake programs: started when the file exists, run for a scripted fake time, waited for
// by moving the fake time.
#include "fake_process.h"

#include <filesystem>
#include <mutex>

#include "fake_window.h"
#include "platform/window.h"

struct ProcessRecord {
    std::int64_t endTick = 0; // fake ms at which the program ends
};

namespace {

struct FakeProcessState {
    std::vector<FakeProcess::Start> starts;
    std::vector<FakeProcess::Wait> waits;
    std::int64_t runTime = 0;
    std::function<void()> hook;
    int openHandles = 0;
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
    for (const char* const* at = argv; at != nullptr && *at != nullptr; ++at)
        start.argv.emplace_back(*at);
    start.tick = FakeWindow::Tick();
    std::error_code error;
    const auto status = std::filesystem::symlink_status(start.path, error);
    start.started = !error && std::filesystem::is_regular_file(status);

    std::lock_guard<std::mutex> hold(Lock);
    State.starts.push_back(start);
    if (!start.started) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return nullptr;
    }
    ++State.openHandles;
    SetLastError(ERROR_SUCCESS);
    return new ProcessRecord{start.tick + State.runTime};
}

DWORD WaitForProcess(HPROCESS process, DWORD timeoutMs) {
    if (process == nullptr) return WAIT_FAILED;
    std::function<void()> hook;
    {
        std::lock_guard<std::mutex> hold(Lock);
        hook = State.hook;
    }
    if (hook) hook();
    const std::int64_t begin = FakeWindow::Tick();
    const std::int64_t left = process->endTick - begin;
    FakeProcess::Wait wait;
    wait.timeoutMs = timeoutMs;
    wait.tick = begin;
    if (left <= static_cast<std::int64_t>(timeoutMs)) {
        wait.result = WAIT_OBJECT_0;
        wait.waited = left > 0 ? left : 0;
    } else {
        wait.result = WAIT_TIMEOUT;
        wait.waited = timeoutMs;
    }
    if (wait.waited > 0) Sleep(static_cast<DWORD>(wait.waited));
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
