// The fake desktop: recorded notifications, a window shown or hidden as the test says, and a
// tray icon that is there when the test gives the desktop a tray.
#include "fake_desktop.h"

#include <mutex>

#include "fake_window.h"
#include "platform/desktop_shell.h"

namespace {

// Holds every field the desktop fake keeps; the mutex guards all of them. The initial values match
// what Reset() restores: window on screen, tray present, no icon.
struct DesktopFake {
    std::mutex lock;
    std::vector<FakeDesktop::Notice> notices;
    bool visible = true;
    bool trayAvailable = true;
    bool iconShown = false;
    unsigned menuId = 0;
    std::string toolTip;
    // Counts SetTrayToolTip calls, not distinct texts, so setting the same text twice counts 2.
    int toolTipChanges = 0;
};

// One instance for the whole test binary, shared by the FakeDesktop accessors below and the
// platform calls after them.
DesktopFake Fake;

} // namespace

namespace FakeDesktop {

void Reset() {
    std::lock_guard<std::mutex> hold(Fake.lock);
    Fake.notices.clear();
    Fake.visible = true;
    Fake.trayAvailable = true;
    Fake.iconShown = false;
    Fake.menuId = 0;
    Fake.toolTip.clear();
    Fake.toolTipChanges = 0;
}

void SetWindowVisible(bool visible) {
    std::lock_guard<std::mutex> hold(Fake.lock);
    Fake.visible = visible;
}

bool WindowVisible() {
    std::lock_guard<std::mutex> hold(Fake.lock);
    return Fake.visible;
}

void SetTrayAvailable(bool available) {
    std::lock_guard<std::mutex> hold(Fake.lock);
    Fake.trayAvailable = available;
}

bool TrayIconShown() {
    std::lock_guard<std::mutex> hold(Fake.lock);
    return Fake.iconShown;
}

unsigned TrayMenuId() {
    std::lock_guard<std::mutex> hold(Fake.lock);
    return Fake.menuId;
}

std::vector<Notice> Notices() {
    std::lock_guard<std::mutex> hold(Fake.lock);
    return Fake.notices;
}

std::string ToolTip() {
    std::lock_guard<std::mutex> hold(Fake.lock);
    return Fake.toolTip;
}

int ToolTipChanges() {
    std::lock_guard<std::mutex> hold(Fake.lock);
    return Fake.toolTipChanges;
}

} // namespace FakeDesktop

// A null summary or body is recorded as an empty string, so Notices() never holds a null. The call
// always reports success.
BOOL ShowDesktopNotice(const char* summary, const char* body) {
    std::lock_guard<std::mutex> hold(Fake.lock);
    Fake.notices.push_back({summary != nullptr ? summary : "", body != nullptr ? body : ""});
    return kTrue;
}

BOOL IsWindowVisible(HWND) {
    std::lock_guard<std::mutex> hold(Fake.lock);
    return Fake.visible ? kTrue : kFalse;
}

// Only the flag changes; FakeWindow's iconic state is left alone, unlike RestoreMainWindow.
BOOL HideMainWindow(HWND) {
    std::lock_guard<std::mutex> hold(Fake.lock);
    Fake.visible = false;
    return kTrue;
}

BOOL RestoreMainWindow(HWND) {
    {
        // The desktop lock is released before FakeWindow is called, so this fake's mutex is never
        // held while the window fake runs.
        std::lock_guard<std::mutex> hold(Fake.lock);
        Fake.visible = true;
    }
    FakeWindow::SetIconic(false);
    return kTrue;
}

BOOL ShowTrayIcon(HWND, UINT menuId) {
    std::lock_guard<std::mutex> hold(Fake.lock);
    // Without a tray the call fails and leaves iconShown and menuId as they were, so an earlier
    // menu id stays visible to the test.
    if (!Fake.trayAvailable) return kFalse;
    Fake.iconShown = true;
    Fake.menuId = menuId;
    return kTrue;
}

// menuId is kept, so TrayMenuId() still reports the last shown icon's menu after removal.
void RemoveTrayIcon() {
    std::lock_guard<std::mutex> hold(Fake.lock);
    Fake.iconShown = false;
}

BOOL IsTrayIconShown() {
    std::lock_guard<std::mutex> hold(Fake.lock);
    return Fake.iconShown ? kTrue : kFalse;
}

void SetTrayToolTip(const char* text) {
    std::lock_guard<std::mutex> hold(Fake.lock);
    Fake.toolTip = text != nullptr ? text : "";
    ++Fake.toolTipChanges;
}
