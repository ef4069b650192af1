// The fake serial device, events, threads and debugger output (see fake_serial.h).
#include "fake_serial.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "fake_clock.h"
#include "fake_window.h"
#include "platform/clock.h"

// One per successful OpenCommDevice, owned by Devices until Reset. A closed device stays in the
// map, so Find still finds its handle and Valid turns it away.
struct CommDevice {
    std::string name;
    bool closed = false;
    bool vanished = false;
    DWORD mask = 0;
    // Raised by every accepted SetCommMask. WaitCommEvent compares it with its value at entry to
    // notice a change made while it waits.
    unsigned maskChanges = 0;
    bool dtr = false;
};

// One per CreateThread. Its procedure runs inline through RunInlineReaders or on a detached
// std::thread, depending on the mode. `generation` keeps a thread from an earlier test out of the
// current Running count and out of inline runs.
struct ThreadObject {
    ThreadProc procedure = nullptr;
    void* parameter = nullptr;
    bool released = false; // resumed (or created running)
    bool started = false;  // its procedure has begun
    bool finished = false;
    int generation = 0;
    int priority = 0; // SetThreadPriority
};

// With manualReset false, each successful WaitForEvent clears `signalled` again.
struct EventObject {
    bool manualReset = true;
    bool signalled = false;
};

namespace FakeSerial {
namespace {

// Never destroyed: a detached reader may still leave it while the process ends.
std::mutex& Lock = *new std::mutex;
// The one condition variable for every wait in this file: readers, events, threads and
// WaitUntilIdle. Each change notifies all waiters, and each waiter checks its own condition again.
std::condition_variable& Changed = *new std::condition_variable;

int Generation = 0;
ReaderMode Mode = ReaderMode::Inline;
// The devices made since the last Reset, by handle. A handle is a number never used again, so
// a stale handle (a record's PortHandle from an earlier test or fuzz input) finds nothing and
// fails cleanly, and Reset can forget every device instead of keeping them all for ever.
std::map<std::uintptr_t, std::unique_ptr<CommDevice>> Devices;
// Starts at 1 and is never reset, so no device has a null handle and a handle from before a Reset
// finds nothing.
std::uintptr_t NextDevice = 1;
std::vector<std::unique_ptr<ThreadObject>> Threads;
std::vector<std::unique_ptr<EventObject>> Events;
// Mask() and Dtr() read it even after it closes, and Vanish marks it. Reset clears it together
// with Devices.
CommDevice* Current = nullptr; // the open device, or the last one

// The key "" applies to every name that has no entry of its own.
std::map<std::string, DWORD> OpenFailures;
// Empty means every name exists.
std::vector<std::string> Existing;
bool SetCommStateFails = false;
bool SetCommMaskFails = false;
DWORD WriteError = 0;
// Reported later by GetOverlappedResult for a write.
DWORD WriteLaterError = 0;
DWORD ReadError = 0;
// How many GetOverlappedResult calls report ERROR_IO_INCOMPLETE before a pending read completes.
// ReadRoundsLeft counts them down for the current read.
int ReadIncompleteRounds = 0;
int ReadRoundsLeft = 0;
bool MaskChangesIgnored = false;
bool CreateThreadFails = false;
bool CreateEventFails = false;
std::int64_t OpenWaitMs = 0;         // fake ms each OpenCommDevice waits, the window served
std::function<void()> OpenMeanwhile; // run as each such wait begins

std::deque<char> Input;
// Always the same length as Input: Deliver, ReadFile and PurgeComm change both together.
std::deque<std::int64_t> InputAt; // the arrival instant of each byte of Input
std::int64_t LastReadAt = 0;      // the arrival of the last byte of the last read with bytes
std::string PendingRead;          // bytes of a pending read, handed over by GetOverlappedResult
// True only while a threaded WaitCommEvent is blocked; WaitUntilIdle reads it.
bool ReaderWaiting = false;

std::vector<Write> WriteLog;
std::vector<std::string> OpenLog;
int Attempts = 0;
std::vector<DWORD> EscapeLog;
std::vector<DWORD> PurgeLog;
DCB Dcb = {};
COMMTIMEOUTS LastTimeouts = {};
int Started = 0;
// Started counts every CreateThread. Running falls as threads of the current generation finish.
int Running = 0;
std::vector<std::string> Debug;

// The device of `handle`, or nullptr when it is unknown (made before the last Reset) or closed.
CommDevice* Find(HCOMM handle) {
    auto it = Devices.find(reinterpret_cast<std::uintptr_t>(handle));
    return it != Devices.end() ? it->second.get() : nullptr;
}

CommDevice* Valid(HCOMM handle) {
    CommDevice* device = Find(handle);
    return device != nullptr && !device->closed ? device : nullptr;
}

BOOL Fail(DWORD error) {
    SetLastError(error);
    return kFalse;
}

BOOL Succeed() {
    SetLastError(ERROR_SUCCESS);
    return kTrue;
}

void RunThread(ThreadObject* thread) {
    // The procedure runs without the lock, so it may call the fake; it is marked finished under
    // the lock afterwards.
    thread->procedure(thread->parameter);
    {
        std::lock_guard<std::mutex> guard(Lock);
        thread->finished = true;
        // A thread from before a Reset finishes without touching the Running count that Reset
        // zeroed.
        if (thread->generation == Generation) --Running;
    }
    Changed.notify_all();
}

// Inline mode: the threads released and not yet run run now, on the caller's thread, as
// readers woken by a change of the mask or the closing of the device.
void RunInlineReaders() {
    // Picks one thread at a time under the lock and runs it without the lock. The loop repeats, so
    // a thread released by a reader while it runs is run too. A switch to threaded mode stops the
    // loop.
    for (;;) {
        ThreadObject* next = nullptr;
        {
            std::lock_guard<std::mutex> guard(Lock);
            if (Mode != ReaderMode::Inline) return;
            for (auto& t : Threads)
                if (t->generation == Generation && t->released && !t->started) {
                    // Marked started before the lock is released, so a nested call, such as a
                    // reader closing its own device, never runs it twice.
                    t->started = true;
                    next = t.get();
                    break;
                }
        }
        if (next == nullptr) return;
        RunThread(next);
    }
}

void StartThreaded(ThreadObject* thread) {
    thread->started = true;
    // Called with Lock held by CreateThread or ResumeThread. The new thread takes the lock only
    // once its procedure has returned.
    std::thread(RunThread, thread).detach();
}

} // namespace

void Reset() {
    std::lock_guard<std::mutex> guard(Lock);
    ++Generation;
    // Each test starts in inline mode.
    Mode = ReaderMode::Inline;
    Current = nullptr;
    Devices.clear(); // a threaded reader still waiting looks its device up again and ends
    OpenFailures.clear();
    Existing.clear();
    SetCommStateFails = false;
    SetCommMaskFails = false;
    WriteError = WriteLaterError = ReadError = 0;
    ReadIncompleteRounds = ReadRoundsLeft = 0;
    MaskChangesIgnored = CreateThreadFails = CreateEventFails = false;
    OpenWaitMs = 0;
    OpenMeanwhile = nullptr;
    Input.clear();
    InputAt.clear();
    LastReadAt = 0;
    PendingRead.clear();
    ReaderWaiting = false;
    WriteLog.clear();
    OpenLog.clear();
    Attempts = 0;
    EscapeLog.clear();
    PurgeLog.clear();
    Dcb = DCB{};
    LastTimeouts = COMMTIMEOUTS{};
    // Threads and Events are kept, so a handle still held by a detached thread stays usable.
    Started = Running = 0;
    Debug.clear();
    // Wakes waiting readers. They look their device up again, find nothing and return
    // ERROR_OPERATION_ABORTED.
    Changed.notify_all();
}

void SetReaderMode(ReaderMode mode) {
    std::lock_guard<std::mutex> guard(Lock);
    Mode = mode;
}

void FailOpen(const std::string& name, DWORD error) {
    std::lock_guard<std::mutex> guard(Lock);
    // Error 0 removes the failure for that name.
    if (error == 0)
        OpenFailures.erase(name);
    else
        OpenFailures[name] = error;
}

void SetExistingDevices(const std::vector<std::string>& names) {
    std::lock_guard<std::mutex> guard(Lock);
    Existing = names;
}

void FailSetCommState(bool fail) {
    std::lock_guard<std::mutex> guard(Lock);
    SetCommStateFails = fail;
}

void FailSetCommMask(bool fail) {
    std::lock_guard<std::mutex> guard(Lock);
    SetCommMaskFails = fail;
}

void ScriptWrite(DWORD error, DWORD laterError) {
    std::lock_guard<std::mutex> guard(Lock);
    WriteError = error;
    WriteLaterError = laterError;
}

void ScriptRead(DWORD error, int incompleteRounds) {
    std::lock_guard<std::mutex> guard(Lock);
    ReadError = error;
    ReadIncompleteRounds = incompleteRounds;
}

void IgnoreMaskChanges(bool ignore) {
    std::lock_guard<std::mutex> guard(Lock);
    MaskChangesIgnored = ignore;
}

void FailCreateThread(bool fail) {
    std::lock_guard<std::mutex> guard(Lock);
    CreateThreadFails = fail;
}

void WaitOnOpen(std::int64_t ms, std::function<void()> meanwhile) {
    std::lock_guard<std::mutex> guard(Lock);
    OpenWaitMs = ms;
    OpenMeanwhile = std::move(meanwhile);
}

void FailCreateEvent(bool fail) {
    std::lock_guard<std::mutex> guard(Lock);
    CreateEventFails = fail;
}

void Deliver(const std::string& bytes) {
    Deliver(bytes, GetMonotonicNanoseconds());
}

void Deliver(const std::string& bytes, std::int64_t arrivalNs) {
    {
        std::lock_guard<std::mutex> guard(Lock);
        Input.insert(Input.end(), bytes.begin(), bytes.end());
        // Every byte of one delivery gets the same arrival: "AB" at 7000 adds {7000, 7000}.
        InputAt.insert(InputAt.end(), bytes.size(), arrivalNs);
    }
    // Notified outside the lock; this wakes a threaded reader blocked in WaitCommEvent.
    Changed.notify_all();
}

void Vanish() {
    {
        std::lock_guard<std::mutex> guard(Lock);
        // Only the Current device is marked. Its reads, ClearCommError and WaitCommEvent then
        // report ERROR_DEVICE_NOT_CONNECTED. When no device was opened since Reset, nothing
        // happens.
        if (Current != nullptr) Current->vanished = true;
    }
    Changed.notify_all();
}

std::vector<Write> Writes() {
    std::lock_guard<std::mutex> guard(Lock);
    return WriteLog;
}

std::string Written() {
    std::lock_guard<std::mutex> guard(Lock);
    std::string all;
    // All writes in order, whatever device they went to.
    for (const Write& w : WriteLog)
        all += w.bytes;
    return all;
}

std::vector<std::string> Opened() {
    std::lock_guard<std::mutex> guard(Lock);
    return OpenLog;
}

int OpenAttempts() {
    std::lock_guard<std::mutex> guard(Lock);
    return Attempts;
}

bool IsOpen() {
    std::lock_guard<std::mutex> guard(Lock);
    return Current != nullptr && !Current->closed;
}

std::string OpenName() {
    std::lock_guard<std::mutex> guard(Lock);
    return Current != nullptr && !Current->closed ? Current->name : "";
}

DWORD Mask() {
    std::lock_guard<std::mutex> guard(Lock);
    return Current != nullptr ? Current->mask : 0;
}

bool Dtr() {
    std::lock_guard<std::mutex> guard(Lock);
    return Current != nullptr && Current->dtr;
}

std::vector<DWORD> Escapes() {
    std::lock_guard<std::mutex> guard(Lock);
    return EscapeLog;
}

std::vector<DWORD> Purges() {
    std::lock_guard<std::mutex> guard(Lock);
    return PurgeLog;
}

DCB LastDcb() {
    std::lock_guard<std::mutex> guard(Lock);
    return Dcb;
}

COMMTIMEOUTS Timeouts() {
    std::lock_guard<std::mutex> guard(Lock);
    return LastTimeouts;
}

std::size_t Pending() {
    std::lock_guard<std::mutex> guard(Lock);
    return Input.size();
}

int ThreadsStarted() {
    std::lock_guard<std::mutex> guard(Lock);
    return Started;
}

std::size_t DevicesKept() {
    std::lock_guard<std::mutex> guard(Lock);
    return Devices.size();
}

int ThreadsRunning() {
    std::lock_guard<std::mutex> guard(Lock);
    return Running;
}

std::vector<std::string> DebugOutput() {
    std::lock_guard<std::mutex> guard(Lock);
    return Debug;
}

bool WaitUntilIdle(int timeoutMs) {
    std::unique_lock<std::mutex> guard(Lock);
    return Changed.wait_for(guard, std::chrono::milliseconds(timeoutMs),
                            [] { return (Input.empty() && ReaderWaiting) || Running == 0; });
}

} // namespace FakeSerial

using namespace FakeSerial;

// ---- the platform calls ---------------------------------------------------------------------

HCOMM OpenCommDevice(const char* name) {
    std::int64_t waitMs = 0;
    std::function<void()> meanwhile;
    {
        std::lock_guard<std::mutex> guard(Lock);
        waitMs = OpenWaitMs;
        meanwhile = OpenMeanwhile;
    }
    // A TCP link being looked up and connected: the window thread is served meanwhile.
    if (meanwhile) meanwhile();
    if (waitMs > 0) FakeWindow::Run(waitMs);
    std::lock_guard<std::mutex> guard(Lock);
    // Every attempt is counted, failed ones too; OpenLog lists only successes.
    ++Attempts;
    std::string text = name != nullptr ? name : "";
    auto failure = OpenFailures.find(text);
    if (failure == OpenFailures.end()) failure = OpenFailures.find("");
    // Sets the last error, then returns nullptr.
    if (failure != OpenFailures.end()) return Fail(failure->second), nullptr;
    if (!Existing.empty()) {
        bool exists = false;
        for (const std::string& e : Existing)
            exists = exists || e == text;
        if (!exists) return Fail(ERROR_FILE_NOT_FOUND), nullptr;
    }
    // A second open of the Current device's name fails while it is open. A different name opens
    // another device, and Current moves to it.
    if (Current != nullptr && !Current->closed && Current->name == text)
        return Fail(ERROR_SHARING_VIOLATION), nullptr;
    // The map key, cast, is the handle: the first device after the program starts is 1.
    std::uintptr_t handle = NextDevice++;
    CommDevice* device = (Devices[handle] = std::make_unique<CommDevice>()).get();
    device->name = text;
    Current = device;
    OpenLog.push_back(text);
    Succeed();
    return reinterpret_cast<HCOMM>(handle);
}

BOOL CloseHandle(HCOMM handle) {
    {
        std::lock_guard<std::mutex> guard(Lock);
        CommDevice* device = Valid(handle);
        if (device == nullptr) return Fail(ERROR_INVALID_HANDLE);
        device->closed = true;
        // Closing drops DTR. The record stays, so later calls on this handle fail through Valid.
        device->dtr = false;
    }
    Changed.notify_all();
    // Inline readers released but not yet run run now. Their WaitCommEvent sees the device closed
    // and returns ERROR_OPERATION_ABORTED.
    RunInlineReaders();
    return Succeed();
}

BOOL SetCommMask(HCOMM handle, DWORD mask) {
    {
        std::lock_guard<std::mutex> guard(Lock);
        CommDevice* device = Valid(handle);
        if (device == nullptr) return Fail(ERROR_INVALID_HANDLE);
        // A zero mask is accepted even while failures are scripted, so the port code can still
        // stop its reader.
        if (mask != 0 && SetCommMaskFails) return Fail(ERROR_GEN_FAILURE);
        device->mask = mask;
        ++device->maskChanges;
    }
    Changed.notify_all();
    // A zero mask stops readers. In inline mode, readers waiting to run run now, and their
    // WaitCommEvent returns at once.
    if (mask == 0) RunInlineReaders();
    return Succeed();
}

BOOL WaitCommEvent(HCOMM handle, DWORD* eventMask) {
    std::unique_lock<std::mutex> guard(Lock);
    // Zeroed first, so a failure or a wake caused by a mask change reports no event.
    if (eventMask != nullptr) *eventMask = 0;
    CommDevice* device = Valid(handle);
    if (device == nullptr) return Fail(ERROR_INVALID_HANDLE);
    unsigned changesAtEntry = device->maskChanges;
    for (;;) {
        // Looked up again after every wake: a Reset meanwhile has freed it.
        device = Find(handle);
        if (device == nullptr || device->closed) return Fail(ERROR_OPERATION_ABORTED);
        if (device->vanished) return Fail(ERROR_DEVICE_NOT_CONNECTED);
        // A zero mask, or any change since entry, wakes the reader with no event.
        bool maskChanged = device->mask == 0 || device->maskChanges != changesAtEntry;
        // IgnoreMaskChanges holds a threaded reader through mask changes, zero included. Only
        // input, a close, a Reset or Vanish then ends its wait. In inline mode the flag has no
        // effect.
        if (maskChanged && !(MaskChangesIgnored && Mode == ReaderMode::Threaded)) return Succeed();
        // Input counts only while EV_RXCHAR is in the mask. The input queue is shared by all
        // devices.
        if ((device->mask & EV_RXCHAR) && !Input.empty()) {
            if (eventMask != nullptr) *eventMask = EV_RXCHAR;
            return Succeed();
        }
        // Inline with no input and no change: the call succeeds at once with no event.
        if (Mode == ReaderMode::Inline) return Succeed(); // an inline reader never blocks
        // Flagged and notified before blocking, so WaitUntilIdle can see that the reader is
        // waiting.
        ReaderWaiting = true;
        Changed.notify_all();
        Changed.wait(guard);
        ReaderWaiting = false;
    }
}

// The queue sizes are ignored.
BOOL SetupComm(HCOMM handle, DWORD, DWORD) {
    std::lock_guard<std::mutex> guard(Lock);
    return Valid(handle) != nullptr ? Succeed() : Fail(ERROR_INVALID_HANDLE);
}

BOOL PurgeComm(HCOMM handle, DWORD flags) {
    std::lock_guard<std::mutex> guard(Lock);
    if (Valid(handle) == nullptr) return Fail(ERROR_INVALID_HANDLE);
    PurgeLog.push_back(flags);
    // Only PURGE_RXCLEAR empties the input; other flags are only logged.
    if (flags & PURGE_RXCLEAR) {
        Input.clear();
        InputAt.clear();
    }
    return Succeed();
}

BOOL SetCommTimeouts(HCOMM handle, const COMMTIMEOUTS* timeouts) {
    std::lock_guard<std::mutex> guard(Lock);
    // A null timeouts pointer also fails with ERROR_INVALID_HANDLE.
    if (Valid(handle) == nullptr || timeouts == nullptr) return Fail(ERROR_INVALID_HANDLE);
    LastTimeouts = *timeouts;
    return Succeed();
}

BOOL GetCommState(HCOMM handle, DCB* dcb) {
    std::lock_guard<std::mutex> guard(Lock);
    if (Valid(handle) == nullptr || dcb == nullptr) return Fail(ERROR_INVALID_HANDLE);
    // A port left at 2400 7E2 with odd characters, so that a field the port code forgets to
    // set shows.
    DCB d = {};
    d.DCBlength = 28;
    d.BaudRate = 2400;
    d.ByteSize = 7;
    d.Parity = EVENPARITY;
    d.StopBits = TWOSTOPBITS;
    d.fNull = 1;
    d.EofChar = 26;
    *dcb = d;
    return Succeed();
}

BOOL SetCommState(HCOMM handle, const DCB* dcb) {
    std::lock_guard<std::mutex> guard(Lock);
    if (Valid(handle) == nullptr || dcb == nullptr) return Fail(ERROR_INVALID_HANDLE);
    // Checked after the handle. On failure Dcb keeps the last accepted state, which LastDcb then
    // shows.
    if (SetCommStateFails) return Fail(ERROR_INVALID_PARAMETER);
    Dcb = *dcb;
    return Succeed();
}

BOOL EscapeCommFunction(HCOMM handle, DWORD function) {
    std::lock_guard<std::mutex> guard(Lock);
    CommDevice* device = Valid(handle);
    if (device == nullptr) return Fail(ERROR_INVALID_HANDLE);
    // Logged before the function is checked, so an unsupported one still shows in Escapes()
    // although the call fails.
    EscapeLog.push_back(function);
    if (function == SETDTR)
        device->dtr = true;
    else if (function == CLRDTR)
        device->dtr = false;
    else
        return Fail(ERROR_INVALID_PARAMETER);
    return Succeed();
}

BOOL ClearCommError(HCOMM handle, DWORD* errors, COMSTAT* status) {
    std::lock_guard<std::mutex> guard(Lock);
    // Outputs are zeroed before any check, so they are zero on failure.
    if (errors != nullptr) *errors = 0;
    if (status != nullptr) *status = COMSTAT{};
    CommDevice* device = Valid(handle);
    if (device == nullptr || device->vanished) return Fail(ERROR_DEVICE_NOT_CONNECTED);
    // Counts the shared input queue.
    if (status != nullptr) status->cbInQue = static_cast<DWORD>(Input.size());
    return Succeed();
}

BOOL ReadFile(HCOMM handle, void* buffer, DWORD count, DWORD* bytesRead, OVERLAPPED*) {
    std::lock_guard<std::mutex> guard(Lock);
    if (bytesRead != nullptr) *bytesRead = 0;
    CommDevice* device = Valid(handle);
    // For reads, an unknown or closed handle also gives ERROR_DEVICE_NOT_CONNECTED.
    if (device == nullptr || device->vanished) return Fail(ERROR_DEVICE_NOT_CONNECTED);
    // A scripted error other than pending fails before any byte is taken.
    if (ReadError != 0 && ReadError != ERROR_IO_PENDING) return Fail(ReadError);
    std::string taken;
    // Takes up to `count` bytes. Input "ABCDE" with count 3 gives "ABC", and LastReadAt becomes
    // the arrival of 'C'. Empty input succeeds with 0 bytes and leaves LastReadAt as it was.
    while (taken.size() < count && !Input.empty()) {
        taken += Input.front();
        Input.pop_front();
        LastReadAt = InputAt.front();
        InputAt.pop_front();
    }
    if (ReadError == ERROR_IO_PENDING) {
        // The bytes taken leave the input and are held here; GetOverlappedResult later reports
        // their count.
        PendingRead = taken;
        ReadRoundsLeft = ReadIncompleteRounds;
        return Fail(ERROR_IO_PENDING);
    }
    std::copy(taken.begin(), taken.end(), static_cast<char*>(buffer));
    if (bytesRead != nullptr) *bytesRead = static_cast<DWORD>(taken.size());
    // Wakes WaitUntilIdle, which may now see the input drained.
    Changed.notify_all();
    return Succeed();
}

std::int64_t GetReadInstant(HCOMM handle) {
    std::lock_guard<std::mutex> guard(Lock);
    // The same instant is returned for every valid handle.
    return Valid(handle) != nullptr ? LastReadAt : 0;
}

BOOL WriteFile(HCOMM handle, const void* buffer, DWORD count, DWORD* bytesWritten, OVERLAPPED*) {
    std::lock_guard<std::mutex> guard(Lock);
    if (bytesWritten != nullptr) *bytesWritten = 0;
    CommDevice* device = Valid(handle);
    if (device == nullptr) return Fail(ERROR_INVALID_HANDLE);
    if (device->vanished) return Fail(ERROR_DEVICE_NOT_CONNECTED); // cannot be started
    // A scripted error other than pending fails before logging. A pending write is logged, and
    // bytesWritten stays 0.
    if (WriteError != 0 && WriteError != ERROR_IO_PENDING) return Fail(WriteError);
    Write w;
    w.bytes.assign(static_cast<const char*>(buffer), count);
    w.at = FakeClock::Now();
    // Each write is stamped with both FakeClock::Now and FakeWindow::Tick.
    w.tick = FakeWindow::Tick();
    w.device = device->name;
    WriteLog.push_back(w);
    if (WriteError == ERROR_IO_PENDING) return Fail(ERROR_IO_PENDING);
    if (bytesWritten != nullptr) *bytesWritten = count;
    return Succeed();
}

BOOL GetOverlappedResult(HCOMM handle, OVERLAPPED* overlapped, DWORD* transferred, BOOL) {
    std::lock_guard<std::mutex> guard(Lock);
    if (transferred != nullptr) *transferred = 0;
    if (Valid(handle) == nullptr) return Fail(ERROR_INVALID_HANDLE);
    // The port code keeps one structure for reads and one for writes; the fake tells them
    // apart by what is pending.
    (void)overlapped;
    // A pending read that holds bytes is answered first. A pending read that took no bytes falls
    // through to the write path.
    if (ReadError == ERROR_IO_PENDING && !PendingRead.empty()) {
        // With incompleteRounds 2, two calls fail with ERROR_IO_INCOMPLETE and the third reports
        // the count.
        if (ReadRoundsLeft > 0) {
            --ReadRoundsLeft;
            return Fail(ERROR_IO_INCOMPLETE);
        }
        if (transferred != nullptr) *transferred = static_cast<DWORD>(PendingRead.size());
        PendingRead.clear();
        return Succeed();
    }
    // Otherwise the call is taken as a write's. WriteLaterError fails each such call while it is
    // set; else the size of the last logged write is reported.
    if (WriteLaterError != 0) return Fail(WriteLaterError);
    if (transferred != nullptr && !WriteLog.empty())
        *transferred = static_cast<DWORD>(WriteLog.back().bytes.size());
    return Succeed();
}

HEVENT CreateEventA(BOOL manualReset, BOOL initialState) {
    std::lock_guard<std::mutex> guard(Lock);
    // Sets the last error, then returns nullptr.
    if (CreateEventFails) return Fail(ERROR_GEN_FAILURE), nullptr;
    Events.push_back(std::make_unique<EventObject>());
    Events.back()->manualReset = manualReset != 0;
    Events.back()->signalled = initialState != 0;
    // The pointer is the handle. Events owns it, and Reset never frees it.
    return Events.back().get();
}

BOOL SetEvent(HEVENT event) {
    std::lock_guard<std::mutex> guard(Lock);
    if (event == nullptr) return kFalse;
    event->signalled = true;
    // Wakes every WaitForEvent; each one checks its own event.
    Changed.notify_all();
    return kTrue;
}

BOOL ResetEvent(HEVENT event) {
    std::lock_guard<std::mutex> guard(Lock);
    if (event == nullptr) return kFalse;
    event->signalled = false;
    // No notify: no waiter is waiting for an event to become unset.
    return kTrue;
}

DWORD WaitForEvent(HEVENT event, DWORD timeoutMs) {
    std::unique_lock<std::mutex> guard(Lock);
    // A null event times out at once.
    if (event == nullptr) return WAIT_TIMEOUT;
    auto isSet = [event] { return event->signalled; };
    // INFINITE waits with no limit; any other timeout is in real milliseconds.
    if (timeoutMs == INFINITE)
        Changed.wait(guard, isSet);
    else if (!Changed.wait_for(guard, std::chrono::milliseconds(timeoutMs), isSet))
        return WAIT_TIMEOUT;
    // Auto-reset: the first waiter to see the event set clears it, and the others keep waiting. So
    // one SetEvent releases one waiter.
    if (!event->manualReset) event->signalled = false;
    return WAIT_OBJECT_0;
}

BOOL CloseEvent(HEVENT event) {
    return event != nullptr ? kTrue : kFalse; // kept until the process ends
}

HTHREAD CreateThread(ThreadProc procedure, void* parameter, DWORD flags, DWORD* threadId) {
    std::lock_guard<std::mutex> guard(Lock);
    if (threadId != nullptr) *threadId = 0;
    // A null procedure also fails.
    if (CreateThreadFails || procedure == nullptr) return Fail(ERROR_GEN_FAILURE), nullptr;
    Threads.push_back(std::make_unique<ThreadObject>());
    ThreadObject* thread = Threads.back().get();
    thread->procedure = procedure;
    thread->parameter = parameter;
    thread->generation = Generation;
    thread->released = (flags & CREATE_SUSPENDED) == 0;
    ++Started;
    // Counted as running from creation, even while suspended or not yet run inline.
    ++Running;
    // The id is the thread's 1-based place in Threads, counted across Resets because Threads is
    // never cleared.
    if (threadId != nullptr) *threadId = static_cast<DWORD>(Threads.size());
    // Threaded mode starts a released thread at once. In inline mode it waits for
    // RunInlineReaders, which a close or a zero mask triggers.
    if (thread->released && Mode == ReaderMode::Threaded) StartThreaded(thread);
    return thread;
}

DWORD ResumeThread(HTHREAD thread) {
    std::lock_guard<std::mutex> guard(Lock);
    if (thread == nullptr) return MAXDWORD;
    bool wasSuspended = !thread->released;
    thread->released = true;
    if (wasSuspended && Mode == ReaderMode::Threaded) StartThreaded(thread);
    // Returns 1 when the thread was suspended and 0 otherwise. A second resume starts nothing. In
    // inline mode resuming does not run the thread.
    return wasSuspended ? 1 : 0;
}

DWORD WaitForThread(HTHREAD thread, DWORD timeoutMs) {
    std::unique_lock<std::mutex> guard(Lock);
    if (thread == nullptr) return WAIT_TIMEOUT;
    auto ended = [thread] { return thread->finished; };
    // Timeouts here are in real milliseconds.
    if (timeoutMs == INFINITE) {
        Changed.wait(guard, ended);
        return WAIT_OBJECT_0;
    }
    return Changed.wait_for(guard, std::chrono::milliseconds(timeoutMs), ended) ? WAIT_OBJECT_0
                                                                                : WAIT_TIMEOUT;
}

BOOL SetThreadPriority(HTHREAD thread, int priority) {
    std::lock_guard<std::mutex> guard(Lock);
    if (thread == nullptr) return kFalse;
    thread->priority = priority;
    return kTrue;
}

BOOL CloseHandle(HTHREAD thread) {
    return thread != nullptr ? kTrue : kFalse; // kept until the process ends
}

void OutputDebugStringA(const char* text) {
    std::lock_guard<std::mutex> guard(Lock);
    // A null text is logged as an empty string.
    Debug.push_back(text != nullptr ? text : "");
}
