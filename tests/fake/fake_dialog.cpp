// The fake dialogs: controls made from the template, their state in memory, the dialog calls
// served from it, and the test's user actions turned into the notifications real controls send.
#include "fake_dialog.h"

#include <algorithm>
#include <map>
#include <memory>
#include <strings.h>

#include "platform/common/dialog_number.h"
#include "platform/main_window.h"
#include "platform/window.h"
#include "resources/dialog_templates.h"

namespace {

// One combo-box list entry: its text and the value CB_SETITEMDATA stored for it (0 until set).
struct Item {
    std::string text;
    LPARAM data = 0;
};

// State of one control in memory. resource points into the static template, dialog is its owner,
// selection is -1 for none, and limit comes from EM_LIMITTEXT.
struct Control {
    const DialogControl* resource = nullptr;
    struct Dialog* dialog = nullptr;
    std::string text;
    bool checked = false;
    bool enabled = true;
    std::vector<Item> items;
    int selection = -1;
    std::size_t limit = 0; // 0: none
};

// State of one open dialog. Its handle is this object's address. ended and result are set by
// EndDialog and read by DialogBoxParam and Ended; properties hold SetProp values for this dialog
// only.
struct Dialog {
    const DialogTemplate* resource = nullptr;
    HWND owner = nullptr;
    DLGPROC procedure = nullptr;
    std::vector<std::unique_ptr<Control>> controls; // in template order
    std::map<UINT, void*> properties;
    bool ended = false;
    INT_PTR result = 0;
    bool enabled = true;
};

struct FakeDialogGlobals {
    std::vector<std::unique_ptr<Dialog>> open;   // dialogs open now
    std::function<void(HWND)> driver;            // what the user does in DialogBoxParam
    std::vector<FakeDialog::HelpCall> helpCalls; // WinHelpForControl, in order
};
FakeDialogGlobals State;

// A handle is the object's address reinterpreted. Every lookup compares handles against the open
// dialogs, so a closed dialog's handle resolves to nullptr rather than being dereferenced.
HWND HandleOf(Dialog* dialog) {
    return reinterpret_cast<HWND>(dialog);
}
HWND HandleOf(Control* control) {
    return reinterpret_cast<HWND>(control);
}

// Linear search of the open dialogs only. A control handle or a closed dialog's handle gives
// nullptr.
Dialog* DialogOf(HWND handle) {
    for (auto& dialog : State.open)
        if (HandleOf(dialog.get()) == handle) return dialog.get();
    return nullptr;
}

// Scans every control of every open dialog, so a control handle resolves whichever dialog owns it.
Control* ControlOf(HWND handle) {
    for (auto& dialog : State.open)
        for (auto& control : dialog->controls)
            if (HandleOf(control.get()) == handle) return control.get();
    return nullptr;
}

// Returns the first control with that id in template order, or nullptr when the dialog is not open
// or has no such id.
Control* ControlOf(HWND dialogHandle, int id) {
    Dialog* dialog = DialogOf(dialogHandle);
    if (dialog == nullptr) return nullptr;
    for (auto& control : dialog->controls)
        if (control->resource->id == id) return control.get();
    return nullptr;
}

bool IsCombo(const Control* control) {
    return control->resource->kind == ControlKind::ComboEdit ||
           control->resource->kind == ControlKind::DropDownList;
}

bool IsButton(const Control* control) {
    const ControlKind kind = control->resource->kind;
    return kind == ControlKind::CheckBox || kind == ControlKind::RadioButton ||
           kind == ControlKind::PushButton;
}

// Calls the dialog procedure directly and synchronously. The procedure's return value is passed
// back unchanged.
INT_PTR Send(Dialog* dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    return dialog->procedure(HandleOf(dialog), message, wParam, lParam);
}

// Packs the notification code into the high word and the control id into the low 16 bits, as
// WM_COMMAND does. For example, id 1001 (0x3E9) with BN_CLICKED (0) gives wParam 0x3E9, and lParam
// is the control's handle.
void Notify(Control* control, UINT notification) {
    const WPARAM wParam = (static_cast<WPARAM>(notification) << 16) |
                          static_cast<WPARAM>(control->resource->id & 0xFFFF);
    Send(control->dialog, WM_COMMAND, wParam, reinterpret_cast<LPARAM>(HandleOf(control)));
}

// The radio buttons of the group `control` is in: from the control that starts the group up
// to the next one that starts another.
std::vector<Control*> GroupOf(Control* control) {
    // The control must be in its own dialog's list, since this search has no end check. Example:
    // with controls [A(group), R1, R2, B(group), R3], starting from R2 walks back to A and forward
    // until B, giving {R1, R2}. Index 0 starts a group even without the style.
    auto& all = control->dialog->controls;
    std::size_t at = 0;
    while (all[at].get() != control)
        ++at;
    std::size_t first = at;
    while (first > 0 && !(all[first]->resource->style & kControlGroup))
        --first;
    std::vector<Control*> group;
    for (std::size_t i = first; i < all.size(); ++i) {
        if (i > first && (all[i]->resource->style & kControlGroup)) break;
        if (all[i]->resource->kind == ControlKind::RadioButton) group.push_back(all[i].get());
    }
    return group;
}

// WM_DESTROY is sent while the dialog is still open, so the procedure can still use GetProp and
// GetDlgItem. The erase then frees the dialog and its controls, which makes their handles stale.
void Destroy(Dialog* dialog) {
    Send(dialog, WM_DESTROY, 0, 0);
    State.open.erase(std::find_if(State.open.begin(), State.open.end(),
                                  [dialog](auto& open) { return open.get() == dialog; }));
}

} // namespace

namespace FakeDialog {

// Clearing the list frees any dialogs left open without sending them WM_DESTROY.
void Reset() {
    State.open.clear();
    State.driver = nullptr;
    State.helpCalls.clear();
}

void OnOpen(std::function<void(HWND dialog)> driver) {
    State.driver = std::move(driver);
}

// Returns nullptr without calling anything when the template is unknown or the procedure is null.
// Combo controls start with empty text and no items; other controls take the template's text. The
// dialog is added to the open list before WM_INITDIALOG, so the procedure can use its handle with
// the dialog calls during init. initResult receives the procedure's answer.
HWND Open(UINT templateId, HWND owner, DLGPROC procedure, LPARAM param, INT_PTR* initResult) {
    const DialogTemplate* resource = FindDialogTemplate(templateId);
    if (resource == nullptr || procedure == nullptr) return nullptr;
    auto dialog = std::make_unique<Dialog>();
    dialog->resource = resource;
    dialog->owner = owner;
    dialog->procedure = procedure;
    for (std::size_t i = 0; i < resource->count; ++i) {
        auto control = std::make_unique<Control>();
        control->resource = &resource->controls[i];
        control->dialog = dialog.get();
        if (!IsCombo(control.get())) control->text = resource->controls[i].text;
        dialog->controls.push_back(std::move(control));
    }
    Dialog* made = dialog.get();
    State.open.push_back(std::move(dialog));
    const INT_PTR answer = Send(made, WM_INITDIALOG, 0, param);
    if (initResult != nullptr) *initResult = answer;
    return HandleOf(made);
}

void Close(HWND handle) {
    if (Dialog* dialog = DialogOf(handle)) Destroy(dialog);
}

// Only enabled buttons react. A check box toggles, a radio button clears its group and checks
// itself, and a push button only notifies. In every other case it returns false and sends nothing.
bool Click(HWND dialog, int id) {
    Control* control = ControlOf(dialog, id);
    if (control == nullptr || !control->enabled || !IsButton(control)) return false;
    if (control->resource->kind == ControlKind::CheckBox) control->checked = !control->checked;
    if (control->resource->kind == ControlKind::RadioButton) {
        for (Control* other : GroupOf(control))
            other->checked = false;
        control->checked = true;
    }
    Notify(control, BN_CLICKED);
    return true;
}

// Text longer than the EM_LIMITTEXT limit is cut; for example, limit 4 and "12345" store "1234". A
// combo edit loses its list selection and sends CBN_EDITCHANGE, while an edit sends EN_CHANGE.
bool Type(HWND dialog, int id, const std::string& text) {
    Control* control = ControlOf(dialog, id);
    if (control == nullptr || !control->enabled) return false;
    const ControlKind kind = control->resource->kind;
    if (kind != ControlKind::Edit && kind != ControlKind::ComboEdit) return false;
    control->text = control->limit != 0 ? text.substr(0, control->limit) : text;
    if (kind == ControlKind::ComboEdit) {
        control->selection = -1;
        Notify(control, CBN_EDITCHANGE);
    } else {
        Notify(control, 0x0300); // EN_CHANGE
    }
    return true;
}

// The chosen item's text becomes the control's text before CBN_SELCHANGE, so the procedure reads
// the new value. An index outside the list returns false with nothing changed.
bool Choose(HWND dialog, int id, int index) {
    Control* control = ControlOf(dialog, id);
    if (control == nullptr || !control->enabled || !IsCombo(control)) return false;
    if (index < 0 || index >= static_cast<int>(control->items.size())) return false;
    control->selection = index;
    control->text = control->items[index].text;
    Notify(control, CBN_SELCHANGE);
    return true;
}

// Builds the HELPINFO a real F1 on a control would carry (window context, the control's id and
// handle) and hands the dialog procedure's answer back. It returns 0 when the dialog or control is
// unknown.
INT_PTR PressF1(HWND dialog, int id) {
    Control* control = ControlOf(dialog, id);
    Dialog* owner = DialogOf(dialog);
    if (control == nullptr || owner == nullptr) return 0;
    HELPINFO info{sizeof(HELPINFO), HELPINFO_WINDOW, id, HandleOf(control), 0, {0, 0}};
    return Send(owner, WM_HELP, 0, reinterpret_cast<LPARAM>(&info));
}

// The control's handle goes in wParam and lParam is 0. The procedure's answer is returned, or 0
// for an unknown dialog or control.
INT_PTR RightClick(HWND dialog, int id) {
    Control* control = ControlOf(dialog, id);
    Dialog* owner = DialogOf(dialog);
    if (control == nullptr || owner == nullptr) return 0;
    return Send(owner, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(HandleOf(control)), 0);
}

// The read-back accessors here give defaults (empty text, false, no items, -1) for an unknown
// dialog or id.
std::string Text(HWND dialog, int id) {
    Control* control = ControlOf(dialog, id);
    return control != nullptr ? control->text : std::string();
}

bool Checked(HWND dialog, int id) {
    Control* control = ControlOf(dialog, id);
    return control != nullptr && control->checked;
}

bool Enabled(HWND dialog, int id) {
    Control* control = ControlOf(dialog, id);
    return control != nullptr && control->enabled;
}

std::vector<std::string> Items(HWND dialog, int id) {
    std::vector<std::string> texts;
    if (Control* control = ControlOf(dialog, id))
        for (const Item& item : control->items)
            texts.push_back(item.text);
    return texts;
}

int Selection(HWND dialog, int id) {
    Control* control = ControlOf(dialog, id);
    return control != nullptr ? control->selection : -1;
}

bool IsOpen(HWND dialog) {
    return DialogOf(dialog) != nullptr;
}

// True only after EndDialog on a dialog that is still open; after DialogBoxParam destroys it, this
// returns false.
bool Ended(HWND handle, INT_PTR* result) {
    Dialog* dialog = DialogOf(handle);
    if (dialog == nullptr || !dialog->ended) return false;
    if (result != nullptr) *result = dialog->result;
    return true;
}

std::vector<HelpCall> HelpCalls() {
    return State.helpCalls;
}

} // namespace FakeDialog

// ---- the platform calls ----------------------------------------------------------------------

INT_PTR DialogBoxParam(void*, UINT templateId, HWND owner, DLGPROC procedure, LPARAM param) {
    // Returns -1 when Open fails. The driver runs with the dialog open. The dialog is looked up
    // again afterwards because the driver may have closed it, and the old pointer would then
    // dangle; in that case the result is 0. Otherwise it returns the EndDialog result, or 0 if
    // EndDialog was never called, and destroys the dialog.
    HWND handle = FakeDialog::Open(templateId, owner, procedure, param);
    Dialog* dialog = DialogOf(handle);
    if (dialog == nullptr) return -1;
    if (State.driver) State.driver(handle);
    dialog = DialogOf(handle); // still there unless the driver closed it
    if (dialog == nullptr) return 0;
    const INT_PTR result = dialog->ended ? dialog->result : 0;
    Destroy(dialog);
    return result;
}

// Only marks the dialog ended. It stays open and usable until DialogBoxParam's driver returns.
BOOL EndDialog(HWND handle, INT_PTR result) {
    Dialog* dialog = DialogOf(handle);
    if (dialog == nullptr) return kFalse;
    dialog->ended = true;
    dialog->result = result;
    return kTrue;
}

HWND GetDlgItem(HWND dialog, int id) {
    Control* control = ControlOf(dialog, id);
    return control != nullptr ? HandleOf(control) : nullptr;
}

int GetDlgCtrlID(HWND handle) {
    Control* control = ControlOf(handle);
    return control != nullptr ? control->resource->id : 0;
}

// A control's parent is its dialog; a dialog's parent is the owner it was opened with.
HWND GetParent(HWND handle) {
    if (Control* control = ControlOf(handle)) return HandleOf(control->dialog);
    if (Dialog* dialog = DialogOf(handle)) return dialog->owner;
    return nullptr;
}

// Returns whether the window was disabled before the call. A dialog's flag is separate from its
// controls', so disabling a dialog does not stop Click on its controls.
BOOL EnableWindow(HWND handle, BOOL enable) {
    if (Control* control = ControlOf(handle)) {
        const bool wasDisabled = !control->enabled;
        control->enabled = enable != 0;
        return wasDisabled ? kTrue : kFalse;
    }
    if (Dialog* dialog = DialogOf(handle)) {
        const bool wasDisabled = !dialog->enabled;
        dialog->enabled = enable != 0;
        return wasDisabled ? kTrue : kFalse;
    }
    return kFalse;
}

BOOL IsWindowEnabled(HWND handle) {
    if (Control* control = ControlOf(handle)) return control->enabled ? kTrue : kFalse;
    if (Dialog* dialog = DialogOf(handle)) return dialog->enabled ? kTrue : kFalse;
    return kFalse;
}

BOOL SetDlgItemText(HWND dialog, int id, const char* text) {
    Control* control = ControlOf(dialog, id);
    if (control == nullptr) return kFalse;
    control->text = text != nullptr ? text : "";
    return kTrue;
}

// Copies at most size-1 characters and always terminates the string. For example, size 5 with
// "Monday" gives "Mond" and returns 4. An unknown control leaves an empty string and returns 0.
UINT GetDlgItemText(HWND dialog, int id, char* buffer, int size) {
    if (buffer == nullptr || size <= 0) return 0;
    buffer[0] = '\0';
    Control* control = ControlOf(dialog, id);
    if (control == nullptr) return 0;
    const std::size_t count = std::min(control->text.size(), static_cast<std::size_t>(size - 1));
    control->text.copy(buffer, count);
    buffer[count] = '\0';
    return static_cast<UINT>(count);
}

// A signed value is reinterpreted as int, so UINT(-1) becomes "-1" when signed and "4294967295"
// when unsigned.
BOOL SetDlgItemInt(HWND dialog, int id, UINT value, BOOL isSigned) {
    const std::string text =
        isSigned ? std::to_string(static_cast<int>(value)) : std::to_string(value);
    return SetDlgItemText(dialog, id, text.c_str());
}

UINT GetDlgItemInt(HWND dialog, int id, BOOL* translated, BOOL isSigned) {
    // Cleared first so that a missing control reports not translated; DialogNumber does the
    // parsing otherwise.
    if (translated != nullptr) *translated = kFalse;
    Control* control = ControlOf(dialog, id);
    if (control == nullptr) return 0;
    return DialogNumber(control->text, translated, isSigned);
}

BOOL CheckDlgButton(HWND dialog, int id, UINT check) {
    Control* control = ControlOf(dialog, id);
    if (control == nullptr || !IsButton(control)) return kFalse;
    // Any value other than BST_CHECKED unchecks the button, and no notification is sent.
    control->checked = check == BST_CHECKED;
    return kTrue;
}

UINT IsDlgButtonChecked(HWND dialog, int id) {
    Control* control = ControlOf(dialog, id);
    return control != nullptr && control->checked ? BST_CHECKED : BST_UNCHECKED;
}

// Sets every button in the id range, check boxes and push buttons included, and returns kTrue even
// when none matched.
BOOL CheckRadioButton(HWND handle, int firstId, int lastId, int checkId) {
    Dialog* dialog = DialogOf(handle);
    if (dialog == nullptr) return kFalse;
    for (auto& control : dialog->controls) {
        const int id = control->resource->id;
        if (id >= firstId && id <= lastId && IsButton(control.get()))
            control->checked = id == checkId;
    }
    return kTrue;
}

// EM_LIMITTEXT applies to any control; every other message works only on combos. An unknown
// control or message returns CB_ERR.
LRESULT SendDlgItemMessage(HWND dialog, int id, UINT message, WPARAM wParam, LPARAM lParam) {
    Control* control = ControlOf(dialog, id);
    if (control == nullptr) return CB_ERR;
    if (message == EM_LIMITTEXT) {
        control->limit = wParam;
        return 1;
    }
    if (!IsCombo(control)) return CB_ERR;
    auto& items = control->items;
    const auto index = static_cast<std::intptr_t>(wParam);
    const bool valid = index >= 0 && index < static_cast<std::intptr_t>(items.size());
    switch (message) {
    case CB_ADDSTRING: {
        Item item{reinterpret_cast<const char*>(lParam), 0};
        std::size_t at = items.size();
        // Sorted combos insert case-insensitively before the first greater item, so equal texts go
        // after the existing one. For example, adding "banana" to ["apple", "Cherry"] inserts it
        // at 1.
        if (control->resource->style & kControlSorted)
            for (at = 0; at < items.size(); ++at)
                if (strcasecmp(item.text.c_str(), items[at].text.c_str()) < 0) break;
        items.insert(items.begin() + static_cast<std::ptrdiff_t>(at), item);
        // Keeps the selection on the same item. For example, selection 1 with an insert at 1 moves
        // it to 2.
        if (control->selection >= static_cast<int>(at)) ++control->selection;
        return static_cast<LRESULT>(at);
    }
    case CB_GETCOUNT:
        return static_cast<LRESULT>(items.size());
    case CB_SETITEMDATA:
        if (!valid) return CB_ERR;
        items[index].data = lParam;
        return 1;
    case CB_GETITEMDATA:
        return valid ? items[index].data : CB_ERR;
    case CB_SETCURSEL:
        // An out-of-range index, such as -1, clears the selection. A drop-down list also clears
        // its text, while a combo edit keeps the text typed into it.
        if (!valid) {
            control->selection = -1;
            if (control->resource->kind == ControlKind::DropDownList) control->text.clear();
            return CB_ERR;
        }
        control->selection = static_cast<int>(index);
        control->text = items[index].text;
        return index;
    case CB_GETCURSEL:
        return control->selection;
    // Case-insensitive and returns the first match; a null string gives CB_ERR.
    case CB_FINDSTRINGEXACT: {
        const char* wanted = reinterpret_cast<const char*>(lParam);
        if (wanted == nullptr) return CB_ERR;
        for (std::size_t i = 0; i < items.size(); ++i)
            if (strcasecmp(items[i].text.c_str(), wanted) == 0) return static_cast<LRESULT>(i);
        return CB_ERR;
    }
    default:
        return CB_ERR;
    }
}

// Properties exist only on dialogs, so SetProp on a control handle fails.
BOOL SetProp(HWND handle, UINT atom, void* data) {
    Dialog* dialog = DialogOf(handle);
    if (dialog == nullptr) return kFalse;
    dialog->properties[atom] = data;
    return kTrue;
}

void* GetProp(HWND handle, UINT atom) {
    Dialog* dialog = DialogOf(handle);
    if (dialog == nullptr) return nullptr;
    auto found = dialog->properties.find(atom);
    return found != dialog->properties.end() ? found->second : nullptr;
}

void* RemoveProp(HWND handle, UINT atom) {
    Dialog* dialog = DialogOf(handle);
    if (dialog == nullptr) return nullptr;
    auto found = dialog->properties.find(atom);
    if (found == dialog->properties.end()) return nullptr;
    void* data = found->second;
    dialog->properties.erase(found);
    return data;
}

// topics is a list of (control id, topic) pairs ending at id 0. The call is recorded whether or
// not its control is listed, and a control handle it does not know records id 0. The result is
// kTrue only when the topic found is nonzero.
BOOL WinHelpForControl(HWND handle, const char* path, UINT command, const DWORD* topics) {
    FakeDialog::HelpCall call;
    call.controlId = GetDlgCtrlID(handle);
    call.path = path != nullptr ? path : "";
    call.command = command;
    for (const DWORD* pair = topics; pair != nullptr && pair[0] != 0; pair += 2)
        if (pair[0] == static_cast<DWORD>(call.controlId)) {
            call.topic = pair[1];
            break;
        }
    State.helpCalls.push_back(call);
    return call.topic != 0 ? kTrue : kFalse;
}
