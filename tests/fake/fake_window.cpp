// The fake window side: records every window, timer, sound and sleep call with the fake time,
// and delivers timer ticks and posted messages when the test moves the time (Run).
#include "fake_window.h"

#include <map>
#include <mutex>

#include "fake_clock.h"

namespace {

// Only one window timer exists: each successful SetTimer replaces it, whatever its id. next holds
// the tick at which the next WM_TIMER is due.
struct WindowTimer {
    bool running = false;
    HWND window = nullptr;
    UINT period = 0;
    std::int64_t next = 0; // tick of the next WM_TIMER
};

// delay is both the first wait and the period; TIME_ONESHOT timers are removed when they fire, any
// other event value repeats. next is the tick of the next callback.
struct MultimediaTimer {
    UINT delay = 0;
    LPTIMECALLBACK procedure = nullptr;
    DWORD_PTR user = 0;
    UINT event = TIME_PERIODIC;
    std::int64_t next = 0;
};

// Everything here is guarded by Lock. calls records each platform call; posted is the queue of
// PostMessage calls not yet delivered, which also appear in calls.
struct FakeState {
    std::vector<FakeWindow::Call> calls;
    std::vector<FakeWindow::Call> posted;
    std::vector<std::function<void()>> tasks; // PostWindowTask, not run yet
    WindowTimer windowTimer;
    std::map<UINT, MultimediaTimer> mmTimers;
    // Counts up from 1 and is only rewound by Reset, so a test never sees an id reused and 0 stays
    // free to mean failure.
    UINT nextMMId = 1;
    std::int64_t tick = 0;
    bool iconic = false;
    bool failSetTimer = false;
    bool failTimeSetEvent = false;
    TIMECAPS caps{1, 1000000};
    bool capsFail = false;
    BOOL soundResult = 1;
    std::string caption;
    // Hold only items a call has set; MenuItemState and MenuItemCheck answer MF_ENABLED and
    // MF_UNCHECKED for the rest.
    std::map<UINT, int> menuState;
    std::map<UINT, int> menuCheck;
    FakeWindow::WindowProcedure procedure;
};

std::mutex Lock;
FakeState State;

// The only window timer id the program uses.
constexpr UINT kTimerId = 1;

// A fixed non-null handle, so SetTimer's null-window check passes for it; the shown code never
// dereferences it.
WindowHandle* const kWindow = reinterpret_cast<WindowHandle*>(static_cast<std::uintptr_t>(0x5150));

// A call stamped with the fake time; the caller holds Lock.
FakeWindow::Call Stamped(FakeWindow::CallKind kind) {
    FakeWindow::Call call{};
    call.kind = kind;
    call.at = FakeClock::Now();
    call.tick = State.tick;
    return call;
}

void Record(const FakeWindow::Call& call) {
    State.calls.push_back(call);
}

// Moves the fake clock and the tick together so recorded times and ticks stay in step; the caller
// holds Lock.
void MoveTime(std::int64_t ms) {
    FakeClock::Advance(ms);
    State.tick += ms;
}

// Copied under Lock so the procedure is called without it: a procedure that calls SetTimer,
// PostMessage and so on takes Lock itself, and std::mutex is not recursive.
FakeWindow::WindowProcedure Procedure() {
    std::lock_guard<std::mutex> hold(Lock);
    return State.procedure;
}

// Fires the window timer when due; returns false when it was not.
bool FireWindowTimerIfDue() {
    HWND window = nullptr;
    {
        std::lock_guard<std::mutex> hold(Lock);
        WindowTimer& timer = State.windowTimer;
        if (!timer.running || State.tick < timer.next) return false;
        // Catches up after a jump instead of firing for every missed period: with period 10, next
        // 10 and a Sleep to tick 35, next goes to 20, then to 45, and only one WM_TIMER is sent.
        timer.next += timer.period;
        if (timer.next <= State.tick) timer.next = State.tick + timer.period;
        window = timer.window;
    }
    FakeWindow::WindowProcedure procedure = Procedure();
    // WM_TIMER always carries kTimerId, whatever id SetTimer was given.
    if (procedure) procedure(window, WM_TIMER, kTimerId, 0);
    return true;
}

} // namespace

namespace FakeWindow {

// Takes the queue out under Lock, so tasks posted while these run wait for the next call; returns
// how many ran. Run never calls this.
int RunPostedTasks() {
    std::vector<std::function<void()>> tasks;
    {
        std::lock_guard<std::mutex> hold(Lock);
        tasks.swap(State.tasks);
    }
    for (auto& task : tasks)
        task();
    return static_cast<int>(tasks.size());
}

// Resets the clock before taking Lock; everything else, the window procedure and tick included,
// goes back to its defaults.
void Reset() {
    FakeClock::Reset();
    std::lock_guard<std::mutex> hold(Lock);
    State = FakeState{};
}

HWND Window() {
    return kWindow;
}

std::vector<Call> Calls() {
    std::lock_guard<std::mutex> hold(Lock);
    return State.calls;
}

std::vector<Call> CallsOf(CallKind kind) {
    std::lock_guard<std::mutex> hold(Lock);
    std::vector<Call> out;
    for (const Call& call : State.calls)
        if (call.kind == kind) out.push_back(call);
    return out;
}

void ClearCalls() {
    std::lock_guard<std::mutex> hold(Lock);
    State.calls.clear();
}

void SetIconic(bool iconic) {
    std::lock_guard<std::mutex> hold(Lock);
    State.iconic = iconic;
}

void FailSetTimer(bool fail) {
    std::lock_guard<std::mutex> hold(Lock);
    State.failSetTimer = fail;
}

void FailTimeSetEvent(bool fail) {
    std::lock_guard<std::mutex> hold(Lock);
    State.failTimeSetEvent = fail;
}

void ScriptDevCaps(UINT periodMin, UINT periodMax, bool fails) {
    std::lock_guard<std::mutex> hold(Lock);
    State.caps = TIMECAPS{periodMin, periodMax};
    State.capsFail = fails;
}

void ScriptSoundResult(BOOL played) {
    std::lock_guard<std::mutex> hold(Lock);
    State.soundResult = played;
}

UINT WindowTimerPeriod() {
    std::lock_guard<std::mutex> hold(Lock);
    // 0 while no window timer is running.
    return State.windowTimer.running ? State.windowTimer.period : 0;
}

std::vector<UINT> ActiveMultimediaTimers() {
    std::lock_guard<std::mutex> hold(Lock);
    std::vector<UINT> ids;
    for (const auto& [id, timer] : State.mmTimers)
        ids.push_back(id);
    return ids;
}

std::string Caption() {
    std::lock_guard<std::mutex> hold(Lock);
    return State.caption;
}

int MenuItemState(UINT item) {
    std::lock_guard<std::mutex> hold(Lock);
    auto found = State.menuState.find(item);
    return found == State.menuState.end() ? static_cast<int>(MF_ENABLED) : found->second;
}

int MenuItemCheck(UINT item) {
    std::lock_guard<std::mutex> hold(Lock);
    auto found = State.menuCheck.find(item);
    return found == State.menuCheck.end() ? static_cast<int>(MF_UNCHECKED) : found->second;
}

std::vector<Call> Posted() {
    std::lock_guard<std::mutex> hold(Lock);
    return State.posted;
}

std::int64_t Tick() {
    std::lock_guard<std::mutex> hold(Lock);
    return State.tick;
}

void SetWindowProcedure(WindowProcedure procedure) {
    std::lock_guard<std::mutex> hold(Lock);
    State.procedure = std::move(procedure);
}

// Pops one message at a time, so messages the procedure posts while handling one are delivered in
// this same call, after the earlier ones.
int DeliverPosted() {
    int delivered = 0;
    for (;;) {
        Call message;
        {
            std::lock_guard<std::mutex> hold(Lock);
            if (State.posted.empty()) break;
            message = State.posted.front();
            State.posted.erase(State.posted.begin());
        }
        WindowProcedure procedure = Procedure();
        if (procedure) procedure(message.window, message.message, message.wParam, message.lParam);
        ++delivered;
    }
    return delivered;
}

// Runs in 1 ms steps; each step advances the time, delivers posted messages, fires the window
// timer at most once, then the due multimedia timers. With a 10 ms window timer set at tick 0,
// Run(25) sends WM_TIMER at ticks 10 and 20.
void Run(std::int64_t ms) {
    for (std::int64_t step = 0; step < ms; ++step) {
        {
            std::lock_guard<std::mutex> hold(Lock);
            MoveTime(1);
        }
        DeliverPosted();
        FireWindowTimerIfDue();
        // Multimedia timers in id order; a procedure may kill or start timers.
        std::vector<UINT> ids = ActiveMultimediaTimers();
        // The ids are a snapshot: each is looked up again so a timer killed by an earlier callback
        // is skipped, and a timer started during this step first fires in a later one.
        for (UINT id : ids) {
            MultimediaTimer due;
            {
                std::lock_guard<std::mutex> hold(Lock);
                auto found = State.mmTimers.find(id);
                if (found == State.mmTimers.end() || State.tick < found->second.next) continue;
                due = found->second;
                // A one-shot timer is erased before its callback, so timeKillEvent on it from
                // inside the callback fails with TIMERR_NOCANDO.
                if (due.event == TIME_ONESHOT) {
                    State.mmTimers.erase(found);
                } else {
                    found->second.next += due.delay;
                    if (found->second.next <= State.tick)
                        found->second.next = State.tick + due.delay;
                }
            }
            // Called on a copy, outside Lock, so the callback may start or kill timers.
            due.procedure(id, 0, due.user, 0, 0);
        }
    }
}

} // namespace FakeWindow

// ---- the platform calls ----------------------------------------------------------------------
using FakeWindow::Call;
using FakeWindow::CallKind;

BOOL PostWindowTask(HWND, std::function<void()> task) {
    // An empty task is refused with 0 and not queued; the window handle is ignored and tasks are
    // not added to calls.
    if (!task) return 0;
    std::lock_guard<std::mutex> hold(Lock);
    State.tasks.push_back(std::move(task));
    return 1;
}

BOOL PostMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    std::lock_guard<std::mutex> hold(Lock);
    Call call = Stamped(CallKind::PostMessage);
    call.window = window;
    call.message = message;
    call.wParam = wParam;
    call.lParam = lParam;
    call.result = 1;
    Record(call);
    // Stays queued until DeliverPosted or Run hands it to the window procedure.
    State.posted.push_back(call);
    return 1;
}

UINT SetTimer(HWND window, UINT id, UINT periodMs) {
    std::lock_guard<std::mutex> hold(Lock);
    Call call = Stamped(CallKind::SetTimer);
    call.window = window;
    call.id = id;
    call.period = periodMs;
    // A scripted failure, a null window or id 0 leaves the result 0; the call is recorded either
    // way.
    if (!State.failSetTimer && window != nullptr && id != 0) {
        State.windowTimer.running = true;
        State.windowTimer.window = window;
        // A period of 0 is stored as 1, so such a timer fires on every step of Run.
        State.windowTimer.period = periodMs == 0 ? 1 : periodMs;
        State.windowTimer.next = State.tick + State.windowTimer.period;
        call.result = id;
    }
    Record(call);
    return static_cast<UINT>(call.result);
}

BOOL KillTimer(HWND window, UINT id) {
    std::lock_guard<std::mutex> hold(Lock);
    Call call = Stamped(CallKind::KillTimer);
    call.window = window;
    call.id = id;
    // Only id kTimerId on the timer's own window can be killed; any other id returns 0 and leaves
    // the timer running.
    if (State.windowTimer.running && window == State.windowTimer.window && id == kTimerId) {
        State.windowTimer.running = false;
        call.result = 1;
    }
    Record(call);
    return static_cast<BOOL>(call.result);
}

BOOL InvalidateRect(HWND window, const Rect* rect, BOOL erase) {
    std::lock_guard<std::mutex> hold(Lock);
    Call call = Stamped(CallKind::InvalidateRect);
    call.window = window;
    // A null rect is recorded as an invalidation of the whole window.
    call.wholeWindow = rect == nullptr;
    if (rect != nullptr) call.rect = *rect;
    call.erase = erase;
    call.result = 1;
    Record(call);
    return 1;
}

BOOL SetWindowText(HWND window, const char* text) {
    std::lock_guard<std::mutex> hold(Lock);
    Call call = Stamped(CallKind::SetWindowText);
    call.window = window;
    call.text = text != nullptr ? text : "";
    call.result = 1;
    State.caption = call.text;
    Record(call);
    return 1;
}

BOOL IsIconic(HWND window) {
    std::lock_guard<std::mutex> hold(Lock);
    Call call = Stamped(CallKind::IsIconic);
    call.window = window;
    call.result = State.iconic ? 1 : 0;
    Record(call);
    return static_cast<BOOL>(call.result);
}

int EnableMenuItem(HWND window, UINT item, UINT flags) {
    std::lock_guard<std::mutex> hold(Lock);
    Call call = Stamped(CallKind::EnableMenuItem);
    call.window = window;
    call.item = item;
    call.flags = flags;
    auto found = State.menuState.find(item);
    // Returns the item's previous state and keeps only the MF_GRAYED and MF_DISABLED bits of
    // flags, so MF_ENABLED stores 0.
    call.result = found == State.menuState.end() ? MF_ENABLED : found->second;
    State.menuState[item] = static_cast<int>(flags & (MF_GRAYED | MF_DISABLED));
    Record(call);
    return static_cast<int>(call.result);
}

int CheckMenuItem(HWND window, UINT item, UINT flags) {
    std::lock_guard<std::mutex> hold(Lock);
    Call call = Stamped(CallKind::CheckMenuItem);
    call.window = window;
    call.item = item;
    call.flags = flags;
    auto found = State.menuCheck.find(item);
    call.result = found == State.menuCheck.end() ? MF_UNCHECKED : found->second;
    // Returns the previous check state and keeps only the MF_CHECKED bit.
    State.menuCheck[item] = static_cast<int>(flags & MF_CHECKED);
    Record(call);
    return static_cast<int>(call.result);
}

MMRESULT timeGetDevCaps(TIMECAPS* caps, UINT size) {
    std::lock_guard<std::mutex> hold(Lock);
    Call call = Stamped(CallKind::TimeGetDevCaps);
    call.result = TIMERR_NOCANDO;
    // Succeeds only when not scripted to fail and the caller's buffer holds a whole TIMECAPS; the
    // default caps are 1 to 1000000 ms.
    if (!State.capsFail && caps != nullptr && size >= sizeof(TIMECAPS)) {
        *caps = State.caps;
        call.result = TIMERR_NOERROR;
    }
    Record(call);
    return static_cast<MMRESULT>(call.result);
}

MMRESULT timeBeginPeriod(UINT periodMs) {
    std::lock_guard<std::mutex> hold(Lock);
    Call call = Stamped(CallKind::TimeBeginPeriod);
    call.period = periodMs;
    // Only a period of 0 is refused; nothing is tracked, so begin and end calls need not pair.
    call.result = periodMs >= 1 ? TIMERR_NOERROR : TIMERR_NOCANDO;
    Record(call);
    return static_cast<MMRESULT>(call.result);
}

MMRESULT timeEndPeriod(UINT periodMs) {
    std::lock_guard<std::mutex> hold(Lock);
    Call call = Stamped(CallKind::TimeEndPeriod);
    call.period = periodMs;
    call.result = periodMs >= 1 ? TIMERR_NOERROR : TIMERR_NOCANDO;
    Record(call);
    return static_cast<MMRESULT>(call.result);
}

MMRESULT timeSetEvent(UINT delayMs, UINT resolutionMs, LPTIMECALLBACK procedure, DWORD_PTR user,
                      UINT event) {
    std::lock_guard<std::mutex> hold(Lock);
    Call call = Stamped(CallKind::TimeSetEvent);
    call.period = delayMs;
    call.resolution = resolutionMs;
    call.procedure = procedure;
    call.user = user;
    call.event = event;
    // A scripted failure, a null procedure or a 0 delay returns 0; the resolution is recorded but
    // does not change when the timer fires.
    if (!State.failTimeSetEvent && procedure != nullptr && delayMs >= 1) {
        UINT id = State.nextMMId++;
        // The first callback is due delayMs ticks from now, as seen by Run.
        State.mmTimers[id] = MultimediaTimer{delayMs, procedure, user, event, State.tick + delayMs};
        call.id = id;
        call.result = id;
    }
    Record(call);
    return static_cast<MMRESULT>(call.result);
}

MMRESULT timeKillEvent(UINT timerId) {
    std::lock_guard<std::mutex> hold(Lock);
    Call call = Stamped(CallKind::TimeKillEvent);
    call.id = timerId;
    // Fails with TIMERR_NOCANDO for an id never handed out or already killed or fired as a
    // one-shot.
    call.result = State.mmTimers.erase(timerId) != 0 ? TIMERR_NOERROR : TIMERR_NOCANDO;
    Record(call);
    return static_cast<MMRESULT>(call.result);
}

BOOL sndPlaySoundA(const char* path, UINT flags) {
    std::lock_guard<std::mutex> hold(Lock);
    Call call = Stamped(CallKind::PlaySound);
    call.text = path != nullptr ? path : "";
    call.flags = flags;
    call.result = State.soundResult;
    Record(call);
    // Plays nothing; answers the scripted result, 1 by default.
    return State.soundResult;
}

void Sleep(DWORD ms) {
    std::lock_guard<std::mutex> hold(Lock);
    Call call = Stamped(CallKind::Sleep);
    call.ms = ms;
    Record(call);
    // Sleep moves the fake time without delivering messages or firing timers, unlike Run; those
    // that came due fire on Run's next step.
    MoveTime(ms);
}

DWORD GetTickCount() {
    std::lock_guard<std::mutex> hold(Lock);
    // The tick is cut to 32 bits, as a DWORD.
    return static_cast<DWORD>(State.tick);
}
