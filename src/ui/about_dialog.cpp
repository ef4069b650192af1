// The About command's box: the program's icon, name and version (resource 100). Every way out
// (OK, Enter, Esc, the close box) ends it with 1.
#include "platform/about_box.h"
#include "platform/window.h"
#include "ui/dialogs.h"

namespace {

constexpr UINT kOk = 1;
constexpr UINT kCancel = 2;

BOOL AboutDialogProc(HWND box, UINT message, WPARAM wParam, LPARAM) {
    if (message == kAboutBoxOpened) return kTrue; // the default focus: OK
    if (message == WM_COMMAND) {
        const UINT id = static_cast<UINT>(wParam & 0xFFFF);
        if (id == kOk || id == kCancel) {
            EndAboutBox(box, 1);
            return kTrue;
        }
    }
    return kFalse;
}

} // namespace

int RunAboutDialog(HWND window) {
    return RunAboutBox(window, FindAboutTemplate(), AboutDialogProc);
}
