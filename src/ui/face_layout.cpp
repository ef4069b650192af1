// The clock face's layout: on every resize the six fonts are made again from the client size,
// and the places of the time and date lines, the left edge and step of the time's characters
// and the part repainted each second are set. Also the Font command's rebuild.
#include <cstdint>

#include "clock/settings.h"
#include "engine/engine_state.h"
#include "link/serial_port.h"
#include "platform/message_box.h"
#include "platform/painter.h"
#include "ui/clock_face.h"

FaceLayoutState FaceLayout;

namespace {

void DeleteFont(HFONT& font) {
    if (font != nullptr) DeleteObject(font);
    font = nullptr;
}

void DeleteTimeFonts(ConnectionRecord* record) {
    DeleteFont(record->TimeFont);
    DeleteFont(record->TimeShadowFont);
    DeleteFont(record->TimeHighlightFont);
}

void DeleteDateFonts(ConnectionRecord* record) {
    DeleteFont(record->DateFont);
    DeleteFont(record->DateShadowFont);
    DeleteFont(record->DateHighlightFont);
}

// The three date fonts: the face's font as it stands, at `height`.
void CreateDateFonts(ConnectionRecord* record, std::int32_t height) {
    record->FaceLogFont.lfHeight = height;
    record->DateFont = CreateFontIndirectA(&record->FaceLogFont);
    record->DateShadowFont = CreateFontIndirectA(&record->FaceLogFont);
    record->DateHighlightFont = CreateFontIndirectA(&record->FaceLogFont);
}

// The three time fonts: the face's font at its current height, never italic.
void CreateTimeFonts(ConnectionRecord* record) {
    BYTE italic = record->FaceLogFont.lfItalic;
    record->FaceLogFont.lfItalic = 0;
    record->TimeFont = CreateFontIndirectA(&record->FaceLogFont);
    record->TimeShadowFont = CreateFontIndirectA(&record->FaceLogFont);
    record->TimeHighlightFont = CreateFontIndirectA(&record->FaceLogFont);
    record->FaceLogFont.lfItalic = italic;
}

} // namespace

std::int32_t LayoutFace(HWND window, int clientWidth, int clientHeight) {
    ConnectionRecord* record = ConnectionOf(window);
    if (record == nullptr) return 0;

    // Step 1: the fonts of the previous layout go.
    DeleteTimeFonts(record);
    DeleteDateFonts(record);

    // Step 2: the client rectangle.
    const std::int32_t left = 0, top = 0;
    const std::int32_t right = clientWidth > 0 ? clientWidth : 0;
    const std::int32_t bottom = clientHeight > 0 ? clientHeight : 0;
    const std::int32_t width = right - left;
    const std::int32_t height = bottom - top;
    FaceLayout.ClientWidth = width;
    FaceLayout.ClientHeight = height;
    Engine.DirtyRect.top = top;
    Engine.DirtyRect.right = right;

    if (settings.showDate) {
        // Step 3: the time in the upper half, the date below it.
        Engine.DirtyRect.bottom = (top + bottom) / 2;
        FaceLayout.CenterX = width / 2;
        FaceLayout.TimeBaselineY = 2 * height / 5;
        FaceLayout.DateTopY = 3 * height / 5;
        std::int32_t size = width < 2 * height ? width : 2 * height;
        FaceLayout.DateFontHeight = size / (settings.dayOfWeekStyle + 6);
        CreateDateFonts(record, FaceLayout.DateFontHeight);
        FaceLayout.TimeFontHeight = 2 * size / 9;
    } else {
        // Step 4: the time alone, centred on the window's middle.
        Engine.DirtyRect.bottom = bottom;
        FaceLayout.CenterX = width / 2;
        FaceLayout.TimeBaselineY = height / 2;
        FaceLayout.DateTopY = 3 * height / 5;
        FaceLayout.TimeFontHeight = 2 * width / 9;
        if (FaceLayout.TimeFontHeight > height) FaceLayout.TimeFontHeight = height;
        CreateDateFonts(record, FaceLayout.TimeFontHeight); // made, not drawn
        FaceLayout.TimeBaselineY += FaceLayout.TimeFontHeight / 2 - FaceLayout.TimeFontHeight / 6;
    }

    // Step 5: the time fonts.
    record->FaceLogFont.lfHeight = FaceLayout.TimeFontHeight;
    CreateTimeFonts(record);
    if (record->TimeFont == nullptr) MessageBeep(0);

    // Step 6: the step between the time's characters and where the first one stands.
    TEXTMETRIC metrics{};
    if (!GetTextMetricsA(record->TimeFont, &metrics)) metrics = TEXTMETRIC{};
    record->CharWidth = metrics.tmAveCharWidth;
    record->LineHeight = metrics.tmHeight + metrics.tmExternalLeading;
    Engine.CharWidth = record->CharWidth;
    Engine.TextLeft = FaceLayout.CenterX - 4 * record->CharWidth;

    // Step 7: everything is drawn again.
    Rect client{left, top, right, bottom};
    InvalidateRect(window, &client, kTrue);
    return 1;
}

void RebuildFaceFonts(HWND window) {
    ConnectionRecord* record = ConnectionOf(window);
    if (record == nullptr) return;
    if (FaceLayout.TimeFontHeight != 0) {
        // A layout has run: the layout remakes all six fonts at the sizes of the client area.
        LayoutFace(window, FaceLayout.ClientWidth, FaceLayout.ClientHeight);
        return;
    }
    // No layout yet: the time fonts from the description as it stands; the first WM_SIZE lays
    // the face out.
    DeleteTimeFonts(record);
    record->TimeFont = CreateFontIndirectA(&record->FaceLogFont);
    record->TimeShadowFont = CreateFontIndirectA(&record->FaceLogFont);
    record->TimeHighlightFont = CreateFontIndirectA(&record->FaceLogFont);
}

void DeleteFaceFonts(HWND window) {
    ConnectionRecord* record = ConnectionOf(window);
    if (record == nullptr) return;
    DeleteTimeFonts(record);
    DeleteDateFonts(record);
}
