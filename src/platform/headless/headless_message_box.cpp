// Message boxes, the beep, the foreground window and the focus of the headless window layer:
// a box answers at once, on the calling thread, with a scripted answer or its default button,
// and its text goes to stderr so that a tool's user still sees it. A box nobody waits for
// reports that answer to its caller's function, at once or when a held box is closed. A box is
// kept only while it is open, and the record of the last 64 answered (a tool that runs for
// months shows boxes without end); a test may hold boxes open.
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <list>
#include <mutex>
#include <string>
#include <vector>

#include "platform/headless/headless_window.h"
#include "platform/message_box.h"

namespace {

std::mutex Lock;
std::condition_variable BoxesChanged; // a box opened or closed, or a close was asked for
std::list<HeadlessBox> Boxes;         // the boxes open now, oldest first
long Shown = 0;                       // boxes shown so far
bool Holding = false;                 // boxes stay open until closed
unsigned Closings = 0;                // closes asked for and not yet taken by an open box
unsigned Generation = 0;              // counts HeadlessHoldBoxes(false): every open box returns
std::deque<int> Script;
// The last boxes answered, newest last: what a tool's user or a test may look back at, never
// more than kRecentBoxes of them.
constexpr std::size_t kRecentBoxes = 64;
std::deque<HeadlessBox> Recent;
HWND Focus = nullptr;

// A box nobody waits for, while it is held open: where it is in Boxes and whom to tell.
struct WaitlessBox {
    std::list<HeadlessBox>::iterator open;
    MessageBoxClosed closed = nullptr;
    std::uintptr_t tag = 0;
};
std::deque<WaitlessBox> Waitless; // held open, oldest first

// Forgets an open box (under Lock): only its record among the last few is kept.
void Answered(std::list<HeadlessBox>::iterator open) {
    Recent.push_back(*open);
    if (Recent.size() > kRecentBoxes) Recent.pop_front();
    Boxes.erase(open);
    BoxesChanged.notify_all();
}

// Closes the held boxes nobody waits for (all, or the oldest only) and tells their callers,
// outside the lock.
void CloseWaitless(std::unique_lock<std::mutex>& hold, bool all) {
    std::vector<WaitlessBox> closing;
    while (!Waitless.empty() && (all || closing.empty())) {
        closing.push_back(Waitless.front());
        Waitless.pop_front();
    }
    std::vector<int> answers;
    for (const WaitlessBox& box : closing) {
        answers.push_back(box.open->answer);
        Answered(box.open);
    }
    hold.unlock();
    for (std::size_t i = 0; i < closing.size(); ++i)
        if (closing[i].closed != nullptr) closing[i].closed(closing[i].tag, answers[i]);
}

// The button a box with `style` answers when nobody presses anything else: its first one.
int DefaultAnswer(UINT style) {
    switch (style & MB_TYPEMASK) {
    case MB_ABORTRETRYIGNORE:
        return IDABORT;
    case MB_YESNOCANCEL:
    case MB_YESNO:
        return IDYES;
    case MB_RETRYCANCEL:
        return IDRETRY;
    default: // MB_OK, MB_OKCANCEL
        return IDOK;
    }
}

// Opens a box (under Lock) with the next scripted answer, or its default button when the
// script is out; where it stands among the open boxes.
std::list<HeadlessBox>::iterator OpenBox(const char* text, const char* caption, UINT style) {
    HeadlessBox box;
    box.text = text != nullptr ? text : "";
    box.caption = caption != nullptr ? caption : "";
    box.style = style;
    if (!Script.empty()) {
        box.answer = Script.front();
        Script.pop_front();
    } else {
        box.answer = DefaultAnswer(style);
    }
    const std::list<HeadlessBox>::iterator open = Boxes.insert(Boxes.end(), box);
    ++Shown;
    BoxesChanged.notify_all();
    return open;
}

// A box as one line on stderr, "<caption>: <text>", its line breaks made spaces, so that a
// service's journal keeps one box per line.
void PrintBox(const HeadlessBox& box) {
    std::string text = box.text;
    for (char& c : text)
        if (c == '\n' || c == '\r') c = ' ';
    std::fprintf(stderr, "%s: %s\n", box.caption.empty() ? "(no caption)" : box.caption.c_str(),
                 text.c_str());
}

} // namespace

std::vector<HeadlessBox> HeadlessMessageBoxes() {
    std::lock_guard<std::mutex> hold(Lock);
    return {Boxes.begin(), Boxes.end()};
}

std::vector<HeadlessBox> HeadlessRecentBoxes() {
    std::lock_guard<std::mutex> hold(Lock);
    return {Recent.begin(), Recent.end()};
}

long HeadlessMessageBoxCount() {
    std::lock_guard<std::mutex> hold(Lock);
    return Shown;
}

void HeadlessHoldBoxes(bool hold) {
    std::unique_lock<std::mutex> guard(Lock);
    Holding = hold;
    BoxesChanged.notify_all();
    if (hold) return;
    Closings = 0;
    ++Generation;
    CloseWaitless(guard, true);
}

void HeadlessCloseBox() {
    std::unique_lock<std::mutex> guard(Lock);
    if (!Waitless.empty()) {
        CloseWaitless(guard, false);
        return;
    }
    if (Closings < Boxes.size()) ++Closings;
    BoxesChanged.notify_all();
}

bool HeadlessWaitForOpenBox(int timeoutMs) {
    std::unique_lock<std::mutex> guard(Lock);
    return BoxesChanged.wait_for(guard, std::chrono::milliseconds(timeoutMs),
                                 [] { return !Boxes.empty(); });
}

void HeadlessScriptAnswers(const std::vector<int>& answers) {
    std::lock_guard<std::mutex> hold(Lock);
    Script.assign(answers.begin(), answers.end());
}

int MessageBoxA(HWND, const char* text, const char* caption, UINT style) {
    HeadlessBox box;
    std::list<HeadlessBox>::iterator open;
    {
        std::lock_guard<std::mutex> hold(Lock);
        open = OpenBox(text, caption, style);
        box = *open;
    }
    PrintBox(box);
    std::unique_lock<std::mutex> hold(Lock);
    if (Holding) {
        unsigned generation = Generation;
        BoxesChanged.wait(hold, [generation] { return Closings > 0 || Generation != generation; });
        if (Generation == generation) --Closings;
    }
    Answered(open);
    return box.answer;
}

BOOL MessageBoxNoWait(HWND, const char* text, const char* caption, UINT style,
                      MessageBoxClosed closed, std::uintptr_t tag) {
    std::unique_lock<std::mutex> hold(Lock);
    const std::list<HeadlessBox>::iterator open = OpenBox(text, caption, style);
    const HeadlessBox box = *open;
    PrintBox(box);
    if (Holding) {
        Waitless.push_back({open, closed, tag}); // open until HeadlessCloseBox
        return 1;
    }
    Answered(open);
    hold.unlock();
    if (closed != nullptr) closed(tag, box.answer);
    return 1;
}

BOOL MessageBeep(UINT) {
    return 1;
} // no speaker: silently nothing

BOOL SetForegroundWindow(HWND window) {
    return window != nullptr ? 1 : 0;
}

HWND SetFocus(HWND window) {
    std::lock_guard<std::mutex> hold(Lock);
    HWND previous = Focus;
    Focus = window;
    return previous;
}
