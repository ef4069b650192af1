// The service without a display has no desktop: no tray, no notifications, no window on screen.
#include "platform/desktop_shell.h"

BOOL ShowDesktopNotice(const char*, const char*) {
    return kFalse;
}

BOOL IsWindowVisible(HWND) {
    return kFalse;
}

BOOL HideMainWindow(HWND) {
    return kFalse;
}

BOOL RestoreMainWindow(HWND) {
    return kFalse;
}

BOOL ShowTrayIcon(HWND, UINT) {
    return kFalse;
}

void RemoveTrayIcon() {}

BOOL IsTrayIconShown() {
    return kFalse;
}

void SetTrayToolTip(const char*) {}
