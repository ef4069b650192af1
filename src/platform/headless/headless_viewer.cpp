// The plain text viewer without a window side: there is no window to show a file in, so no
// file is ever shown.
#include "platform/main_window.h"

BOOL ShowTextFile(const char*, const char*) {
    return kFalse;
}
