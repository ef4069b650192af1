// The window-side calls a service without a display answers: there is no dialog, About box,
// font choice, history chart or help window to show, so each reports that it could not be
// shown (or does nothing), and a dialog asked for is named once on stderr. The face's fonts are
// placeholders that measure like a small fixed-pitch font; the face is never painted. The
// window's placement is kept as the settings gave it, so a save writes back what it read.
#include <cstdio>
#include <mutex>

#include "platform/about_box.h"
#include "platform/dialog.h"
#include "platform/font_dialog.h"
#include "platform/gdi.h"
#include "platform/history_chart.h"
#include "platform/main_window.h"
#include "platform/message_box.h"
#include "platform/painter.h"

struct FontObject {
    LOGFONT font; // what it was made from
};

namespace {

struct NoDisplayGlobals {
    std::mutex lock;             // guards the fields below
    WINDOWPLACEMENT placement{}; // the last placement given to the window
    bool placed = false;         // a placement was given
};
NoDisplayGlobals NoDisplay;

} // namespace

INT_PTR DialogBoxParam(void*, UINT templateId, HWND, DLGPROC, LPARAM) {
    std::fprintf(stderr, "quorvane: dialog %u cannot be shown without a display; edit NUV.INI\n",
                 templateId);
    return -1;
}
BOOL EndDialog(HWND, INT_PTR) {
    return kFalse;
}
HWND GetDlgItem(HWND, int) {
    return nullptr;
}
int GetDlgCtrlID(HWND) {
    return 0;
}
HWND GetParent(HWND) {
    return nullptr;
}
BOOL EnableWindow(HWND, BOOL) {
    return kFalse;
}
BOOL SetDlgItemText(HWND, int, const char*) {
    return kFalse;
}
UINT GetDlgItemText(HWND, int, char* buffer, int size) {
    if (buffer != nullptr && size > 0) buffer[0] = '\0';
    return 0;
}
BOOL SetDlgItemInt(HWND, int, UINT, BOOL) {
    return kFalse;
}
UINT GetDlgItemInt(HWND, int, BOOL* translated, BOOL) {
    if (translated != nullptr) *translated = kFalse;
    return 0;
}
BOOL CheckDlgButton(HWND, int, UINT) {
    return kFalse;
}
UINT IsDlgButtonChecked(HWND, int) {
    return BST_UNCHECKED;
}
BOOL CheckRadioButton(HWND, int, int, int) {
    return kFalse;
}
LRESULT SendDlgItemMessage(HWND, int, UINT, WPARAM, LPARAM) {
    return CB_ERR;
}
BOOL SetProp(HWND, UINT, void*) {
    return kFalse;
}
void* GetProp(HWND, UINT) {
    return nullptr;
}
void* RemoveProp(HWND, UINT) {
    return nullptr;
}
BOOL WinHelpForControl(HWND, const char*, UINT, const DWORD*) {
    return kFalse;
}

int RunAboutBox(HWND, const AboutTemplate*, AboutBoxProc) {
    return -1;
}
BOOL EndAboutBox(HWND, int) {
    return kFalse;
}
BOOL ChooseFontA(CHOOSEFONT*) {
    return kFalse;
}
BOOL ShowHistoryChart(HWND) {
    return kFalse;
}

HFONT CreateFontIndirectA(const LOGFONT* font) {
    if (font == nullptr) return nullptr;
    return new FontObject{*font};
}
BOOL DeleteObject(HFONT font) {
    if (font == nullptr) return kFalse;
    delete font;
    return kTrue;
}
BOOL GetTextMetricsA(HFONT font, TEXTMETRIC* metrics) {
    if (metrics == nullptr) return kFalse;
    const LONG height = font != nullptr && font->font.lfHeight > 0 ? font->font.lfHeight : 12;
    metrics->tmHeight = height;
    metrics->tmAscent = height - height / 5;
    metrics->tmDescent = height / 5;
    metrics->tmAveCharWidth = (height * 3 + 4) / 5;
    metrics->tmExternalLeading = 0;
    return kTrue;
}

// The button face of the desktop's default palette, as the window program would read it.
COLORREF GetSysColor(int index) {
    switch (index) {
    case COLOR_BTNSHADOW:
        return 0x009F9F9F;
    case COLOR_BTNHIGHLIGHT:
        return 0x00FFFFFF;
    default:
        return 0x00EFEFEF;
    }
}

BOOL SetWindowPlacement(HWND window, const WINDOWPLACEMENT* placement) {
    if (window == nullptr || placement == nullptr) return kFalse;
    std::lock_guard<std::mutex> hold(NoDisplay.lock);
    NoDisplay.placement = *placement;
    NoDisplay.placed = true;
    return kTrue;
}
BOOL GetWindowPlacement(HWND window, WINDOWPLACEMENT* placement) {
    if (window == nullptr || placement == nullptr) return kFalse;
    std::lock_guard<std::mutex> hold(NoDisplay.lock);
    if (!NoDisplay.placed) return kFalse;
    *placement = NoDisplay.placement;
    return kTrue;
}
BOOL CloseWindow(HWND) {
    return kTrue;
}
BOOL MoveWindow(HWND, int, int, int, int, BOOL) {
    return kTrue;
}
int GetScreenWorkAreas(RECT*, int) {
    return 0;
}
