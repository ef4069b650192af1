// The headless window thread: an event loop that delivers posted messages and the window
// timer's WM_TIMER to the window procedure, and the window-side calls that change what the
// window shows (recorded for tests and tools to read).
#include "platform/headless/headless_window.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <future>
#include <map>
#include <mutex>
#include <thread>

#include "platform/posix/window_thread_wait.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t kKeptInvalidations = 1000;

struct HeadlessLoop {
    std::mutex lock;
    std::condition_variable wake;
    std::deque<std::function<void()>> tasks; // posted messages and work, in order
    bool running = false;
    bool stopping = false;
    std::thread thread;
    std::thread::id threadId;
    HeadlessWindowProc procedure = nullptr;

    // The window timer.
    bool timerOn = false;
    UINT timerId = 0;
    Clock::duration period{};
    Clock::time_point next{};

    // What the window was told.
    std::deque<HeadlessInvalidation> invalidations;
    long invalidationCount = 0;
    std::string caption = "Quorvane";
    std::map<UINT, int> menuState;
    std::map<UINT, int> menuCheck;
    long closeRequests = 0;
    bool iconic = false;
    int waitDepth = 0; // window-thread waits the loop thread is inside now
};

HeadlessLoop Loop;

// The window handle: an address no other object has; never dereferenced.
char WindowIdentity;
HWND TheWindow() {
    return reinterpret_cast<HWND>(&WindowIdentity);
}

// Serves posted tasks and the window timer until the loop stops or `until` says so (checked
// after each task and tick, and every 10 ms).
void Serve(const std::function<bool()>& until) {
    std::unique_lock<std::mutex> hold(Loop.lock);
    while (!Loop.stopping) {
        if (until) {
            hold.unlock();
            const bool over = until();
            hold.lock();
            if (over) return;
        }
        if (!Loop.tasks.empty()) {
            std::function<void()> task = std::move(Loop.tasks.front());
            Loop.tasks.pop_front();
            hold.unlock();
            task();
            hold.lock();
            continue;
        }
        Clock::time_point wakeAt = Clock::time_point::max();
        if (Loop.timerOn) {
            Clock::time_point now = Clock::now();
            if (now >= Loop.next) {
                // Like WM_TIMER, a late timer ticks once and keeps its period from now.
                Loop.next += Loop.period;
                if (Loop.next <= now) Loop.next = now + Loop.period;
                UINT id = Loop.timerId;
                HeadlessWindowProc procedure = Loop.procedure;
                hold.unlock();
                procedure(TheWindow(), WM_TIMER, id, 0);
                hold.lock();
                continue;
            }
            wakeAt = Loop.next;
        }
        if (until) wakeAt = std::min(wakeAt, Clock::now() + std::chrono::milliseconds(10));
        if (wakeAt == Clock::time_point::max())
            Loop.wake.wait(hold);
        else
            Loop.wake.wait_until(hold, wakeAt);
    }
}

void LoopBody() {
    Serve(nullptr);
}

// Queues `task` for the loop; false when the loop does not run. The caller holds Loop.lock.
bool QueueLocked(std::function<void()> task) {
    if (!Loop.running || Loop.stopping) return false;
    Loop.tasks.push_back(std::move(task));
    Loop.wake.notify_one();
    return true;
}

bool OnLoopThread() {
    std::lock_guard<std::mutex> hold(Loop.lock);
    return Loop.running && std::this_thread::get_id() == Loop.threadId;
}

// The window timer's changes (the caller holds Loop.lock).
UINT StartTimerLocked(UINT id, UINT periodMs) {
    Loop.timerOn = true;
    Loop.timerId = id;
    Loop.period = std::chrono::milliseconds(periodMs == 0 ? 1 : periodMs);
    Loop.next = Clock::now() + Loop.period;
    Loop.wake.notify_one();
    return id;
}

BOOL StopTimerLocked(UINT id) {
    if (!Loop.timerOn || Loop.timerId != id) return 0;
    Loop.timerOn = false;
    return 1;
}

// The window thread waiting for another thread's work keeps serving the loop meanwhile.
bool HeadlessWindowThreadWait(const std::function<bool()>& done, DWORD timeoutMs) {
    if (!OnLoopThread()) return false;
    const Clock::time_point until = Clock::now() + std::chrono::milliseconds(timeoutMs);
    {
        std::lock_guard<std::mutex> hold(Loop.lock);
        ++Loop.waitDepth;
    }
    Serve([&] { return done() || Clock::now() >= until; });
    std::lock_guard<std::mutex> hold(Loop.lock);
    --Loop.waitDepth;
    return true;
}

struct WaitRegistration {
    WaitRegistration() { SetWindowThreadWait(HeadlessWindowThreadWait); }
};
WaitRegistration Registration;

} // namespace

HWND HeadlessWindowStart(HeadlessWindowProc procedure) {
    std::lock_guard<std::mutex> hold(Loop.lock);
    Loop.procedure = procedure != nullptr ? procedure : HeadlessEngineWindowProc;
    Loop.invalidations.clear();
    Loop.invalidationCount = 0;
    Loop.caption = "Quorvane";
    Loop.menuState.clear();
    Loop.menuCheck.clear();
    Loop.closeRequests = 0;
    Loop.iconic = false;
    if (!Loop.running) {
        Loop.running = true;
        Loop.stopping = false;
        Loop.timerOn = false;
        Loop.thread = std::thread(LoopBody);
        Loop.threadId = Loop.thread.get_id();
    }
    return TheWindow();
}

void HeadlessWindowStop() {
    if (OnLoopThread()) return; // the loop cannot wait for its own end
    std::thread thread;
    {
        std::lock_guard<std::mutex> hold(Loop.lock);
        if (!Loop.running) return;
        Loop.stopping = true;
        Loop.timerOn = false;
        Loop.wake.notify_one();
        thread = std::move(Loop.thread);
    }
    thread.join();
    std::lock_guard<std::mutex> hold(Loop.lock);
    Loop.tasks.clear();
    Loop.running = false;
    Loop.stopping = false;
    Loop.threadId = std::thread::id();
}

bool HeadlessWindowRun(const std::function<void()>& work) {
    if (OnLoopThread()) {
        work();
        return true;
    }
    auto done = std::make_shared<std::promise<void>>();
    std::future<void> finished = done->get_future();
    {
        std::lock_guard<std::mutex> hold(Loop.lock);
        if (!QueueLocked([work, done] {
                work();
                done->set_value();
            }))
            return false;
    }
    finished.wait();
    return true;
}

bool HeadlessOnWindowThread() {
    return OnLoopThread();
}

bool HeadlessInWindowThreadWait() {
    std::lock_guard<std::mutex> hold(Loop.lock);
    return Loop.running && std::this_thread::get_id() == Loop.threadId && Loop.waitDepth > 0;
}

std::vector<HeadlessInvalidation> HeadlessInvalidations() {
    std::lock_guard<std::mutex> hold(Loop.lock);
    return {Loop.invalidations.begin(), Loop.invalidations.end()};
}

long HeadlessInvalidationCount() {
    std::lock_guard<std::mutex> hold(Loop.lock);
    return Loop.invalidationCount;
}

std::string HeadlessCaption() {
    std::lock_guard<std::mutex> hold(Loop.lock);
    return Loop.caption;
}

int HeadlessMenuItemState(UINT item) {
    std::lock_guard<std::mutex> hold(Loop.lock);
    auto found = Loop.menuState.find(item);
    return found == Loop.menuState.end() ? static_cast<int>(MF_ENABLED) : found->second;
}

int HeadlessMenuItemCheck(UINT item) {
    std::lock_guard<std::mutex> hold(Loop.lock);
    auto found = Loop.menuCheck.find(item);
    return found == Loop.menuCheck.end() ? static_cast<int>(MF_UNCHECKED) : found->second;
}

long HeadlessCloseRequests() {
    std::lock_guard<std::mutex> hold(Loop.lock);
    return Loop.closeRequests;
}

void HeadlessSetIconic(bool iconic) {
    std::lock_guard<std::mutex> hold(Loop.lock);
    Loop.iconic = iconic;
}

// ---- the platform calls ----------------------------------------------------------------------

BOOL PostMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    std::lock_guard<std::mutex> hold(Loop.lock);
    HeadlessWindowProc procedure = Loop.procedure;
    return QueueLocked([window, message, wParam, lParam, procedure] {
        if (message == WM_CLOSE) {
            std::lock_guard<std::mutex> count(Loop.lock);
            ++Loop.closeRequests;
        }
        procedure(window, message, wParam, lParam);
    })
               ? 1
               : 0;
}

BOOL PostWindowTask(HWND, std::function<void()> task) {
    if (!task) return 0;
    std::lock_guard<std::mutex> hold(Loop.lock);
    return QueueLocked(std::move(task)) ? 1 : 0;
}

// The window timer changes at once, in the order the calls were made, from whichever thread
// calls: the loop reads the timer under the same lock and wakes for the change. (Handing a
// change from another thread to the loop as a task would let a later change made on the loop
// thread itself run before it, and leave the timer of an earlier mode running.)
UINT SetTimer(HWND window, UINT id, UINT periodMs) {
    if (window == nullptr || id == 0) return 0;
    std::lock_guard<std::mutex> hold(Loop.lock);
    if (!Loop.running || Loop.stopping) return 0;
    return StartTimerLocked(id, periodMs);
}

BOOL KillTimer(HWND window, UINT id) {
    if (window == nullptr) return 0;
    std::lock_guard<std::mutex> hold(Loop.lock);
    return StopTimerLocked(id);
}

BOOL InvalidateRect(HWND, const Rect* rect, BOOL erase) {
    std::lock_guard<std::mutex> hold(Loop.lock);
    HeadlessInvalidation invalidation;
    invalidation.wholeWindow = rect == nullptr;
    if (rect != nullptr) invalidation.rect = *rect;
    invalidation.erase = erase;
    Loop.invalidations.push_back(invalidation);
    if (Loop.invalidations.size() > kKeptInvalidations) Loop.invalidations.pop_front();
    ++Loop.invalidationCount;
    return 1;
}

BOOL SetWindowText(HWND, const char* text) {
    std::lock_guard<std::mutex> hold(Loop.lock);
    Loop.caption = text != nullptr ? text : "";
    return 1;
}

BOOL IsIconic(HWND) {
    std::lock_guard<std::mutex> hold(Loop.lock);
    return Loop.iconic ? 1 : 0;
}

int EnableMenuItem(HWND, UINT item, UINT flags) {
    std::lock_guard<std::mutex> hold(Loop.lock);
    auto found = Loop.menuState.find(item);
    int previous = found == Loop.menuState.end() ? static_cast<int>(MF_ENABLED) : found->second;
    Loop.menuState[item] = static_cast<int>(flags & (MF_GRAYED | MF_DISABLED));
    return previous;
}

int CheckMenuItem(HWND, UINT item, UINT flags) {
    std::lock_guard<std::mutex> hold(Loop.lock);
    auto found = Loop.menuCheck.find(item);
    int previous = found == Loop.menuCheck.end() ? static_cast<int>(MF_UNCHECKED) : found->second;
    Loop.menuCheck[item] = static_cast<int>(flags & MF_CHECKED);
    return previous;
}
