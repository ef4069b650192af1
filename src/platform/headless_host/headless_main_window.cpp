// The main window of the service without a display: the headless window thread runs the
// window procedure (its timer, posted messages and commands), the program's main thread waits
// for the end of the message loop, and SIGTERM and SIGHUP reach the window procedure as the
// session's end (WM_QUERYENDSESSION, then WM_CLOSE), through a self-pipe, as for the window
// program. Frames, menus, placement and help have nothing to show and only keep their state.
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <thread>
#include <unistd.h>

#include "platform/headless/headless_window.h"
#include "platform/main_window.h"

struct AcceleratorObject {};
struct MenuObject {};

namespace {

struct HostGlobals {
    WNDPROC Procedure = nullptr;    // the registered window procedure, set before the window
    std::atomic<bool> Alive{false}; // the window exists (between WM_CREATE and WM_DESTROY)
    std::atomic<bool> Quit{false};  // PostQuitMessage was called
    std::atomic<int> QuitCode{0};   // its exit code
    std::atomic<LONG> Style{WS_OVERLAPPEDWINDOW}; // GWL_STYLE
    std::atomic<HMENU> Bar{nullptr};              // the menu bar (a placeholder)
    int SignalPipe[2] = {-1, -1};                 // the signal handler's bytes to the loop
    int QuitPipe[2] = {-1, -1};                   // wakes the loop at PostQuitMessage
};
HostGlobals Host;

AcceleratorObject Accelerators;
MenuObject MenuBar;
MenuObject ContextMenu;
MenuObject ContextPopup;

void OnSignal(int number) {
    const int saved = errno;
    const char byte = static_cast<char>(number);
    if (Host.SignalPipe[1] >= 0) (void)!write(Host.SignalPipe[1], &byte, 1);
    errno = saved;
}

// The headless loop hands every message here; nothing reaches a window that is gone.
void Deliver(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (!Host.Alive.load() || Host.Procedure == nullptr) return;
    Host.Procedure(window, message, wParam, lParam);
}

// The session's end on the window thread, as the window program's host delivers it. Never
// inside a handler that waits for another thread (closing the port): the end would close the
// port under it. It is asked again every 20 ms until the handler has returned.
void EndSession(HWND window) {
    bool delivered = false;
    while (!delivered && !Host.Quit.load()) {
        const bool ran = HeadlessWindowRun([window, &delivered] {
            if (HeadlessInWindowThreadWait()) return;
            delivered = true;
            Deliver(window, WM_QUERYENDSESSION, 0, 0);
            Deliver(window, WM_CLOSE, 0, 0);
        });
        if (!ran) return;
        if (!delivered) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

bool MakePipe(int ends[2]) {
    return ends[0] >= 0 || pipe2(ends, O_CLOEXEC | O_NONBLOCK) == 0;
}

} // namespace

BOOL RegisterMainWindowClass(WNDPROC procedure) {
    if (procedure == nullptr) return kFalse;
    Host.Procedure = procedure;
    return kTrue;
}

HWND CreateMainWindow(const char* caption, UINT) {
    if (Host.Procedure == nullptr || !MakePipe(Host.QuitPipe)) return nullptr;
    HWND window = HeadlessWindowStart(Deliver);
    SetWindowText(window, caption);
    Host.Bar = &MenuBar;
    Host.Alive = true;
    LRESULT created = -1;
    HeadlessWindowRun([&] { created = Host.Procedure(window, WM_CREATE, 0, 0); });
    if (created == -1) {
        Host.Alive = false;
        HeadlessWindowStop();
        return nullptr;
    }
    return window;
}

HACCEL LoadAccelerators(UINT) {
    return &Accelerators;
}

int RunMessageLoop(HWND window, HACCEL) {
    pollfd watched[2] = {{Host.SignalPipe[0], POLLIN, 0}, {Host.QuitPipe[0], POLLIN, 0}};
    while (!Host.Quit.load()) {
        if (poll(watched, 2, -1) < 0 && errno != EINTR) break;
        char bytes[16];
        const ssize_t count =
            Host.SignalPipe[0] >= 0 ? read(Host.SignalPipe[0], bytes, sizeof bytes) : 0;
        for (ssize_t i = 0; i < count && !Host.Quit.load(); ++i)
            if (bytes[i] == SIGTERM || bytes[i] == SIGHUP) EndSession(window);
    }
    HeadlessWindowStop();
    return Host.QuitCode.load();
}

void PostQuitMessage(int exitCode) {
    if (Host.Quit.exchange(true)) return;
    Host.QuitCode = exitCode;
    if (Host.QuitPipe[1] >= 0) (void)!write(Host.QuitPipe[1], "q", 1);
}

LRESULT SendMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (!Host.Alive.load() || Host.Procedure == nullptr) return 0;
    return Host.Procedure(window, message, wParam, lParam);
}

// A close destroys the window (WM_DESTROY); everything else has no default here.
LRESULT DefWindowProc(HWND window, UINT message, WPARAM, LPARAM) {
    if (message == WM_CLOSE && Host.Alive.load()) {
        Host.Procedure(window, WM_DESTROY, 0, 0);
        Host.Alive = false;
    }
    if (message == WM_NCHITTEST) return HTCLIENT;
    return 0;
}

LONG GetWindowLong(HWND, int index) {
    return index == GWL_STYLE ? Host.Style.load() : 0;
}
LONG SetWindowLong(HWND, int index, LONG value) {
    return index == GWL_STYLE ? Host.Style.exchange(value) : 0;
}
HMENU GetMenu(HWND) {
    return Host.Bar.load();
}
HMENU SetMenu(HWND, HMENU menu) {
    return Host.Bar.exchange(menu);
}
BOOL ShowWindow(HWND, int) {
    return kFalse; // it was not visible before, and is not now
}
BOOL IsZoomed(HWND) {
    return kFalse;
}
BOOL SetWindowPos(HWND window, HWND, int, int, int, int, UINT) {
    return window != nullptr ? kTrue : kFalse;
}
BOOL GetClientRect(HWND, Rect* rect) {
    if (rect == nullptr) return kFalse;
    *rect = Rect{0, 0, 0, 0};
    return kTrue;
}
HMENU LoadMenu(UINT) {
    return &ContextMenu;
}
HMENU GetSubMenu(HMENU menu, int position) {
    return menu == &ContextMenu && position == 0 ? &ContextPopup : nullptr;
}
BOOL DestroyMenu(HMENU menu) {
    return menu != nullptr ? kTrue : kFalse;
}
int CheckMenuItem(HMENU, UINT, UINT) {
    return -1;
}
int EnableMenuItem(HMENU, UINT, UINT) {
    return -1;
}
BOOL GetCursorPos(POINT* point) {
    if (point == nullptr) return kFalse;
    *point = POINT{0, 0};
    return kTrue;
}
BOOL TrackPopupMenu(HMENU, UINT, int, int, HWND) {
    return kFalse;
}
BOOL WinHelp(HWND, const char*, UINT command, DWORD) {
    return command == HELP_QUIT ? kTrue : kFalse;
}

BOOL WatchSessionEnd() {
    if (!MakePipe(Host.SignalPipe)) return kFalse;
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGHUP, &action, nullptr);
    return kTrue;
}
