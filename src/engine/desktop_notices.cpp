// When and what the desktop's notification server is told, and the tray's tooltip text.
#include "engine/desktop_notices.h"

#include <cstdio>

#include "clock/calendar.h"
#include "clock/history.h"
#include "clock/settings.h"
#include "engine/engine_state.h"
#include "engine/errors.h"
#include "platform/desktop_shell.h"
#include "platform/window.h"

DesktopNoticeStates DesktopNotices;

namespace {

// Sends unless the same body went out within kNoticeRepeatMs (a failure and its box say the
// same thing under different summaries).
void Send(const std::string& summary, const std::string& body) {
    // GetTickCount wraps around; the unsigned subtraction now - LastSentAt still gives the right
    // gap across the wrap, since both are 32-bit unsigned.
    const std::uint32_t now = GetTickCount();
    {
        std::lock_guard<std::mutex> hold(DesktopNotices.Lock);
        // AnySent lets the first notice through even when the tick count is still under
        // kNoticeRepeatMs at start. Only a repeat of the same body within the window is dropped; a
        // new body always goes out and becomes the one compared.
        if (DesktopNotices.AnySent && DesktopNotices.LastSent == body &&
            now - DesktopNotices.LastSentAt < kNoticeRepeatMs)
            return;
        DesktopNotices.AnySent = true;
        DesktopNotices.LastSent = body;
        DesktopNotices.LastSentAt = now;
    }
    // The shell is called after the lock is released, so the lock is not held while the desktop is
    // told.
    ShowDesktopNotice(summary.c_str(), body.c_str());
}

void RememberResult(const std::string& text) {
    std::lock_guard<std::mutex> hold(DesktopNotices.Lock);
    DesktopNotices.LastResult = text;
}

std::string RunKind() {
    std::lock_guard<std::mutex> hold(DesktopNotices.Lock);
    return DesktopNotices.RunSynchronizes ? "Synchronization" : "Correction";
}

// Without an owner window no box counts as unseen, so NoticeUnseenBox tells nothing.
bool WindowUnseen() {
    HWND window = Errors.OwnerWindow.load(std::memory_order_relaxed);
    if (window == nullptr) return false;
    return !IsWindowVisible(window) || IsIconic(window);
}

} // namespace

void ResetDesktopNotices() {
    std::lock_guard<std::mutex> hold(DesktopNotices.Lock);
    DesktopNotices.LastResult.clear();
    DesktopNotices.LastSent.clear();
    DesktopNotices.LastSentAt = 0;
    DesktopNotices.AnySent = false;
    DesktopNotices.ToolTip.clear();
    DesktopNotices.RunSynchronizes = true;
}

void NoticeRunKind(bool synchronizes) {
    std::lock_guard<std::mutex> hold(DesktopNotices.Lock);
    DesktopNotices.RunSynchronizes = synchronizes;
}

void NoticeRunResult() {
    if (Engine.Ending != 0) return;
    char line[kLogLineSize];
    CopyLogLine(line, sizeof line);
    std::string body = line;
    // Trailing newlines, carriage returns and spaces of the log line are cut; a line that is empty
    // after that is told as "Done.".
    while (!body.empty() && (body.back() == '\n' || body.back() == '\r' || body.back() == ' '))
        body.pop_back();
    if (body.empty()) body = "Done.";
    const std::string summary = RunKind();
    // The tooltip's second line keeps the summary and body joined, for example "Correction:
    // Done.".
    RememberResult(summary + ": " + body);
    Send(summary, body);
}

void NoticeRunFailure(int code) {
    if (code == 0 || Engine.Ending != 0) return;
    char message[kErrorMessageSize];
    CopyErrorMessage(code, message, sizeof message);
    // A code whose message comes back empty tells nothing and leaves the last result as it was.
    if (message[0] == '\0') return;
    const std::string summary = RunKind() + " failed";
    RememberResult(summary + ": " + message);
    Send(summary, message);
}

void NoticeUnseenBox(const char* caption, const char* text) {
    if (text == nullptr || text[0] == '\0' || !WindowUnseen()) return;
    // A missing or empty caption falls back to the program's name as the summary.
    Send(caption != nullptr && caption[0] != '\0' ? caption : "Quorvane", text);
}

void UpdateTrayToolTip(const TimeRecord& now) {
    unsigned first = now.wMonth;
    unsigned second = now.wDay;
    // The country's date order swaps day and month; the year is shown as its last two digits.
    if (DayFirstDateOrder(settings.country)) {
        first = now.wDay;
        second = now.wMonth;
    }
    char clock[48];
    std::snprintf(clock, sizeof clock, "Quorvane %u:%02u  %02u/%02u/%02u", now.wHour, now.wMinute,
                  first, second, now.wYear % 100u);
    std::string text;
    {
        std::lock_guard<std::mutex> hold(DesktopNotices.Lock);
        text = std::string(clock) + '\n' +
               (DesktopNotices.LastResult.empty() ? std::string("No run yet")
                                                  : DesktopNotices.LastResult);
        // An unchanged text returns before the tray is touched, so SetTrayToolTip runs only when
        // the minute or the result changes.
        if (text == DesktopNotices.ToolTip) return;
        DesktopNotices.ToolTip = text;
    }
    SetTrayToolTip(text.c_str());
}
