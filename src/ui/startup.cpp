// Start-up (WM_CREATE) and the end of the program (WM_DESTROY, WM_QUERYENDSESSION): the
// files and settings read in their order, the connection record, placement, the refusals
// (clock privilege, a second copy, no multimedia timer), the engine's timer; and the
// end-of-program work done exactly once.
#include "ui/startup.h"

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <new>

#include "clock/clock_access.h"
#include "clock/history.h"
#include "clock/module_directory.h"
#include "clock/settings.h"
#include "engine/desktop_notices.h"
#include "engine/engine_state.h"
#include "engine/errors.h"
#include "engine/main_window.h"
#include "engine/run_commands.h"
#include "link/chrony_link.h"
#include "link/modem.h"
#include "link/serial_port.h"
#include "platform/clock.h"
#include "platform/desktop_shell.h"
#include "platform/files.h"
#include "platform/gdi.h"
#include "platform/instance_marker.h"
#include "platform/message_box.h"
#include "platform/serial.h"
#include "resources/resources.h"
#include "ui/clock_face.h"
#include "ui/start_at_login.h"
#include "ui/window_placement.h"

StartupGlobals Startup;

namespace {

constexpr const char* kCaption = "Quorvane";
constexpr int kMostScreens = 16; // the screens the placement looks at

// Initial values of the record that are not its members' defaults: the face's font and colour.
void InitialFaceValues(ConnectionRecord* record) {
    LOGFONT& font = record->FaceLogFont;
    font = LOGFONT{};
    font.lfHeight = 12;
    font.lfWeight = 700;
    font.lfItalic = 1;
    font.lfCharSet = 128;
    font.lfPitchAndFamily = FIXED_PITCH | FF_MODERN;
    std::snprintf(font.lfFaceName, sizeof font.lfFaceName, "%s", "Courier New");
    record->FaceColor = GetSysColor(COLOR_BTNFACE);
}

// Makes the two overlapped events of the record; false (nothing left behind) when one fails.
bool CreateRecordEvents(ConnectionRecord* record) {
    record->WriteOverlapped.hEvent = CreateEventA(kTrue, kFalse);
    if (record->WriteOverlapped.hEvent == nullptr) return false;
    record->ReadOverlapped.hEvent = CreateEventA(kTrue, kFalse);
    if (record->ReadOverlapped.hEvent == nullptr) {
        CloseEvent(record->WriteOverlapped.hEvent);
        record->WriteOverlapped.hEvent = nullptr;
        return false;
    }
    return true;
}

void PlaceWindow(HWND window) {
    WINDOWPLACEMENT placement = settings.placement;
    placement.length = 44;
    placement.ptMaxPosition = POINT{0, 0};
    // A place on a screen that is gone is moved onto the nearest one that is there.
    RECT screens[kMostScreens];
    const int count = std::min(GetScreenWorkAreas(screens, kMostScreens), kMostScreens);
    placement.rcNormalPosition = ReachableWindowRect(placement.rcNormalPosition, screens, count);
    if (!SetWindowPlacement(window, &placement)) {
        MessageBeep(0);
        const RECT& r = placement.rcNormalPosition;
        MoveWindow(window, r.left, r.top, r.right - r.left, r.bottom - r.top, kFalse);
    }
}

void SetMenuChecksAndOrder(HWND window) {
    // The desktop's two options, also when the bar starts hidden with the title.
    CheckMenuItem(window, CMD_CLOSE_TO_TRAY,
                  MF_BYCOMMAND | (settings.closeToTray ? MF_CHECKED : MF_UNCHECKED));
    CheckMenuItem(window, CMD_START_AT_LOGIN,
                  MF_BYCOMMAND | (StartsAtLogin() ? MF_CHECKED : MF_UNCHECKED));
    if (settings.noTitle) {
        ApplyTitleMode(window);
        return;
    }
    CheckMenuItem(window, CMD_TOP_MOST,
                  MF_BYCOMMAND | (settings.topMost ? MF_CHECKED : MF_UNCHECKED));
    SetWindowPos(window, settings.topMost ? HWND_TOPMOST : HWND_NOTOPMOST, 0, 0, 0, 0,
                 SWP_NOMOVE | SWP_NOSIZE | SWP_FRAMECHANGED);
    CheckMenuItem(window, CMD_AUTO_EXIT,
                  MF_BYCOMMAND | (settings.autoCloseActive ? MF_CHECKED : MF_UNCHECKED));
}

// The clock privilege can be raised and given back; else the refusal (quit request). Every
// set of this machine's clock needs the right, so it is asked for whatever OS the settings
// name.
bool PrivilegeHeld(HWND window) {
    // With SetClock=0 the program never sets the clock (chronyd does): it needs no right.
    if (!ProgramSetsClock()) return true;
    if (EnableClockPrivilege() && DisableClockPrivilege()) return true;
    // The right is the clock helper's, not the program's: the advice names the helper's file.
    char helper[kModuleDirectorySize + 40];
    const DWORD length = GetClockHelperFile(helper, sizeof helper);
    if (length == 0 || length >= sizeof helper)
        std::snprintf(helper, sizeof helper, "%s", "quorvane-clock");
    char text[sizeof helper + 600];
    if (IsInstalledCopy()) {
        std::snprintf(text, sizeof text,
                      "You do not have the proper privilege level to change the System Time.\n\n"
                      "Only members of the group quorvane may set the clock, through the clock "
                      "helper %s, and only while that file belongs to root:quorvane, mode 0750, "
                      "with the capability cap_sys_time=p (the package sets them). Ask your "
                      "administrator to add you to the group quorvane (then log in again) or to "
                      "restore the file (dpkg-reconfigure quorvane).",
                      helper);
    } else {
        std::snprintf(text, sizeof text,
                      "You do not have the proper privilege level to change the System Time.\n\n"
                      "Grant it once to the clock helper with: sudo setcap cap_sys_time=p %s",
                      helper);
    }
    MessageBoxA(window, text, kCaption, MB_ICONERROR);
    RefuseStart("You do not have the proper privilege level to change the System Time.");
    return false;
}

// The marker is asked for and taken in one step: of two copies started at the same instant
// only one gets it.
void CheckSingleCopy(HWND window) {
    if (TakeMarkerAtom(kMarkerName) != 0) return;
    if (GetLastError() == ERROR_ALREADY_EXISTS) {
        MessageBoxA(window, "NUV has already started.", kCaption, MB_ICONWARNING);
        RefuseStart("NUV has already started.");
        return;
    }
    SetForegroundWindow(window);
    SetFocus(window);
    MessageBoxA(window, "Failed to run GlobalAddAtom.", "", MB_ICONERROR);
}

void SetUpMultimediaTimer(HWND window) {
    TIMECAPS caps{};
    if (timeGetDevCaps(&caps, sizeof caps) != TIMERR_NOERROR) {
        SetForegroundWindow(window);
        SetFocus(window);
        MessageBoxA(window, "Failed to test multi-media timer.", kCaption, MB_ICONWARNING);
        RefuseStart("Failed to test multi-media timer.");
        return;
    }
    SetMultimediaTimerFigures(caps);
    timeBeginPeriod(static_cast<UINT>(Engine.MMResolution.load()));
}

void StartEngineTimer(HWND window) {
    const std::int32_t period = settings.displayPeriod;
    Engine.TimerMode = period;
    if (SetTimer(window, kWindowTimerId, static_cast<UINT>(period)) != 0) {
        Engine.TimerWindow = window;
        Engine.TimerId = kWindowTimerId;
        Modem.LinePosition = 0; // the received-line buffer starts over
    } else {
        ShowPendingError(PostError(ErrorWindowTimer));
    }
}

// The engine reaches the run handlers through these pointers.
void AssignTickHandlers() {
    RunTickHandler = RunTick;
    ConnectedTickHandler = ConnectedTick;
    CorrectionTickHandler = CorrectionTick;
    CoolDownTickHandler = CoolDownTick;
    RunTimeSetterHandler = RunTimeSetter;
}

} // namespace

void FailStart(const char* reason) {
    Startup.ExitStatus = kStartFailedStatus;
    std::fprintf(stderr, "quorvane: %s\n", reason != nullptr ? reason : "the start failed.");
}

void RefuseStart(const char* reason) {
    FailStart(reason);
    PostQuitMessage(Startup.ExitStatus.load());
}

void SetMultimediaTimerFigures(const TIMECAPS& caps) {
    const std::int32_t low = std::max<std::int32_t>(static_cast<std::int32_t>(caps.wPeriodMin), 1);
    const std::int32_t high = static_cast<std::int32_t>(caps.wPeriodMax);
    const std::int32_t resolution = high >= low ? low : high;
    Engine.MMResolution = resolution;
    Engine.CorrectionPeriod = std::max<std::int32_t>(2 * resolution, 5);
    Engine.ConnectPeriod = std::max<std::int32_t>(4 * resolution, 10);
    Engine.MinTicksPerSecond =
        static_cast<std::int32_t>(888u / static_cast<unsigned>(Engine.CorrectionPeriod.load()));
}

LRESULT OnCreate(HWND window) {
    AssignTickHandlers();
    char message[600] = {};
    if (!FillModuleDirectory(message, sizeof message)) {
        MessageBoxA(window, message, kCaption, MB_ICONERROR);
        FailStart(message);
        return -1;
    }
    LoadHistory();
    ConnectionRecord* record = new (std::nothrow) ConnectionRecord();
    if (record == nullptr) {
        FailStart("no memory for the connection record.");
        return -1;
    }
    History.logLinePending.store(0);
    InitialFaceValues(record);
    if (!CreateRecordEvents(record)) {
        delete record;
        FailStart("the connection record's events cannot be made.");
        return -1;
    }
    ReadStartupSettings(record);
    Errors.OwnerWindow = window;
    SetConnectionOf(window, record);
    LoadSettings(window);
    PlaceWindow(window);
    ShowWindow(window, SW_SHOWNORMAL);
    ResetDesktopNotices();
    ShowTrayIcon(window, kTrayMenuId);
    SetMenuChecksAndOrder(window);
    EnableMenuItem(window, CMD_CORRECT, MF_BYCOMMAND | MF_ENABLED);
    EnableMenuItem(window, CMD_SYNCHRONIZE, MF_BYCOMMAND | MF_ENABLED);
    Engine.Busy = 0;
    if (!PrivilegeHeld(window)) return 1;
    CheckSingleCopy(window);
    SetUpMultimediaTimer(window);
    if (settings.configState == kConfigIncomplete) {
        SendMessage(window, WM_COMMAND, CMD_CONFIGURATION, 0);
        // Left unfinished: the configuration has asked for the window's close, and the normal
        // end writes the defaults; the program then ends as a start that did not happen.
        if (settings.configState == kConfigIncomplete)
            FailStart("the settings were not completed; Quorvane needs them to run.");
    }
    StartEngineTimer(window);
    TimeRecord now{};
    GetLocalTime(&now);
    Engine.NowSample.Store(now);
    return 1;
}

LRESULT OnDestroy(HWND window) {
    DisableClockPrivilege();
    RemoveTrayIcon();
    if (Startup.ShutdownDone.exchange(1) == 0) {
        char path[kModuleDirectorySize + 16];
        ResourceFilePath("DEVO.HLP", path, sizeof path);
        WinHelp(window, path, HELP_QUIT, 0);
        // Closed by the user (Exit, the close box) or by the program itself (Auto exit, the
        // first use left unfinished): a failed save is also shown in a box, once everything is
        // stopped, saved and given back, so the box holds nothing but the process's exit.
        const int failure = ShutdownWork(window);
        if (failure != kSaveDone) {
            SetForegroundWindow(window);
            SetFocus(window);
            MessageBoxA(window, "Can't Create a file.", kCaption, MB_ICONWARNING);
        }
    }
    PostQuitMessage(Startup.ExitStatus.load());
    return 0;
}

LRESULT OnQueryEndSession(HWND window) {
    DisableClockPrivilege();
    if (Startup.ShutdownDone.exchange(1) != 0) return 1;
    // A signal or the session's end: nobody may be there to answer, and the system waits for
    // the program to go. A failed save is said on stderr only (ShutdownWork).
    ShutdownWork(window);
    return 1;
}

void StopRunsForEnd(HWND window) {
    // Under the mode lock, so that a switch on another thread has either armed its timer (and
    // it is stopped below) or finds the end begun and arms none.
    std::unique_lock<std::mutex> hold = TakeModeLock();
    Engine.Ending = 1;
    const UINT mmTimer = Engine.MMTimerId.exchange(0);
    hold.unlock();
    KillTimer(Engine.TimerWindow.load(), Engine.TimerId.load());
    // The multimedia timer's thread is waited for (outside the lock, which its procedure may
    // be waiting for): a correction it is applying is set and recorded before the save below,
    // or not at all.
    if (mmTimer != 0) timeKillEvent(mmTimer);
    // Closing the port waits for the reader, which sets the clock in a synchronization.
    ConnectionRecord* record = ConnectionOf(window);
    if (record != nullptr && record->PortOpen.load()) ClosePort(window);
}

int ShutdownWork(HWND window) {
    // Every thread that can set the clock stops first, so the save records all it applied.
    StopRunsForEnd(window);
    SaveSettings(window);
    const int saved = SaveHistoryAndLog();
    if (saved != kSaveDone) {
        const char* name = saved == kSaveLogFailed ? kLogFileName : kHistoryFileName;
        char path[kModuleDirectorySize + 16] = {};
        if (!ModuleFilePath(name, path, sizeof path)) std::snprintf(path, sizeof path, "%s", name);
        std::fprintf(stderr, "quorvane: Can't Create a file: %s was not written.\n", path);
    }
    ReleaseResources(window);
    return saved;
}

int ReleaseResources(HWND window) {
    GlobalDeleteAtom(GlobalFindAtomA(kMarkerName));
    ConnectionRecord* record = ConnectionOf(window);
    if (record != nullptr) {
        if (record->PortOpen.load()) ClosePort(window);
        CloseEvent(record->WriteOverlapped.hEvent);
        CloseEvent(record->ReadOverlapped.hEvent);
        record->WriteOverlapped.hEvent = nullptr;
        record->ReadOverlapped.hEvent = nullptr;
        for (HFONT font :
             {record->TimeFont, record->DateFont, record->TimeShadowFont, record->DateShadowFont,
              record->TimeHighlightFont, record->DateHighlightFont})
            if (font != nullptr) DeleteObject(font);
        record->TimeFont = record->DateFont = record->TimeShadowFont = nullptr;
        record->DateShadowFont = record->TimeHighlightFont = record->DateHighlightFont = nullptr;
        SetConnectionOf(window, nullptr);
    }
    KillTimer(Engine.TimerWindow.load(), Engine.TimerId.load());
    const UINT mmTimer = Engine.MMTimerId.exchange(0);
    if (mmTimer != 0) timeKillEvent(mmTimer);
    Sleep(1000);
    delete record;
    return 1;
}
