// Stand-in for the Configuration dialog until it is here: it does not open and takes the path
// of a dialog left with Cancel.
#include "platform/message_box.h"
#include "ui/dialogs.h"

int RunConfigurationDialog(HWND, ConnectionRecord*) {
    return IDCANCEL;
}
