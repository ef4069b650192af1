// The tray's commands while a modal dialog is open, the close box, Show/Hide window and Close
// to tray.
#include "engine/tray_commands.h"

#include "clock/settings.h"
#include "engine/main_window.h"
#include "engine/run_commands.h"
#include "platform/desktop_shell.h"
#include "platform/window.h"

TrayCommandGlobals TrayCommands;

void TrayMenuCommand(HWND window, UINT command) {
    const bool modal = TrayCommands.ModalDialogs > 0;
    switch (command) {
    case CMD_SYNCHRONIZE: // nothing either while a run holds the two commands
    case CMD_CORRECT:
        if (!modal) RunCommand(window, command);
        break;
    case CMD_EXIT:
        if (!modal) PostMessage(window, WM_CLOSE, 0, 0);
        break;
    case CMD_SHOW_HIDE:
        if (modal)
            RestoreMainWindow(window);
        else
            ToggleWindowShown(window);
        break;
    default:
        break;
    }
}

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
