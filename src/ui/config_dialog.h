// The configuration dialog (template 101): shows the settings and the connection record's port
// and line speed, applies them at OK, refuses OK until a kind of PC is chosen, and shows each
// control's help topic on request. Runs on the window thread; the reader and timer threads may
// read the settings meanwhile (each field is written whole, the strings under their lock).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "clock/settings.h"
#include "platform/dialog.h"
#include "platform/types.h"

struct ConnectionRecord;

// Control ids of the dialog.
enum ConfigControl : int {
    IDC_COM_PORT = 544,
    IDC_BAUD_RATE = 545,
    IDC_COMMAND = 546,
    IDC_TONE = 547,
    IDC_PULSE = 548,
    IDC_LINE = 549,
    IDC_HOST = 550,
    IDC_INTERVAL = 551,
    IDC_WAIT = 552,
    IDC_INTERRUPT = 553,
    IDC_DONT_CORRECT = 554,
    IDC_QUICK_HANGUP = 555,
    IDC_SHOW_ERROR = 556,
    IDC_OTHERS = 558,
    IDC_IBM_AT = 559,
    IDC_CREATE_LOG = 561,
    IDC_WIN95 = 562,
    IDC_NT = 563,
    IDC_OUTSIDE_LINE = 564,
    IDC_DONT_SYNCHRONIZE = 565,
    IDC_SHOW_DIALOG = 566,
    IDC_UPDATE_DATE = 567,
    IDC_DAY_OF_WEEK = 568,
    IDC_MM_TIMER = 571,
    IDC_SERVICE = 585,
    IDC_SHOW_DATE = 586,
    IDC_THREE_D = 587,
    IDC_PORT_DEVICE = 588,       // the device behind the chosen port
    IDC_PORT_DEVICE_LABEL = 589, // its label
};

// The integer atom under which the dialog keeps its ConnectionRecord.
inline constexpr UINT kConfigRecordAtom = 256;
// The help file of the context help.
inline constexpr const char* kContextHelpFile = "DEVO.HLD";

struct ConfigDialogGlobals {
    OperatingSystem DialogOs = NT;        // the operating system last chosen in the open dialog
    std::vector<std::string> DeviceItems; // the texts of the device list, in order
    std::vector<std::string> DevicePaths; // the device each of those items stands for
    bool PortChangeable = true;           // the port list is enabled (no run holds the port)
    bool DeviceEditable = false; // the device field is enabled: the port can change and the
                                 // port list shows one of its ports
};
extern ConfigDialogGlobals ConfigDialog;

// The (control id, help topic) pairs of the context help, ended by (0, 0).
extern const DWORD kConfigHelpTopics[];

INT_PTR ConfigurationDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
// Fills every control from the settings and the record: 0 when the dialog has no record, else 1.
int FillConfigurationDialog(HWND dialog);
// Adds `count` items from the consecutive string resources starting at `firstStringId` to
// `combo`, item i with data[i], and selects the item whose data equals `select`.
void FillComboFromStrings(void* instance, HWND combo, UINT firstStringId, const LPARAM* data,
                          int count, LPARAM select);
// Applies the dialog's values to the settings: 0 when no kind of PC is chosen (the choices of
// timer, operating system and dialling are applied already) or without a record, else 1.
int ApplyConfiguration(HWND dialog);
// Sets the record's port and line speed from the two lists, and takes the device field's
// device for that port when it is a device (CheckPortDevice); the port and the device only
// while the port is not open. 1.
int ApplyLineSettings(HWND dialog);
