// The configuration dialog's procedure: filling the controls when it opens, the enabling rules
// while it is open, applying the values at OK, and the context help of its controls. Beside the
// port list, the device field shows the device behind the port chosen there and lists the
// serial devices present; OK refuses a device that is none and takes a changed one for the port.
#include "ui/config_dialog.h"

#include <cstdio>

#include "clock/module_directory.h"
#include "clock/tendency.h"
#include "engine/engine_state.h"
#include "link/modem.h"
#include "link/port_devices.h"
#include "link/serial_port.h"
#include "platform/main_window.h"
#include "platform/message_box.h"
#include "platform/serial_devices.h"
#include "resources/dialog_templates.h"
#include "resources/resources.h"
#include "ui/dialogs.h"

ConfigDialogGlobals ConfigDialog;

const DWORD kConfigHelpTopics[] = {573, 573, 544, 573, 574, 574, 545, 574, 575, 575, 576, 576, 547,
                                   547, 548, 548, 564, 564, 549, 564, 581, 581, 585, 581, 550, 581,
                                   571, 571, 580, 580, 551, 580, 579, 579, 552, 579, 584, 584, 553,
                                   584, 565, 565, 554, 554, 556, 556, 566, 566, 561, 561, 555, 555,
                                   567, 567, 568, 568, 586, 586, 587, 587, 559, 559, 558, 558, 562,
                                   562, 563, 563, 569, 569, 570, 570, 588, 573, 589, 573, 0,   0};

namespace {

constexpr const char* kCaption = "Quorvane";
constexpr UINT kBaudStringId = 801;               // "1200", "2400", "9600"
constexpr UINT kServiceStringId = 850;            // the five services' names
constexpr int kPortItems = 4;                     // COM1 to COM4
constexpr WORD kFirstHelplessId = 768;            // controls from this id on have no help topic
constexpr const char* kTcpItem = "tcp:host:port"; // the device list's pattern of a network modem
constexpr int kDeviceFieldSize = 600; // room to read the device field (longer is too long)

// Characters kept of each text: the room of its setting less the NUL.
constexpr int kCommandChars = kCommandSize - 1;
constexpr int kLineChars = kLineSize - 1;
constexpr int kHostChars = kHostSize - 1;

ConnectionRecord* RecordOf(HWND dialog) {
    return static_cast<ConnectionRecord*>(GetProp(dialog, kConfigRecordAtom));
}

const char* LoadString(UINT id) {
    const char* text = FindStringResource(id);
    return text != nullptr ? text : "";
}

LRESULT ComboMessage(HWND dialog, int id, UINT message, WPARAM wParam = 0, LPARAM lParam = 0) {
    return SendDlgItemMessage(dialog, id, message, wParam, lParam);
}

// The selected item of a combo box with an edit field. Text typed into the edit field that
// names an item (in any case) selects that item; other text leaves no item selected (CB_ERR).
LRESULT SelectedItem(HWND dialog, int id) {
    LRESULT index = ComboMessage(dialog, id, CB_GETCURSEL);
    if (index != CB_ERR) return index;
    char typed[80];
    GetDlgItemText(dialog, id, typed, sizeof typed);
    index = ComboMessage(dialog, id, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1),
                         reinterpret_cast<LPARAM>(typed));
    if (index != CB_ERR) ComboMessage(dialog, id, CB_SETCURSEL, static_cast<WPARAM>(index));
    return index;
}

// The country index of the selected service, or -1 when none is selected.
int SelectedService(HWND dialog) {
    const LRESULT index = SelectedItem(dialog, IDC_SERVICE);
    if (index == CB_ERR) return -1;
    const LRESULT data =
        ComboMessage(dialog, IDC_SERVICE, CB_GETITEMDATA, static_cast<WPARAM>(index));
    return data >= 0 && data < kHostCount ? static_cast<int>(data) : -1;
}

// Any notification of the service list: the number edit shows the selected service's number.
void ShowSelectedServiceNumber(HWND dialog) {
    const int service = SelectedService(dialog);
    if (service >= 0) SetDlgItemText(dialog, IDC_HOST, settings.host[service]);
}

void CheckFrom(HWND dialog, int id, std::int32_t value) {
    CheckDlgButton(dialog, id, value != 0 ? BST_CHECKED : BST_UNCHECKED);
}

std::int32_t Checked(HWND dialog, int id) {
    return IsDlgButtonChecked(dialog, id) == BST_CHECKED ? 1 : 0;
}

void EnableControl(HWND dialog, int id, bool enable) {
    EnableWindow(GetDlgItem(dialog, id), enable ? kTrue : kFalse);
}

// The index of the port item the port list shows, chosen or typed (any case), without selecting
// it; CB_ERR when it shows none.
LRESULT ShownPort(HWND dialog) {
    LRESULT index = ComboMessage(dialog, IDC_COM_PORT, CB_GETCURSEL);
    if (index != CB_ERR) return index;
    char typed[80];
    GetDlgItemText(dialog, IDC_COM_PORT, typed, sizeof typed);
    return ComboMessage(dialog, IDC_COM_PORT, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1),
                        reinterpret_cast<LPARAM>(typed));
}

// The device field shows the device behind the port the list shows; it can be changed only
// while the port can (no run holds it) and a port is shown.
void ShowPortDevice(HWND dialog) {
    const LRESULT port = ShownPort(dialog);
    const bool known = port >= 0 && port < kPortItems;
    if (known)
        SetDlgItemText(dialog, IDC_PORT_DEVICE, PortDevice(static_cast<int>(port) + 1).c_str());
    ConfigDialog.DeviceEditable = known && ConfigDialog.PortChangeable;
    EnableControl(dialog, IDC_PORT_DEVICE, ConfigDialog.DeviceEditable);
}

// The device in the device field: the device of a listed item as chosen, else the text typed.
std::string FieldDevice(HWND dialog) {
    char text[kDeviceFieldSize];
    GetDlgItemText(dialog, IDC_PORT_DEVICE, text, sizeof text);
    for (std::size_t i = 0; i < ConfigDialog.DeviceItems.size(); ++i)
        if (ConfigDialog.DeviceItems[i] == text) return ConfigDialog.DevicePaths[i];
    return TrimmedDevice(text);
}

// The port (1-4) whose device the field holds, 0 when the field is not in use.
int DevicePort(HWND dialog) {
    if (!ConfigDialog.DeviceEditable) return 0;
    const LRESULT port = ShownPort(dialog);
    return port >= 0 && port < kPortItems ? static_cast<int>(port) + 1 : 0;
}

// A device changed in the field must be one: otherwise the user is told what to type and
// false is returned. A device left as the port has it is not looked at.
bool DeviceFieldAccepted(HWND dialog) {
    const int port = DevicePort(dialog);
    if (port == 0) return true;
    const std::string device = FieldDevice(dialog);
    if (device == PortDevice(port)) return true;
    const PortDeviceProblem problem = CheckPortDevice(device);
    if (problem == PortDeviceProblem::None) return true;
    MessageBoxA(dialog, PortDeviceMessage(problem), kCaption, MB_ICONWARNING);
    return false;
}

// The device list: the serial devices present, each with what the system tells of it, and the
// pattern of a network modem to edit.
void FillDeviceList(HWND dialog) {
    ConfigDialog.DeviceItems.clear();
    ConfigDialog.DevicePaths.clear();
    for (const SerialDeviceEntry& device : ListSerialDevices()) {
        std::string item = device.path;
        if (!device.description.empty()) item += "  (" + device.description + ")";
        ConfigDialog.DeviceItems.push_back(item);
        ConfigDialog.DevicePaths.push_back(device.path);
    }
    ConfigDialog.DeviceItems.push_back(kTcpItem);
    ConfigDialog.DevicePaths.push_back(kTcpItem);
    for (const std::string& item : ConfigDialog.DeviceItems)
        ComboMessage(dialog, IDC_PORT_DEVICE, CB_ADDSTRING, 0,
                     reinterpret_cast<LPARAM>(item.c_str()));
}

// The OS buttons follow the kind of PC: enabled with the OS `os` checked for an IBM AT
// compatible, disabled otherwise.
void ShowOsButtons(HWND dialog, bool ibmAt, OperatingSystem os) {
    EnableControl(dialog, IDC_WIN95, ibmAt);
    EnableControl(dialog, IDC_NT, ibmAt);
    if (ibmAt) CheckRadioButton(dialog, IDC_WIN95, IDC_NT, os == Win95 ? IDC_WIN95 : IDC_NT);
}

// The face is laid out again and repainted whole at the next new second.
void RelayoutFace(HWND dialog) {
    Engine.RedrawAll = 1;
    PostMessage(GetParent(dialog), WM_SIZE, 0, 0);
}

std::int32_t ReadNumber(HWND dialog, int id) {
    BOOL translated = kFalse;
    return static_cast<std::int32_t>(GetDlgItemInt(dialog, id, &translated, kFalse));
}

void OnOk(HWND dialog) {
    // Before anything is applied: a refused device loses nothing else typed.
    if (!DeviceFieldAccepted(dialog)) return;
    if (ApplyConfiguration(dialog) == 0) {
        MessageBoxA(dialog, "Select your PC.", kCaption, MB_ICONWARNING);
        return;
    }
    ApplyLineSettings(dialog);
    Engine.WaitCounter = 1;
    Engine.SyncRequested = SynchronizationDue(settings.interval);
    settings.configState = kConfigConfirmed;
    EndDialog(dialog, 1);
}

void OnCommand(HWND dialog, int id, UINT notification) {
    switch (id) {
    case IDC_IBM_AT:
    case IDC_OTHERS:
        if (notification == BN_CLICKED)
            ShowOsButtons(dialog, id == IDC_IBM_AT, ConfigDialog.DialogOs);
        break;
    case IDC_WIN95:
    case IDC_NT:
        if (notification == BN_CLICKED) ConfigDialog.DialogOs = id == IDC_WIN95 ? Win95 : NT;
        break;
    case IDC_OUTSIDE_LINE:
        if (notification == BN_CLICKED)
            EnableControl(dialog, IDC_LINE, Checked(dialog, IDC_OUTSIDE_LINE) != 0);
        break;
    case IDC_SERVICE:
        ShowSelectedServiceNumber(dialog);
        break;
    case IDC_COM_PORT:
        ShowPortDevice(dialog);
        break;
    case IDOK:
        OnOk(dialog);
        break;
    case IDCANCEL:
        EndDialog(dialog, 1);
        break;
    default:
        break;
    }
}

void HelpFile(char* path, std::size_t size) {
    ResourceFilePath(kContextHelpFile, path, size);
}

} // namespace

int RunConfigurationDialog(HWND window, ConnectionRecord* record) {
    return static_cast<int>(DialogBoxParam(nullptr, kConfigurationDialogId, window,
                                           ConfigurationDialogProc,
                                           reinterpret_cast<LPARAM>(record)));
}

INT_PTR ConfigurationDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_INITDIALOG:
        ConfigDialog.DialogOs = settings.os;
        SetProp(dialog, kConfigRecordAtom, reinterpret_cast<void*>(lParam));
        return FillConfigurationDialog(dialog);
    case WM_COMMAND:
        OnCommand(dialog, static_cast<int>(wParam & 0xFFFF), static_cast<UINT>(wParam >> 16));
        return kTrue;
    case WM_HELP: {
        const auto* info = reinterpret_cast<const HELPINFO*>(lParam);
        if (info != nullptr && info->iContextType == HELPINFO_WINDOW &&
            info->hItemHandle != dialog &&
            static_cast<WORD>(GetDlgCtrlID(info->hItemHandle)) < kFirstHelplessId) {
            char path[kModuleDirectorySize + 16];
            HelpFile(path, sizeof path);
            WinHelpForControl(info->hItemHandle, path, HELP_WM_HELP, kConfigHelpTopics);
        }
        return kTrue;
    }
    case WM_CONTEXTMENU: {
        HWND clicked = reinterpret_cast<HWND>(wParam);
        if (clicked != dialog) {
            char path[kModuleDirectorySize + 16];
            HelpFile(path, sizeof path);
            WinHelpForControl(clicked, path, HELP_CONTEXTMENU, kConfigHelpTopics);
        }
        return kFalse;
    }
    case WM_DESTROY:
        RemoveProp(dialog, kConfigRecordAtom);
        return kFalse;
    default:
        return kFalse;
    }
}

void FillComboFromStrings(void*, HWND combo, UINT firstStringId, const LPARAM* data, int count,
                          LPARAM select) {
    HWND dialog = GetParent(combo);
    const int id = GetDlgCtrlID(combo);
    for (int i = 0; i < count; ++i) {
        const LRESULT index = ComboMessage(dialog, id, CB_ADDSTRING, 0,
                                           reinterpret_cast<LPARAM>(LoadString(firstStringId + i)));
        if (index != CB_ERR)
            ComboMessage(dialog, id, CB_SETITEMDATA, static_cast<WPARAM>(index), data[i]);
    }
    // Selected once all are in: a sorted list moves items as others arrive.
    const LRESULT items = ComboMessage(dialog, id, CB_GETCOUNT);
    for (LRESULT i = 0; i < items; ++i)
        if (ComboMessage(dialog, id, CB_GETITEMDATA, static_cast<WPARAM>(i)) == select)
            ComboMessage(dialog, id, CB_SETCURSEL, static_cast<WPARAM>(i));
}

int FillConfigurationDialog(HWND dialog) {
    ConnectionRecord* record = RecordOf(dialog);
    if (record == nullptr) return 0;

    // 1. The ports; the list cannot change while a run holds the port.
    for (int number = 1; number <= kPortItems; ++number) {
        char item[16];
        std::snprintf(item, sizeof item, "%s%d", LoadString(kPortStringId), number);
        ComboMessage(dialog, IDC_COM_PORT, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(item));
    }
    ComboMessage(dialog, IDC_COM_PORT, CB_SETCURSEL, static_cast<WPARAM>(record->PortNumber - 1));
    ConfigDialog.PortChangeable = record->PortOpen.load() == 0;
    EnableControl(dialog, IDC_COM_PORT, ConfigDialog.PortChangeable);
    // The device behind it, and the devices present to choose from.
    FillDeviceList(dialog);
    ShowPortDevice(dialog);

    // 2. The line speeds.
    static const LPARAM kBaudRates[] = {1200, 2400, 9600};
    FillComboFromStrings(nullptr, GetDlgItem(dialog, IDC_BAUD_RATE), kBaudStringId, kBaudRates, 3,
                         record->BaudRate);

    // 3. The services.
    static const LPARAM kServices[] = {0, 1, 2, 3, 4};
    FillComboFromStrings(nullptr, GetDlgItem(dialog, IDC_SERVICE), kServiceStringId, kServices,
                         kHostCount, record->ServiceIndex);

    // 4. Dialling.
    if (settings.dialType != Tone && settings.dialType != Pulse) settings.dialType = Tone;
    CheckRadioButton(dialog, IDC_TONE, IDC_PULSE, settings.dialType == Tone ? IDC_TONE : IDC_PULSE);

    // 5. The kind of PC, when known.
    if (settings.machine == IbmAt)
        CheckRadioButton(dialog, IDC_OTHERS, IDC_IBM_AT, IDC_IBM_AT);
    else if (settings.machine == Others)
        CheckRadioButton(dialog, IDC_OTHERS, IDC_IBM_AT, IDC_OTHERS);

    // 6, 7. The operating system: its buttons only for an IBM AT compatible.
    if (settings.os != Win95 && settings.os != NT) settings.os = NT;
    ShowOsButtons(dialog, settings.machine == IbmAt, settings.os);

    // 8. The options.
    CheckFrom(dialog, IDC_MM_TIMER, settings.mmTimer);
    CheckFrom(dialog, IDC_OUTSIDE_LINE, settings.outsideLineFirst);
    CheckFrom(dialog, IDC_DONT_SYNCHRONIZE, settings.dontSynchronize);
    CheckFrom(dialog, IDC_DONT_CORRECT, settings.dontCorrect);
    CheckFrom(dialog, IDC_QUICK_HANGUP, settings.quickHangup);
    CheckFrom(dialog, IDC_CREATE_LOG, settings.createLog);
    CheckFrom(dialog, IDC_SHOW_ERROR, settings.showError);
    CheckFrom(dialog, IDC_SHOW_DIALOG, settings.showDialog);
    CheckFrom(dialog, IDC_UPDATE_DATE, settings.updateDate);
    CheckFrom(dialog, IDC_SHOW_DATE, settings.showDate);
    CheckFrom(dialog, IDC_THREE_D, settings.threeD);
    CheckFrom(dialog, IDC_DAY_OF_WEEK, settings.dayOfWeekStyle);

    // 9. Texts and numbers. An edit field takes no more than its setting keeps, so nothing
    // typed is cut off silently at OK.
    SendDlgItemMessage(dialog, IDC_COMMAND, EM_LIMITTEXT, kCommandChars, 0);
    SendDlgItemMessage(dialog, IDC_LINE, EM_LIMITTEXT, kLineChars, 0);
    SendDlgItemMessage(dialog, IDC_HOST, EM_LIMITTEXT, kHostChars, 0);
    SetDlgItemText(dialog, IDC_COMMAND, settings.command);
    SetDlgItemText(dialog, IDC_LINE, settings.line);
    const int country = settings.country.load() < kHostCount ? settings.country.load() : 0;
    SetDlgItemText(dialog, IDC_HOST, settings.host[country]);
    SetDlgItemInt(dialog, IDC_INTERVAL, static_cast<UINT>(settings.interval.load()), kFalse);
    SetDlgItemInt(dialog, IDC_WAIT, static_cast<UINT>(settings.wait.load()), kFalse);
    SetDlgItemInt(dialog, IDC_INTERRUPT, static_cast<UINT>(settings.interrupt.load()), kFalse);

    // 10. The outside-line prefix only with its check box.
    EnableControl(dialog, IDC_LINE, settings.outsideLineFirst != 0);
    return 1;
}

int ApplyConfiguration(HWND dialog) {
    ConnectionRecord* record = RecordOf(dialog);
    if (record == nullptr) return 0;

    // 1-4: taken even when OK is refused below.
    settings.mmTimer = Checked(dialog, IDC_MM_TIMER);
    if (Checked(dialog, IDC_WIN95))
        settings.os = Win95;
    else if (Checked(dialog, IDC_NT))
        settings.os = NT;
    if (Checked(dialog, IDC_TONE))
        settings.dialType = Tone;
    else if (Checked(dialog, IDC_PULSE))
        settings.dialType = Pulse;
    if (Checked(dialog, IDC_IBM_AT))
        settings.machine = IbmAt;
    else if (Checked(dialog, IDC_OTHERS))
        settings.machine = Others;
    // 5.
    if (settings.machine == Unset) return 0;

    // 6.
    settings.outsideLineFirst = Checked(dialog, IDC_OUTSIDE_LINE);
    settings.dontSynchronize = Checked(dialog, IDC_DONT_SYNCHRONIZE);
    settings.dontCorrect = Checked(dialog, IDC_DONT_CORRECT);
    settings.createLog = Checked(dialog, IDC_CREATE_LOG);
    settings.quickHangup = Checked(dialog, IDC_QUICK_HANGUP);
    settings.showError = Checked(dialog, IDC_SHOW_ERROR);
    settings.showDialog = Checked(dialog, IDC_SHOW_DIALOG);
    settings.updateDate = Checked(dialog, IDC_UPDATE_DATE);

    // 7. Raised or flat: a face colour that would vanish against the background changes too.
    const std::int32_t threeD = Checked(dialog, IDC_THREE_D);
    if (threeD != settings.threeD) {
        settings.threeD = threeD;
        const COLORREF buttonFace = GetSysColor(COLOR_BTNFACE);
        if (threeD == 0 && record->FaceColor == buttonFace)
            record->FaceColor = 0;
        else if (threeD != 0 && record->FaceColor == 0)
            record->FaceColor = buttonFace;
        RelayoutFace(dialog);
    }
    // 8.
    const std::int32_t showDate = Checked(dialog, IDC_SHOW_DATE);
    if (showDate != settings.showDate) {
        settings.showDate = showDate;
        RelayoutFace(dialog);
    }
    // 9. The day name's style itself comes only from the settings file.
    const std::int32_t dayOfWeek = Checked(dialog, IDC_DAY_OF_WEEK);
    if (dayOfWeek != (settings.dayOfWeekStyle != 0 ? 1 : 0)) {
        settings.dayOfWeekStyle = dayOfWeek != 0 ? settings.lastDayOfWeekStyle.load() : 0;
        RelayoutFace(dialog);
    }

    // 10, 11.
    char text[kCommandSize];
    GetDlgItemText(dialog, IDC_COMMAND, text, kCommandChars + 1);
    SetSettingText(settings.command, kCommandSize, text);
    if (settings.outsideLineFirst) {
        GetDlgItemText(dialog, IDC_LINE, text, kLineChars + 1);
        SetSettingText(settings.line, kLineSize, text);
    }

    // 12, 13. With no service selected (text typed into the list's edit field that names none)
    // the service and its telephone number stay as they were.
    const LRESULT index = SelectedItem(dialog, IDC_SERVICE);
    const int service = SelectedService(dialog);
    if (index != CB_ERR && service >= 0) {
        settings.country = static_cast<std::uint16_t>(index);
        record->ServiceIndex = service;
        GetDlgItemText(dialog, IDC_HOST, text, kHostChars + 1);
        if (IsDialString(text)) SetSettingText(settings.host[settings.country], kHostSize, text);
    }

    // 14, 15.
    settings.interval = ReadNumber(dialog, IDC_INTERVAL);
    settings.wait = ReadNumber(dialog, IDC_WAIT);
    settings.interrupt = ReadNumber(dialog, IDC_INTERRUPT);
    if (settings.interval > 99) settings.interval = 99;
    if (settings.interval < 0) settings.interval = 0;
    if (settings.wait > 999) settings.wait = 999;
    if (settings.wait < 10) settings.wait = 10;
    if (settings.interrupt > 10) settings.interrupt = 10;
    if (settings.interrupt < 1) settings.interrupt = 1;

    // 16, 17. A new update rate applies at once when the engine is idle, else when it returns.
    settings.displayPeriod = 1000 / settings.interrupt;
    if (Engine.TimerMode > kModeRun) SetTimerMode(GetParent(dialog), settings.displayPeriod);
    return 1;
}

int ApplyLineSettings(HWND dialog) {
    ConnectionRecord* record = RecordOf(dialog);
    if (record == nullptr) return 0;
    // A run may have opened the port since the dialog opened (a command that a modal dialog
    // does not hold): the port and its device then stay as the run holds them.
    const bool portFree = record->PortOpen.load() == 0;
    // With no port item selected the port stays as it was.
    const int devicePort = DevicePort(dialog);
    const LRESULT port = SelectedItem(dialog, IDC_COM_PORT);
    if (portFree && port >= 0 && port < kPortItems)
        record->PortNumber = static_cast<BYTE>(port + 1);
    // The device for that port, used from its next opening on and saved with the settings.
    if (portFree && devicePort != 0) {
        const std::string device = FieldDevice(dialog);
        if (CheckPortDevice(device) == PortDeviceProblem::None)
            ChoosePortDevice(devicePort, device);
    }
    const LRESULT speed = ComboMessage(dialog, IDC_BAUD_RATE, CB_GETCURSEL);
    if (speed != CB_ERR) {
        const LRESULT baud =
            ComboMessage(dialog, IDC_BAUD_RATE, CB_GETITEMDATA, static_cast<WPARAM>(speed));
        if (baud == 1200 || baud == 2400 || baud == 9600)
            record->BaudRate = static_cast<std::int32_t>(baud);
    }
    return 1;
}
