// The close box, Show/Hide window and Close to tray.
#include "engine/tray_commands.h"

#include "clock/settings.h"
#include "engine/main_window.h"
#include "platform/desktop_shell.h"
#include "platform/window.h"

bool CloseBoxHides(HWND window) {
    if (settings.closeToTray == 0 || !IsTrayIconShown()) return false;
    HideMainWindow(window);
    return true;
}

void ToggleWindowShown(HWND window) {
    if (IsWindowVisible(window) && !IsIconic(window)) {
        // Hidden without a tray, nothing could bring the window back.
        if (IsTrayIconShown()) HideMainWindow(window);
        return;
    }
    RestoreMainWindow(window);
}

void ToggleCloseToTray(HWND window) {
    settings.closeToTray = settings.closeToTray ? 0 : 1;
    CheckMenuItem(window, CMD_CLOSE_TO_TRAY,
                  MF_BYCOMMAND | (settings.closeToTray ? MF_CHECKED : MF_UNCHECKED));
}
