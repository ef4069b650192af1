// Painting the clock face: the background, the time one character at a time at a fixed step
// (or the status word centred in its place), the date line, each drawn three times when
// raised (a white copy up and left, a black copy down and right, the face colour on top). The
// first paint after start-up minimises the window when the program starts as an icon.
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "clock/calendar.h"
#include "clock/settings.h"
#include "engine/engine_state.h"
#include "link/serial_port.h"
#include "platform/main_window.h"
#include "platform/message_box.h"
#include "platform/painter.h"
#include "ui/clock_face.h"

namespace {

constexpr COLORREF kWhite = 0x00FFFFFF;
constexpr COLORREF kBlack = 0x00000000;

// The date line: day first for the European services, month first for the USA; with a
// day-of-week style the day name comes last, cut to two letters (for good) with style 1.
void BuildFaceDateText(const TimeRecord& now) {
    unsigned first = now.wMonth;
    unsigned second = now.wDay;
    if (DayFirstDateOrder(settings.country)) {
        first = now.wDay;
        second = now.wMonth;
    }
    unsigned year = now.wYear % 100u;
    char* text = FaceLayout.FaceDateText;
    const std::size_t size = sizeof FaceLayout.FaceDateText;
    if (settings.dayOfWeekStyle == 0) {
        std::snprintf(text, size, " %u/%02u/%02u ", first, second, year);
        return;
    }
    char* dayName = Engine.DayNameTable[now.wDayOfWeek % 7];
    if (settings.dayOfWeekStyle == 1) dayName[2] = '\0'; // the cut stays in the table
    std::snprintf(text, size, " %u/%02u/%02u %s ", first, second, year, dayName);
}

// The time item at (dx, dy): the status word centred on the time's baseline, or the time text
// one character per CharWidth from TextLeft (half a character further with a one-digit hour).
void DrawTimeItem(FacePainter& painter, const char* status, std::int32_t charWidth, int dx,
                  int dy) {
    if (status[0] != '\0') {
        painter.SetTextAlign(TA_CENTER | TA_BASELINE);
        painter.TextOut(FaceLayout.CenterX + dx, FaceLayout.TimeBaselineY + dy, status,
                        static_cast<int>(std::strlen(status)));
        return;
    }
    painter.SetTextAlign(TA_LEFT | TA_BASELINE);
    const char* time = Engine.TimeText;
    const std::size_t length = std::strlen(time);
    std::int32_t x = Engine.TextLeft;
    if (length == 8) x += charWidth / 2;
    for (std::size_t i = 0; i < length; ++i) {
        painter.TextOut(x + dx, FaceLayout.TimeBaselineY + dy, time + i, 1);
        x += charWidth;
    }
}

// The first paint of a program started as an icon: minimised at its saved place.
void MinimiseAtStart(HWND window) {
    WINDOWPLACEMENT placement = settings.placement;
    placement.length = 44;
    placement.flags = WPF_SETMINPOSITION;
    placement.showCmd = SW_SHOWMINIMIZED;
    settings.placement = placement;
    if (!SetWindowPlacement(window, &placement)) {
        CloseWindow(window);
        MessageBeep(0);
    }
    settings.startMinimized = 0;
}

} // namespace

std::int32_t PaintFace(HWND window, FacePainter& painter, const Rect& client) {
    ConnectionRecord* record = ConnectionOf(window);
    if (record == nullptr) return 0;

    // Step 1: the date line of this paint.
    BuildFaceDateText(Engine.NowSample.Load());
    char status[StatusText::kSize];
    Engine.OverrideText.CopyTo(status);

    // Step 2: the window's background, and an opaque text background of the same colour, so
    // that a character drawn over an old one replaces it.
    const COLORREF buttonFace = GetSysColor(COLOR_BTNFACE);
    painter.FillRect(client, buttonFace);
    painter.SetBkMode(OPAQUE);
    painter.SetBkColor(buttonFace);

    // Step 3: the time line. The painter's own font is kept to be selected back at the end.
    const HFONT original = painter.SelectFont(record->TimeFont);
    const std::int32_t charWidth = record->CharWidth;
    const int offset = charWidth / 100 + 1;
    const bool raised = settings.threeD != 0;
    if (raised) {
        painter.SelectFont(record->TimeHighlightFont);
        painter.SetTextColor(kWhite);
        DrawTimeItem(painter, status, charWidth, -1, -1);
        painter.SelectFont(record->TimeShadowFont);
        painter.SetTextColor(kBlack);
        painter.SetBkMode(TRANSPARENT);
        DrawTimeItem(painter, status, charWidth, offset, offset);
    }
    painter.SelectFont(record->TimeFont);
    painter.SetTextColor(record->FaceColor);
    DrawTimeItem(painter, status, charWidth, 0, 0);

    // Step 4: the date line.
    if (settings.showDate) {
        const char* date = FaceLayout.FaceDateText;
        const int length = static_cast<int>(std::strlen(date));
        painter.SetTextAlign(TA_CENTER | TA_TOP);
        if (raised) {
            painter.SetBkMode(OPAQUE);
            painter.SelectFont(record->DateHighlightFont);
            painter.SetTextColor(kWhite);
            painter.TextOut(FaceLayout.CenterX - 1, FaceLayout.DateTopY - 1, date, length);
            painter.SelectFont(record->DateShadowFont);
            painter.SetTextColor(kBlack);
            painter.SetBkMode(TRANSPARENT);
            painter.TextOut(FaceLayout.CenterX + offset, FaceLayout.DateTopY + offset, date,
                            length);
            painter.SetTextColor(record->FaceColor);
        }
        painter.SelectFont(record->DateFont);
        painter.TextOut(FaceLayout.CenterX, FaceLayout.DateTopY, date, length);
    }

    // Step 5: the font the painter came with.
    painter.SelectFont(original);

    // Step 6: a program started as an icon shows its face once, then minimises.
    if (settings.startMinimized) MinimiseAtStart(window);
    return 1;
}
