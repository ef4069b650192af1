// Message boxes, the beep, the foreground window and the focus of the headless window layer:
// a box answers at once, on the calling thread, with a scripted answer or its default button,
// and its text goes to stderr so that a tool's user still sees it.
#include <cstdio>
#include <deque>
#include <mutex>

#include "platform/headless/headless_window.h"
#include "platform/message_box.h"

namespace {

std::mutex Lock;
std::vector<HeadlessBox> Boxes;
std::deque<int> Script;
HWND Focus = nullptr;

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

} // namespace

std::vector<HeadlessBox> HeadlessMessageBoxes() {
    std::lock_guard<std::mutex> hold(Lock);
    return Boxes;
}

void HeadlessScriptAnswers(const std::vector<int>& answers) {
    std::lock_guard<std::mutex> hold(Lock);
    Script.assign(answers.begin(), answers.end());
}

int MessageBoxA(HWND, const char* text, const char* caption, UINT style) {
    HeadlessBox box;
    box.text = text != nullptr ? text : "";
    box.caption = caption != nullptr ? caption : "";
    box.style = style;
    {
        std::lock_guard<std::mutex> hold(Lock);
        if (!Script.empty()) {
            box.answer = Script.front();
            Script.pop_front();
        } else {
            box.answer = DefaultAnswer(style);
        }
        Boxes.push_back(box);
    }
    std::fprintf(stderr, "[%s] %s\n", box.caption.c_str(), box.text.c_str());
    return box.answer;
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
