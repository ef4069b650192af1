// A window thread without a window, for the threaded tests and the tools that run the engine
// without Qt. One event-loop thread stands in for the main window's thread: it runs the window
// timer (WM_TIMER) and the posted messages (command 267, WM_CLOSE) through a window procedure,
// and remembers what the window was told to show (repaints, caption, menu items). Message
// boxes answer at once with their default button (or a scripted answer) and are written to
// stderr; a box is kept only while it is open.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/window.h"

// What the loop hands WM_TIMER and the posted messages to, on the loop thread.
using HeadlessWindowProc = void (*)(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// The engine's own procedure: WM_TIMER runs the engine's timer dispatch, command 267 switches
// the timer mode; everything else is only counted.
void HeadlessEngineWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// Starts the loop thread and returns the window handle (also when it was already running).
// Everything the window was told before is forgotten.
HWND HeadlessWindowStart(HeadlessWindowProc procedure = HeadlessEngineWindowProc);

// Stops the window timer and the loop thread; messages not yet handled are dropped. Must not be
// called on the loop thread.
void HeadlessWindowStop();

// Runs `work` on the loop thread and waits for it (at once when called on the loop thread).
// Returns false, without running it, when the loop does not run.
bool HeadlessWindowRun(const std::function<void()>& work);

// True on the loop thread.
bool HeadlessOnWindowThread();
// True on the loop thread while it waits for another thread's work (closing the port, a helper
// thread's open) and serves the loop meanwhile: work run now runs inside that handler.
bool HeadlessInWindowThreadWait();

// ---- what the window was told ----
struct HeadlessInvalidation {
    bool wholeWindow = false; // no rectangle given
    Rect rect{};
    BOOL erase = 0;
};
// The most recent repaint requests (at most the last 1000), oldest first, and their total.
std::vector<HeadlessInvalidation> HeadlessInvalidations();
long HeadlessInvalidationCount();
std::string HeadlessCaption();        // the last SetWindowText text
int HeadlessMenuItemState(UINT item); // flags of the last EnableMenuItem (MF_ENABLED untouched)
int HeadlessMenuItemCheck(UINT item); // flags of the last CheckMenuItem
long HeadlessCloseRequests();         // WM_CLOSE messages handled by the loop
void HeadlessSetIconic(bool iconic);  // what IsIconic answers (default: not minimised)

// ---- message boxes ----
struct HeadlessBox {
    std::string text;
    std::string caption;
    UINT style = 0;
    int answer = 0;
};
// The boxes open now, oldest first (a box answered is forgotten).
std::vector<HeadlessBox> HeadlessMessageBoxes();
// The last boxes answered (at most 64), oldest first, each with its answer.
std::vector<HeadlessBox> HeadlessRecentBoxes();
// How many boxes were shown so far.
long HeadlessMessageBoxCount();
// The next boxes answer these, in order; then each box answers its default button.
void HeadlessScriptAnswers(const std::vector<int>& answers);
// While on, every box stays open (MessageBoxA waits on the thread that shows it; a box nobody
// waits for stays listed and reports its answer when closed) until HeadlessCloseBox closes one,
// those nobody waits for first. Turning it off closes every open box.
void HeadlessHoldBoxes(bool hold);
void HeadlessCloseBox();
// Waits (at most `timeoutMs`) until a box is open. True when one is.
bool HeadlessWaitForOpenBox(int timeoutMs = 5000);
