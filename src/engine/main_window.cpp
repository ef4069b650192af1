// The main window: the entry point with its message loop, the window procedure's message
// table and command table, the title on and off, and the context menu.
#include "engine/main_window.h"

#include "clock/module_directory.h"
#include "clock/settings.h"
#include "engine/engine_state.h"
#include "engine/tray_commands.h"
#include "link/serial_port.h"
#include "platform/desktop_shell.h"
#include "platform/history_chart.h"
#include "platform/message_box.h"
#include "resources/resources.h"
#include "ui/clock_face.h"
#include "ui/dialogs.h"
#include "ui/face_speech.h"
#include "ui/log_viewer.h"
#include "ui/start_at_login.h"
#include "ui/startup.h"

// Creates the main window, runs its message loop and routes window messages and menu commands to
// the engine, the face, the dialogs and the tray handlers. ProgramMain stores the instance and
// registers the window class only when no previous instance is given. It then loads the
// accelerators and creates the window, recording it in MainWindowState before the loop starts.
// MainWindowProc dispatches each message, and WM_COMMAND reaches OnCommand by the low word of
// wParam. ToggleTitle flips settings.noTitle, and ApplyTitleMode rebuilds the style and menus from
// the settings, keeping the detached menu bar in MainWindowState.SavedMenu; while the title is
// off, the right button opens ShowContextMenu instead.
MainWindowGlobals MainWindowState;

namespace {

constexpr const char* kCaption = "Quorvane";

// Keeps the low 16 bits, which hold the command identifier of WM_COMMAND and the event code of
// WM_POWER.
UINT LowWord(WPARAM value) {
    return static_cast<UINT>(value & 0xFFFF);
}

// Commands 268 and 269: the log in the user's viewer, or why not.
void OpenLog(HWND window, const char* bareName) {
    // Results 1 and 2 each get a box; any other result of OpenLogFile shows nothing.
    int result = OpenLogFile(bareName);
    if (result == 1)
        MessageBoxA(window, "Log file does not exist.", kCaption, MB_ICONHAND);
    else if (result == 2)
        MessageBoxA(window, "Log file cannot open.", kCaption, MB_ICONHAND);
}

// Command 259: the configuration dialog. While it is open a pending waiting phase cannot end.
void Configure(HWND window) {
    ConnectionRecord* record = ConnectionOf(window);
    if (record == nullptr) return;
    // While WaitThreshold is 1000, a new second counts in the waiting phase only if
    // TicksLastSecond reaches 1000, so a waiting run cannot start its attempt under the dialog.
    // The value 8 put back afterwards is the one StartScheduledRun also uses.
    Engine.WaitThreshold = 1000;
    {
        // The guard lives only as long as the dialog and ends at the closing brace, before
        // WaitThreshold is restored.
        ModalDialogOpen open;
        RunConfigurationDialog(window, record);
    }
    Engine.WaitThreshold = 8;
    // The record is asked for again: the program's end may have freed it meanwhile.
    record = ConnectionOf(window);
    // The port is reconfigured only when it is open, and a failure is told with its own box.
    if (record != nullptr && record->PortOpen.load() && !ConfigurePort(window)) {
        SetForegroundWindow(window);
        SetFocus(window);
        MessageBoxA(window, "Failed Synchronization.", kCaption, MB_ICONEXCLAMATION);
    }
    // Left at first use without completing the settings: the program ends.
    if (settings.configState == kConfigIncomplete) PostMessage(window, WM_CLOSE, 0, 0);
}

void ToggleTopMost(HWND window) {
    if (settings.topMost) {
        settings.topMost = 0;
        CheckMenuItem(window, CMD_TOP_MOST, MF_BYCOMMAND | MF_UNCHECKED);
        SetWindowPos(window, HWND_NOTOPMOST, 0, 0, 0, 0,
                     SWP_NOMOVE | SWP_NOSIZE | SWP_FRAMECHANGED);
    } else {
        settings.topMost = 1;
        SetWindowPos(window, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_FRAMECHANGED);
        CheckMenuItem(window, CMD_TOP_MOST, MF_BYCOMMAND | MF_CHECKED);
    }
}

void ToggleAutoExit(HWND window) {
    // Turning the exit on with autoClose 0 forces 1, because IdleTick stops counting at 0. For
    // example, autoClose 3 gives a countdown of 3, which IdleTick lowers at each new minute while
    // no error box shows, posting WM_CLOSE when it reaches 0.
    if (settings.autoCloseActive != 0) {
        settings.autoCloseActive = 0;
        settings.autoCloseCountdown = 0;
        CheckMenuItem(window, CMD_AUTO_EXIT, MF_BYCOMMAND | MF_UNCHECKED);
    } else {
        if (settings.autoClose == 0) settings.autoClose = 1;
        settings.autoCloseActive = settings.autoClose.load();
        settings.autoCloseCountdown = settings.autoClose.load();
        CheckMenuItem(window, CMD_AUTO_EXIT, MF_BYCOMMAND | MF_CHECKED);
    }
}

void Help(HWND window) {
    // The buffer has room for the module directory plus the bare file name "DEVO.HLP".
    char path[kModuleDirectorySize + 16];
    ResourceFilePath("DEVO.HLP", path, sizeof path);
    WinHelp(window, path, HELP_CONTENTS, 0);
}

void OnCommand(HWND window, UINT command, LPARAM lParam) {
    switch (command) {
    // These four go through the tray's handler, the same path the tray menu uses.
    case CMD_SYNCHRONIZE: // the tray brings these four also while a modal dialog is open
    case CMD_CORRECT:
    case CMD_EXIT:
    case CMD_SHOW_HIDE:
        TrayMenuCommand(window, command);
        break;
    case CMD_CONFIGURATION:
        Configure(window);
        break;
    case CMD_ABOUT: {
        ModalDialogOpen open;
        RunAboutDialog(window);
        break;
    }
    case CMD_FONT: {
        ModalDialogOpen open;
        ChooseFaceFont(window);
        break;
    }
    case CMD_TITLE:
        ToggleTitle(window);
        break;
    case CMD_TOP_MOST:
        ToggleTopMost(window);
        break;
    case CMD_AUTO_EXIT:
        ToggleAutoExit(window);
        break;
    case CMD_HELP:
        Help(window);
        break;
    // Posted by the multimedia timer procedures, so the mode change runs here on the window
    // thread.
    case CMD_SET_TIMER_MODE:
        OnSetTimerModeCommand(window, lParam);
        break;
    case CMD_OPEN_LOG:
        OpenLog(window, "DEVO.LOG");
        break;
    case CMD_OPEN_HOST_LOG:
        OpenLog(window, "ZODAZUZI.LOG");
        break;
    case CMD_HISTORY_CHART:
        ShowHistoryChart(window);
        break;
    case CMD_CLOSE_TO_TRAY:
        ToggleCloseToTray(window);
        break;
    case CMD_START_AT_LOGIN:
        ToggleStartAtLogin(window);
        break;
    default:
        break;
    }
}

} // namespace

int ProgramMain(void* instance, void* previousInstance, const char*, int showCommand) {
    MainWindowState.Instance = instance;
    // The class is registered only when no previous instance is given; otherwise the window is
    // created from the class already registered.
    if (previousInstance == nullptr && !RegisterMainWindowClass(MainWindowProc)) return 0;
    MainWindowState.Accelerators = LoadAccelerators(kAcceleratorsId);
    HWND window = CreateMainWindow(kCaption, kMainMenuId);
    MainWindowState.MainWindow = window;
    if (window == nullptr) return 0;
    // Only the three minimised show commands set startMinimized; any other value leaves the
    // setting as it was.
    if (showCommand == SW_SHOWMINIMIZED || showCommand == SW_MINIMIZE ||
        showCommand == SW_SHOWMINNOACTIVE)
        settings.startMinimized = 1;
    return RunMessageLoop(window, MainWindowState.Accelerators);
}

LRESULT MainWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_CREATE:
        ForgetFaceTime();
        return OnCreate(window);
    case WM_DESTROY:
        return OnDestroy(window);
    case WM_QUERYENDSESSION:
        return OnQueryEndSession(window);
    case WM_PAINT: {
        // The host hands the painter of this paint in wParam and the client area in lParam.
        FacePainter* painter = reinterpret_cast<FacePainter*>(wParam);
        const Rect* client = reinterpret_cast<const Rect*>(lParam);
        if (painter != nullptr && client != nullptr) PaintFace(window, *painter, *client);
        return 0;
    }
    case WM_SIZE: {
        // The size in the message is not used: WM_SIZE is also posted without one to lay the
        // face out again.
        Rect client{0, 0, 0, 0};
        GetClientRect(window, &client);
        LayoutFace(window, client.right - client.left, client.bottom - client.top);
        return 0;
    }
    case WM_TIMER:
        // The engine's tick runs first, so TellFaceTime sees the texts and samples of this tick.
        OnWindowTimer(window);
        TellFaceTime(window);
        return 0;
    case WM_COMMAND:
        OnCommand(window, LowWord(wParam), lParam);
        return 0;
    case WM_SYSCOMMAND:
        // The low four bits of SC_CLOSE's wParam are masked off. When the close box does not hide
        // the window, the message is re-entered as WM_CLOSE, which falls to DefWindowProc.
        if ((wParam & 0xFFF0) == SC_CLOSE) {
            if (!CloseBoxHides(window)) return MainWindowProc(window, WM_CLOSE, 0, 0);
            return 0;
        }
        return DefWindowProc(window, message, wParam, lParam);
    case WM_POWER:
        // After a resume, with the power setting on, the schedule becomes any hour and any minute.
        // The next new minute in IdleTick therefore starts a run, and that run gets AnyTimeRun 1.
        if ((LowWord(wParam) == PWR_SUSPENDRESUME || LowWord(wParam) == PWR_CRITICALRESUME) &&
            settings.power) {
            Engine.ScheduledHour = 24;
            Engine.ScheduledMinute = 60;
        }
        return 0;
    case WM_NCHITTEST: {
        LRESULT hit = DefWindowProc(window, message, wParam, lParam);
        // Without a title, a press in the client area drags the window, except while it is
        // maximised.
        if (settings.noTitle && hit == HTCLIENT && !IsZoomed(window)) hit = HTCAPTION;
        return hit;
    }
    case WM_LBUTTONDBLCLK:
        ToggleTitle(window);
        return 0;
    case WM_NCLBUTTONDBLCLK:
        // With the title shown, a non-client double click keeps its default action.
        if (!settings.noTitle) return DefWindowProc(window, message, wParam, lParam);
        ToggleTitle(window);
        return 0;
    case WM_RBUTTONUP:
    case WM_NCRBUTTONUP:
        if (!settings.noTitle) return DefWindowProc(window, message, wParam, lParam);
        ShowContextMenu(window);
        return 0;
    case WM_KEYDOWN:
        // Only the first press of Escape toggles; auto-repeats carrying kKeyRepeatBit are ignored.
        if (wParam == VK_ESCAPE && (lParam & kKeyRepeatBit) == 0) ToggleTitle(window);
        return 0; // every other key is consumed
    case WM_MOVE:
    // These messages are swallowed and never reach DefWindowProc.
    case WM_COMMNOTIFY:
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
    case WM_HSCROLL:
    case WM_VSCROLL:
        return 0;
    default:
        return DefWindowProc(window, message, wParam, lParam);
    }
}

void ToggleTitle(HWND window) {
    settings.noTitle = settings.noTitle ? 0 : 1;
    ApplyTitleMode(window);
}

void ApplyTitleMode(HWND window) {
    ConnectionRecord* record = ConnectionOf(window);
    if (record == nullptr) return;
    LONG style = GetWindowLong(window, GWL_STYLE);
    if (settings.noTitle) {
        // The bar is saved only when one was detached, so a second call with the title already off
        // keeps the earlier saved bar instead of replacing it with null.
        HMENU bar = SetMenu(window, nullptr);
        if (bar != nullptr) MainWindowState.SavedMenu = bar;
        style &= ~(WS_DLGFRAME | WS_SYSMENU | WS_MINIMIZEBOX | WS_MAXIMIZEBOX);
    } else {
        if (MainWindowState.SavedMenu != nullptr) SetMenu(window, MainWindowState.SavedMenu);
        style |= WS_OVERLAPPEDWINDOW;
    }
    SetWindowLong(window, GWL_STYLE, style);
    SetWindowPos(window, nullptr, 0, 0, 0, 0,
                 SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_FRAMECHANGED);
    ShowWindow(window, SW_SHOW);
    // TimerMode of at least 99 means mode 99 or an idle period of 100 to 1000, so the items are
    // left as they are during modes 3, 4 and 5.
    if (!settings.noTitle && Engine.TimerMode >= kModeRun) {
        // Grayed whenever the commands would do nothing: also while a run started by the user
        // waits before it opens the port.
        const bool held = record->PortOpen.load() || Engine.Busy != 0;
        UINT state = held ? (MF_GRAYED | MF_DISABLED) : MF_ENABLED;
        EnableMenuItem(window, CMD_SYNCHRONIZE, MF_BYCOMMAND | state);
        EnableMenuItem(window, CMD_CORRECT, MF_BYCOMMAND | state);
    }
    CheckMenuItem(window, CMD_TOP_MOST,
                  MF_BYCOMMAND | (settings.topMost ? MF_CHECKED : MF_UNCHECKED));
    SetWindowPos(window, settings.topMost ? HWND_TOPMOST : HWND_NOTOPMOST, 0, 0, 0, 0,
                 SWP_NOSIZE | SWP_NOMOVE | SWP_FRAMECHANGED);
    CheckMenuItem(window, CMD_AUTO_EXIT,
                  MF_BYCOMMAND | (settings.autoCloseActive ? MF_CHECKED : MF_UNCHECKED));
}

void ShowContextMenu(HWND window) {
    HMENU loaded = LoadMenu(kContextMenuId);
    if (loaded == nullptr) return;
    HMENU popup = GetSubMenu(loaded, 0);
    POINT cursor{0, 0};
    GetCursorPos(&cursor);
    CheckMenuItem(popup, CMD_TOP_MOST,
                  MF_BYCOMMAND | (settings.topMost ? MF_CHECKED : MF_UNCHECKED));
    // In this menu, the two run commands are grayed only while Busy is set.
    if (Engine.Busy) {
        EnableMenuItem(popup, CMD_CORRECT, MF_BYCOMMAND | MF_GRAYED | MF_DISABLED);
        EnableMenuItem(popup, CMD_SYNCHRONIZE, MF_BYCOMMAND | MF_GRAYED | MF_DISABLED);
    }
    CheckMenuItem(popup, CMD_AUTO_EXIT,
                  MF_BYCOMMAND | (settings.autoCloseActive ? MF_CHECKED : MF_UNCHECKED));
    CheckMenuItem(popup, CMD_CLOSE_TO_TRAY,
                  MF_BYCOMMAND | (settings.closeToTray ? MF_CHECKED : MF_UNCHECKED));
    CheckMenuItem(popup, CMD_START_AT_LOGIN,
                  MF_BYCOMMAND | (StartsAtLogin() ? MF_CHECKED : MF_UNCHECKED));
    SetForegroundWindow(window);
    TrackPopupMenu(popup, TPM_RIGHTBUTTON, cursor.x, cursor.y, window);
    PostMessage(window, WM_USER, 0, 0);
    // The popup belongs to the loaded menu, so destroying the loaded menu frees both once tracking
    // has returned.
    DestroyMenu(loaded);
}
