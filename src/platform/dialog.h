// Platform layer: modal dialogs built from a dialog template (resources/dialog_templates.h) and
// the calls a dialog procedure makes on its controls: texts, numbers, check marks, enabling,
// combo-box lists, a property of the dialog, ending it, and context help for a control. The
// names and numbers follow the classic dialog calls; the Qt half of the layer builds a real
// dialog, the fake layer of the tests keeps every control's state in memory.
//
// Every call here belongs to the window thread. Handles of a dialog and of its controls are
// valid from WM_INITDIALOG until the dialog procedure has received WM_DESTROY; a call with any
// other handle does nothing and fails.
#pragma once

#include <cstdint>

#include "platform/types.h"

using INT_PTR = std::intptr_t;
using LRESULT = LPARAM;

// ---- messages a dialog procedure receives ----
inline constexpr UINT WM_INITDIALOG = 0x0110; // lParam: the parameter of DialogBoxParam
// WM_COMMAND (platform/window.h): low word of wParam the control id, high word the
// notification, lParam the control's handle.
inline constexpr UINT WM_HELP = 0x0053;        // lParam: a HELPINFO
inline constexpr UINT WM_CONTEXTMENU = 0x007B; // wParam: the window clicked; lParam: x | y << 16
// WM_DESTROY (platform/main_window.h) ends every dialog.

// Notifications (high word of WM_COMMAND's wParam).
inline constexpr UINT BN_CLICKED = 0;
inline constexpr UINT CBN_SELCHANGE = 1;  // the user chose another item of the list
inline constexpr UINT CBN_EDITCHANGE = 5; // the user changed the text of a combo's edit field

// WM_HELP's parameter.
inline constexpr int HELPINFO_WINDOW = 0x0001;
inline constexpr int HELPINFO_MENUITEM = 0x0002;
struct HELPINFO {
    UINT cbSize;      // the size of this structure
    int iContextType; // HELPINFO_WINDOW: help for a control or the dialog itself
    int iCtrlId;      // the control's id
    HWND hItemHandle; // the control (or the dialog)
    std::uintptr_t dwContextId;
    POINT MousePos; // screen position of the mouse
};

// ---- running a dialog ----
using DLGPROC = INT_PTR (*)(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
// Builds dialog template `templateId`, owned by `owner`, sends the procedure WM_INITDIALOG with
// `param`, and runs it modally until the procedure calls EndDialog; then sends WM_DESTROY and
// returns the result given to EndDialog. -1 when the dialog cannot be made. `instance` is not
// used (there is one set of resources).
INT_PTR DialogBoxParam(void* instance, UINT templateId, HWND owner, DLGPROC procedure,
                       LPARAM param);
// Ends the modal loop of `dialog` with `result` once the current message has been handled.
BOOL EndDialog(HWND dialog, INT_PTR result);

// ---- controls ----
// The control `id` of `dialog`, or null.
HWND GetDlgItem(HWND dialog, int id);
// The id of `control`, 0 when it is no control.
int GetDlgCtrlID(HWND control);
// The dialog of a control; the owner of a dialog.
HWND GetParent(HWND window);
// Enables or disables a control (or the dialog); returns nonzero when it was disabled before.
BOOL EnableWindow(HWND window, BOOL enable);
BOOL IsWindowEnabled(HWND window);

BOOL SetDlgItemText(HWND dialog, int id, const char* text);
// Copies at most `size` - 1 characters of the control's text into `buffer` (always ended with
// a NUL) and returns how many; 0 (and an empty buffer) for an unknown control.
UINT GetDlgItemText(HWND dialog, int id, char* buffer, int size);
// Shows `value` in decimal (signed when `isSigned`).
BOOL SetDlgItemInt(HWND dialog, int id, UINT value, BOOL isSigned);
// The control's text read as a number: blanks before the digits are skipped; anything else
// that is not a decimal digit (a sign too when not `isSigned`), no digits at all, or a value
// out of range reads as 0 with *translated = 0.
UINT GetDlgItemInt(HWND dialog, int id, BOOL* translated, BOOL isSigned);

inline constexpr UINT BST_UNCHECKED = 0;
inline constexpr UINT BST_CHECKED = 1;
BOOL CheckDlgButton(HWND dialog, int id, UINT check);
UINT IsDlgButtonChecked(HWND dialog, int id);
// Checks radio button `check` and unchecks every other button whose id lies in first..last.
BOOL CheckRadioButton(HWND dialog, int firstId, int lastId, int checkId);

// Combo boxes and edit fields, through SendDlgItemMessage. CB_ADDSTRING: lParam the text (a sorted
// list puts it in order); returns the item's index. CB_SETITEMDATA: wParam index, lParam data.
// CB_SETCURSEL: wParam index (an index out of range selects nothing and returns CB_ERR).
// CB_GETCURSEL: the selected index, CB_ERR when none is (also after the user typed in the edit
// field). CB_GETITEMDATA: wParam index. CB_FINDSTRINGEXACT: wParam the index to search after
// (-1 from the start), lParam the text; the first item equal to it regardless of case, or
// CB_ERR. CB_GETCOUNT: the number of items.
inline constexpr UINT CB_ADDSTRING = 0x0143;
inline constexpr UINT CB_GETCOUNT = 0x0146;
inline constexpr UINT CB_GETCURSEL = 0x0147;
inline constexpr UINT CB_SETCURSEL = 0x014E;
inline constexpr UINT CB_GETITEMDATA = 0x0150;
inline constexpr UINT CB_SETITEMDATA = 0x0151;
inline constexpr UINT CB_FINDSTRINGEXACT = 0x0158;
inline constexpr LRESULT CB_ERR = -1;
// Edit fields: EM_LIMITTEXT, wParam the most characters the user may type (0: no limit).
inline constexpr UINT EM_LIMITTEXT = 0x00C5;
LRESULT SendDlgItemMessage(HWND dialog, int id, UINT message, WPARAM wParam, LPARAM lParam);

// ---- a property of the dialog ----
// Keeps `data` under the integer atom `atom` until RemoveProp; GetProp reads it (null when
// none), RemoveProp takes it away and returns it.
BOOL SetProp(HWND window, UINT atom, void* data);
void* GetProp(HWND window, UINT atom);
void* RemoveProp(HWND window, UINT atom);

// ---- context help ----
inline constexpr UINT HELP_CONTEXTMENU = 0x000A; // a "What's This?" menu at the mouse first
inline constexpr UINT HELP_WM_HELP = 0x000C;     // the topic at once
// Shows the topic of `control` from the help file `path`: `topics` is a list of (control id,
// topic) pairs ended by (0, 0). HELP_WM_HELP shows it at once, HELP_CONTEXTMENU after the user
// chose "What's This?" from a small menu at the mouse. Nonzero when a topic was shown (or the
// menu was offered); 0 for a control without a topic.
BOOL WinHelpForControl(HWND control, const char* path, UINT command, const DWORD* topics);
