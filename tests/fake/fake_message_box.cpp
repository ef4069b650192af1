// The fake message boxes, beep and window-front calls: recorded, answered from a script.
#include "fake_message_box.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>

namespace {

// One lock guards all the state below; every public call takes it, and hooks and close reports run
// only after it is released, so they may call back into the fake.
std::mutex Lock;
std::vector<FakeMessageBox::Box> BoxLog;
std::vector<FakeMessageBox::Call> CallLog;
// Taken front first by ShowBox, one per box; once it is empty every box answers IDOK.
std::deque<int> Answers;
std::function<void(const FakeMessageBox::Box&)> ShowHook;
HWND Focused = nullptr;
COLORREF ButtonFace = 0x00C0C0C0;
// Reset copies this back into Placement, so a SetPlacement made in one test does not carry into
// the next.
const WINDOWPLACEMENT kDefaultPlacement = {44, 0, 1, {0, 0}, {0, 0}, {50, 44, 204, 196}};
WINDOWPLACEMENT Placement = kDefaultPlacement;
bool PlacementFails = false;
bool SetPlacementFails = false;
// Held boxes: never destroyed, a box still open on a detached thread may wait on it at exit.
std::condition_variable& BoxesChanged = *new std::condition_variable;
bool Holding = false;    // boxes stay open until closed
int Open = 0;            // boxes open now
// Only a MessageBoxA waiting in a held box takes a close. CloseBox never lets this exceed the
// number of such boxes, so a close asked for when no box waits is dropped and not kept for a later
// box.
unsigned Closings = 0;   // closes asked for and not yet taken by an open box
// A waiting box remembers this value when it opens. A change releases it without taking a close,
// because Reset and HoldBoxes(false) also set Closings to 0.
unsigned Generation = 0; // counts Reset and HoldBoxes(false): every open box returns

// A box nobody waits for, held open: its answer and whom to tell when it closes.
struct WaitlessBox {
    int answer = 0;
    // Called with the tag and the answer, on the thread that closes the box.
    MessageBoxClosed closed = nullptr;
    std::uintptr_t tag = 0;
};
// Each entry also counts in Open, so OpenBoxes includes these boxes.
std::deque<WaitlessBox> Waitless; // oldest first

// Closes the held boxes nobody waits for (all, or the oldest only) and tells their callers,
// outside the lock.
void CloseWaitless(std::unique_lock<std::mutex>& hold, bool all) {
    // Expects `hold` locked and returns with it unlocked; a caller that goes on must lock again.
    // With all false only the oldest box closes.
    std::vector<WaitlessBox> closing;
    while (!Waitless.empty() && (all || closing.empty())) {
        closing.push_back(Waitless.front());
        Waitless.pop_front();
        --Open;
    }
    BoxesChanged.notify_all();
    // Unlocked before the reports, so a report may show another box or call any function of the
    // fake.
    hold.unlock();
    for (const WaitlessBox& box : closing)
        if (box.closed != nullptr) box.closed(box.tag, box.answer);
}

} // namespace

namespace FakeMessageBox {

void Reset() {
    std::unique_lock<std::mutex> hold(Lock);
    // The program hears its boxes close before the logs and the script are cleared; the lock is
    // then taken again.
    CloseWaitless(hold, true); // the program hears that its open boxes went
    hold.lock();
    BoxLog.clear();
    CallLog.clear();
    Answers.clear();
    ShowHook = nullptr;
    Focused = nullptr;
    ButtonFace = 0x00C0C0C0;
    Placement = kDefaultPlacement;
    PlacementFails = false;
    SetPlacementFails = false;
    Holding = false;
    Closings = 0;
    // Every MessageBoxA still waiting on any thread returns. Open is not zeroed here, because each
    // of those boxes lowers it as it returns.
    ++Generation;
    BoxesChanged.notify_all();
}

void HoldBoxes(bool hold) {
    std::unique_lock<std::mutex> guard(Lock);
    Holding = hold;
    BoxesChanged.notify_all();
    // Turning holding on affects only boxes shown from now on.
    if (hold) return;
    // Turning it off drops pending closes, releases every waiting MessageBoxA through the
    // generation change, and closes and reports every box nobody waits for.
    Closings = 0;
    ++Generation;
    CloseWaitless(guard, true);
}

void CloseBox() {
    std::unique_lock<std::mutex> guard(Lock);
    // The oldest box nobody waits for is closed first; only when there is none does the close go
    // to a waiting MessageBoxA.
    if (!Waitless.empty()) {
        CloseWaitless(guard, false);
        return;
    }
    // No box nobody waits for is queued at this point, so Open counts only boxes whose threads
    // wait.
    if (static_cast<int>(Closings) < Open) ++Closings;
    BoxesChanged.notify_all();
}

int OpenBoxes() {
    std::lock_guard<std::mutex> guard(Lock);
    return Open;
}

int OpenBoxesNobodyWaitsFor() {
    std::lock_guard<std::mutex> guard(Lock);
    return static_cast<int>(Waitless.size());
}

bool WaitForOpenBoxes(int count, int timeoutMs) {
    std::unique_lock<std::mutex> guard(Lock);
    // Returns true at once when `count` boxes are already open, and false if the timeout passes
    // first.
    return BoxesChanged.wait_for(guard, std::chrono::milliseconds(timeoutMs),
                                 [count] { return Open >= count; });
}

void SetButtonFace(COLORREF color) {
    std::lock_guard<std::mutex> hold(Lock);
    ButtonFace = color;
}

void SetPlacement(const WINDOWPLACEMENT& placement) {
    std::lock_guard<std::mutex> hold(Lock);
    Placement = placement;
}

void FailPlacement(bool fail) {
    std::lock_guard<std::mutex> hold(Lock);
    PlacementFails = fail;
}

void FailSetPlacement(bool fail) {
    std::lock_guard<std::mutex> hold(Lock);
    SetPlacementFails = fail;
}

void ScriptAnswers(const std::vector<int>& answers) {
    std::lock_guard<std::mutex> hold(Lock);
    Answers.assign(answers.begin(), answers.end());
}

void OnShow(std::function<void(const Box&)> hook) {
    std::lock_guard<std::mutex> hold(Lock);
    ShowHook = std::move(hook);
}

std::vector<Box> Boxes() {
    std::lock_guard<std::mutex> hold(Lock);
    return BoxLog;
}

std::vector<Call> Calls() {
    std::lock_guard<std::mutex> hold(Lock);
    return CallLog;
}

int Beeps() {
    std::lock_guard<std::mutex> hold(Lock);
    int count = 0;
    // Beeps are counted from the call log, so Calls() still shows their order among the other
    // calls.
    for (const Call& call : CallLog)
        if (call.kind == CallKind::MessageBeep) ++count;
    return count;
}

} // namespace FakeMessageBox

namespace {

// A box shown: recorded with the next scripted answer (IDOK when the script is out), then
// handed to the show hook outside the lock.
FakeMessageBox::Box ShowBox(HWND owner, const char* text, const char* caption, UINT style,
                            bool waited) {
    FakeMessageBox::Box box;
    box.owner = owner;
    // A null text or caption is recorded as an empty string.
    box.text = text != nullptr ? text : "";
    box.caption = caption != nullptr ? caption : "";
    box.style = style;
    box.waited = waited;
    std::function<void(const FakeMessageBox::Box&)> hook;
    {
        std::lock_guard<std::mutex> hold(Lock);
        // The answer is taken under the lock, so boxes on two threads never get the same scripted
        // answer.
        box.answer = IDOK;
        if (!Answers.empty()) {
            box.answer = Answers.front();
            Answers.pop_front();
        }
        BoxLog.push_back(box);
        CallLog.push_back({FakeMessageBox::CallKind::MessageBox, owner, style});
        // The hook is copied under the lock and called after it is released. The box is logged
        // first, so Boxes() called inside the hook already lists it.
        hook = ShowHook;
    }
    if (hook) hook(box);
    return box;
}

} // namespace

int MessageBoxA(HWND owner, const char* text, const char* caption, UINT style) {
    // The answer is fixed when the box is shown; holding only delays the return.
    const FakeMessageBox::Box box = ShowBox(owner, text, caption, style, true);
    std::unique_lock<std::mutex> guard(Lock);
    if (Holding) {
        unsigned generation = Generation;
        ++Open;
        BoxesChanged.notify_all();
        BoxesChanged.wait(guard, [generation] { return Closings > 0 || Generation != generation; });
        // Only a box released by CloseBox takes a close. One released by a generation change takes
        // none, because Closings was already zeroed.
        if (Generation == generation) --Closings;
        --Open;
        BoxesChanged.notify_all();
    }
    return box.answer;
}

BOOL MessageBoxNoWait(HWND owner, const char* text, const char* caption, UINT style,
                      MessageBoxClosed closed, std::uintptr_t tag) {
    const FakeMessageBox::Box box = ShowBox(owner, text, caption, style, false);
    std::unique_lock<std::mutex> guard(Lock);
    // While holding, the box is queued and the caller returns at once. Its report comes later,
    // from CloseBox, HoldBoxes(false) or Reset.
    if (Holding) {
        Waitless.push_back({box.answer, closed, tag});
        ++Open;
        BoxesChanged.notify_all();
        return kTrue;
    }
    guard.unlock();
    // Not holding: the report runs on the caller's thread, after the lock is released and before
    // the call returns.
    if (closed != nullptr) closed(tag, box.answer);
    return kTrue;
}

BOOL MessageBeep(UINT type) {
    std::lock_guard<std::mutex> hold(Lock);
    CallLog.push_back({FakeMessageBox::CallKind::MessageBeep, nullptr, type});
    return kTrue;
}

BOOL SetForegroundWindow(HWND window) {
    std::lock_guard<std::mutex> hold(Lock);
    CallLog.push_back({FakeMessageBox::CallKind::SetForegroundWindow, window, 0});
    // Recorded even for a null window, which returns false.
    return window != nullptr ? kTrue : kFalse;
}

HWND SetFocus(HWND window) {
    std::lock_guard<std::mutex> hold(Lock);
    CallLog.push_back({FakeMessageBox::CallKind::SetFocus, window, 0});
    // Returns the window focused before this call; the first call after Reset returns nullptr.
    HWND previous = Focused;
    Focused = window;
    return previous;
}

COLORREF GetSysColor(int index) {
    std::lock_guard<std::mutex> hold(Lock);
    return index == COLOR_BTNFACE ? ButtonFace : 0;
}

BOOL GetWindowPlacement(HWND window, WINDOWPLACEMENT* placement) {
    std::lock_guard<std::mutex> hold(Lock);
    CallLog.push_back({FakeMessageBox::CallKind::GetWindowPlacement, window, 0});
    // Logged before the checks, so a failing call still shows in Calls(). The call fails unless
    // the caller set the length to 44, and on failure the output is left as it was.
    if (PlacementFails || placement == nullptr || placement->length != 44) return kFalse;
    *placement = Placement;
    return kTrue;
}

BOOL SetWindowPlacement(HWND window, const WINDOWPLACEMENT* placement) {
    std::lock_guard<std::mutex> hold(Lock);
    FakeMessageBox::Call call{FakeMessageBox::CallKind::SetWindowPlacement, window, 0};
    // The given placement is logged even when the call then fails; a null pointer leaves the
    // logged placement zeroed.
    if (placement != nullptr) call.placement = *placement;
    CallLog.push_back(call);
    if (SetPlacementFails || placement == nullptr || placement->length != 44) return kFalse;
    return kTrue;
}

BOOL CloseWindow(HWND window) {
    std::lock_guard<std::mutex> hold(Lock);
    CallLog.push_back({FakeMessageBox::CallKind::CloseWindow, window, 0});
    return window != nullptr ? kTrue : kFalse;
}
