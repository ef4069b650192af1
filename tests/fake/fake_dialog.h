// The fake platform's dialogs: a dialog made from its template keeps every control's state in
// memory (text, check mark, enabled, list items and selection, text limit), and the test works
// it as a user would: click a button, type into a field, choose a list item, ask for help.
// Each action changes the control the way the real control would and then sends the dialog
// procedure the notification the real one sends. Context-help calls are recorded.
// For the test's own thread only; Reset() between tests (a fixture's SetUp).
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/dialog.h"

namespace FakeDialog {

struct HelpCall {
    int controlId = 0;
    std::string path;
    UINT command = 0;
    DWORD topic = 0; // the topic found in the table, 0 when none
};

// Closes every dialog still open (without WM_DESTROY), forgets the help calls and the driver.
void Reset();

// What DialogBoxParam does while "the user" has the dialog: called once, right after
// WM_INITDIALOG, with the dialog. When it returns with the dialog still open, DialogBoxParam
// returns 0 (as if the dialog were killed), after WM_DESTROY. Without a driver the dialog
// shows and is left at once the same way.
void OnOpen(std::function<void(HWND dialog)> driver);

// Opens a dialog without a modal loop: WM_INITDIALOG is sent, its answer stored in
// *initResult when given. Close() sends WM_DESTROY and forgets it.
HWND Open(UINT templateId, HWND owner, DLGPROC procedure, LPARAM param,
          INT_PTR* initResult = nullptr);
void Close(HWND dialog);

// ---- the user ----
// A click on a button: false (and nothing happens) when it is disabled or no button.
bool Click(HWND dialog, int id);
// Replaces the text of an edit field or of a combo box's edit field, as typed (cut at the
// field's limit); a combo box then has no item selected. False for a disabled control.
bool Type(HWND dialog, int id, const std::string& text);
// Chooses item `index` of a combo box's list. False for a disabled control or a bad index.
bool Choose(HWND dialog, int id, int index);
// F1 on control `id` (WM_HELP for it), and a right click on it (WM_CONTEXTMENU). The answer
// of the dialog procedure.
INT_PTR PressF1(HWND dialog, int id);
INT_PTR RightClick(HWND dialog, int id);

// ---- what the dialog shows ----
std::string Text(HWND dialog, int id);
bool Checked(HWND dialog, int id);
bool Enabled(HWND dialog, int id);
std::vector<std::string> Items(HWND dialog, int id);
int Selection(HWND dialog, int id); // -1 when no item is selected
bool IsOpen(HWND dialog);
// The result given to EndDialog, once it was called.
bool Ended(HWND dialog, INT_PTR* result = nullptr);

std::vector<HelpCall> HelpCalls();

} // namespace FakeDialog
