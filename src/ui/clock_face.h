// The clock face: the client area of the main window shows the local time in large
// characters, optionally the date with the day name below it, optionally raised ("3D"), and a
// status word in place of the time while a run is in progress. The face scales with the
// window: every layout remakes its six fonts from the client size. The window procedure calls
// LayoutFace on WM_SIZE, PaintFace on WM_PAINT and ChooseFaceFont for the Font command.
//
// Thread: the window thread only (the status word it reads is copied under its own lock).
#pragma once

#include <cstdint>

#include "platform/painter.h"
#include "platform/types.h"
#include "platform/window.h"

// The face's layout, in client pixels, recomputed at every layout.
struct FaceLayoutState {
    std::int32_t CenterX = 0;        // horizontal centre of the time and the date
    std::int32_t TimeBaselineY = 0;  // baseline of the time line
    std::int32_t DateTopY = 0;       // top of the date line
    std::int32_t TimeFontHeight = 0; // cell height of the time fonts; 0 until a layout ran
    std::int32_t DateFontHeight = 0; // cell height of the date fonts
    std::int32_t ClientWidth = 0;    // the client size of the last layout (a rebuild reuses it)
    std::int32_t ClientHeight = 0;
    // The date line, built at every paint: at most 15 characters for a real date; the room
    // beyond keeps any 16-bit field whole.
    char FaceDateText[32] = {};
};

extern FaceLayoutState FaceLayout;

// WM_SIZE: lays the face out for a client area of `clientWidth` x `clientHeight` pixels:
// remakes the six fonts, sets the layout above, Engine.TextLeft, Engine.CharWidth and the top,
// right and bottom of Engine.DirtyRect, and invalidates the whole client area with erasing.
// 0 when the window has no connection record, else 1.
std::int32_t LayoutFace(HWND window, int clientWidth, int clientHeight);

// WM_PAINT: paints the face into `painter`, whose clip is the part being repainted; `client`
// is the whole client rectangle. Fills the background with the button face, then draws the
// time (or the status word) and, with ShowDate, the date line. The first paint after start-up
// minimises the window when the program is to start as an icon. 0 when the window has no
// connection record (nothing is drawn), else 1.
std::int32_t PaintFace(HWND window, FacePainter& painter, const Rect& client);

// The Font command: lets the user choose a fixed-pitch font and a colour; when confirmed the
// face takes them and is laid out again. 0 when the window has no connection record, else 1.
std::int32_t ChooseFaceFont(HWND window);

// Remakes the six fonts from the face's font description and lays the face out again.
void RebuildFaceFonts(HWND window);

// Frees the six fonts of the window's record (the end of the program). Nothing without a record.
void DeleteFaceFonts(HWND window);
