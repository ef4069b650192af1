// Stand-ins for the Configuration and About dialogs until they are here: neither opens; the
// configuration takes the path of a dialog left with Cancel.
#include "platform/message_box.h"
#include "ui/dialogs.h"

int RunConfigurationDialog(HWND, ConnectionRecord*) {
    return IDCANCEL;
}

int RunAboutDialog(HWND) {
    return IDCANCEL;
}
