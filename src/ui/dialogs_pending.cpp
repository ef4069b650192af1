// Stand-in for the About dialog until it is here: it opens nothing.
#include "platform/message_box.h"
#include "ui/dialogs.h"

int RunAboutDialog(HWND) {
    return IDCANCEL;
}
