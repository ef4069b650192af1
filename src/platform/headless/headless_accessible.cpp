// Accessibility without a display: no assistive technology listens, so what the window tells
// it goes nowhere, and there are no user formats (the caller falls back to its own).
#include "platform/accessible.h"

int GetTimeFormat(DWORD, const TimeRecord*, char*, int) {
    return 0;
}

int GetDateFormat(DWORD, const TimeRecord*, char*, int) {
    return 0;
}

BOOL SetClientAccessibleText(HWND, const char*, const char*) {
    return 1;
}
