// The fake platform's message boxes: every box, beep, SetForegroundWindow and SetFocus is
// recorded in order; a box answers from a script (IDOK when the script is empty). A test can
// also run its own code "while the box is open" to see what the program sees then, or keep
// boxes open, as a user who is not there would, until it closes them: the thread that shows
// the box waits meanwhile, as in life, unless it showed the box with MessageBoxNoWait. Also the
// button-face colour and the window placement the settings read, as the test sets them.
// SetWindowPlacement and CloseWindow are recorded too.
// Thread-safe; Reset() between tests (a fixture's SetUp).
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/message_box.h"

namespace FakeMessageBox {

struct Box {
    HWND owner = nullptr;
    std::string text;
    std::string caption;
    UINT style = 0;
    int answer = 0;     // what MessageBoxA returned, or what the box reports as it closes
    bool waited = true; // MessageBoxA; false for MessageBoxNoWait, whose caller goes on
};

enum class CallKind {
    MessageBox,
    MessageBeep,
    SetForegroundWindow,
    SetFocus,
    GetWindowPlacement,
    SetWindowPlacement,
    CloseWindow,
};

struct Call {
    CallKind kind;
    HWND window = nullptr;       // owner, or the window brought forward / focused
    UINT type = 0;               // MessageBeep: its type; MessageBox: the style
    WINDOWPLACEMENT placement{}; // SetWindowPlacement: the placement given
};

// No boxes, no calls, empty script, no hook; button face 0x00C0C0C0; GetWindowPlacement
// succeeds with length 44, flags 0, show state 1, minimized (0, 0), normal (50, 44, 204, 196).
void Reset();

// What GetSysColor(COLOR_BTNFACE) returns (other indexes return 0).
void SetButtonFace(COLORREF color);
// What GetWindowPlacement hands back, or that it fails (returns 0, output untouched).
void SetPlacement(const WINDOWPLACEMENT& placement);
void FailPlacement(bool fail);
// SetWindowPlacement fails (returns 0) while set; it succeeds by default.
void FailSetPlacement(bool fail);

// The next boxes answer these, in order; then IDOK.
void ScriptAnswers(const std::vector<int>& answers);

// Called (outside the fake's lock) while each box is "open", before it returns.
void OnShow(std::function<void(const Box&)> hook);

// While on, every box stays open (MessageBoxA waits, on whatever thread showed it; a box
// nobody waits for stays open without holding anyone) until the test closes it. Turning it off
// closes every open box, and so does Reset().
void HoldBoxes(bool hold);
// Closes one open box (the only one, in the usual test; the oldest box nobody waits for when
// there is one): it returns or reports its answer, the report on the test's thread.
void CloseBox();
// Boxes open now (held), and those of them nobody waits for.
int OpenBoxes();
int OpenBoxesNobodyWaitsFor();
// Waits (real time, at most `timeoutMs`) until at least `count` boxes are open. True when so.
bool WaitForOpenBoxes(int count = 1, int timeoutMs = 5000);

std::vector<Box> Boxes();
std::vector<Call> Calls();
int Beeps();

} // namespace FakeMessageBox
