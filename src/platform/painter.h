// Platform layer: the drawing the clock face needs. Fonts are made from a LOGFONT outside
// painting (on a resize or a font change) and measured; while a paint is under way the host
// hands the face a FacePainter, a small device context over the window's pixels: fill a
// rectangle, select a font, set the text colour, background mode and colour and the text
// alignment, and draw a text at a point. The real layer paints with Qt; the tests record.
#pragma once

#include "platform/font_types.h"
#include "platform/types.h"
#include "platform/window.h"

// What a font measures, in pixels.
struct TEXTMETRIC {
    LONG tmHeight;          // cell height: ascent plus descent
    LONG tmAscent;          // from the top of the cell to the baseline
    LONG tmDescent;         // from the baseline to the bottom of the cell
    LONG tmAveCharWidth;    // average character width; the advance of a fixed-pitch font
    LONG tmExternalLeading; // room the font suggests between lines
};

// Makes a font from `font`: lfHeight is the cell height in pixels (0 lets the platform choose).
// Null when it cannot be made. The font lives until DeleteObject.
HFONT CreateFontIndirectA(const LOGFONT* font);
// Frees a font made by CreateFontIndirectA; nonzero when it did (null gives 0).
BOOL DeleteObject(HFONT font);
// Measures `font` (null: the platform's default font). Nonzero on success.
BOOL GetTextMetricsA(HFONT font, TEXTMETRIC* metrics);

// Background modes of text drawing.
inline constexpr int TRANSPARENT = 1; // only the characters are drawn
inline constexpr int OPAQUE = 2; // the text's cells are first filled with the background colour

// Text alignment: one horizontal and one vertical choice, or-ed.
inline constexpr UINT TA_LEFT = 0;      // x is the left edge of the text
inline constexpr UINT TA_RIGHT = 2;     // x is the right edge
inline constexpr UINT TA_CENTER = 6;    // x is the horizontal centre
inline constexpr UINT TA_TOP = 0;       // y is the top of the cells
inline constexpr UINT TA_BOTTOM = 8;    // y is the bottom of the cells
inline constexpr UINT TA_BASELINE = 24; // y is the baseline

// The device context of one paint, in client pixels. A fresh painter starts with the
// platform's default font, black text, a white opaque background and TA_LEFT | TA_TOP. What it
// draws is clipped to the part of the window being repainted.
struct FacePainter {
    virtual ~FacePainter() = default;
    // Fills `rect` (right and bottom exclusive) with `color`.
    virtual void FillRect(const Rect& rect, COLORREF color) = 0;
    // Makes `font` the font of the texts that follow (null: the default font). Returns the
    // font it replaces.
    virtual HFONT SelectFont(HFONT font) = 0;
    // Metrics of the selected font.
    virtual void GetTextMetrics(TEXTMETRIC* metrics) = 0;
    // Returns the previous value of each.
    virtual COLORREF SetTextColor(COLORREF color) = 0;
    virtual COLORREF SetBkColor(COLORREF color) = 0;
    virtual int SetBkMode(int mode) = 0;
    virtual UINT SetTextAlign(UINT align) = 0;
    // Width in pixels of the first `length` characters of `text` in the selected font.
    virtual int TextWidth(const char* text, int length) = 0;
    // Draws the first `length` characters of `text` at (x, y) by the alignment, in the text
    // colour, over the background colour when the mode is OPAQUE.
    virtual void TextOut(int x, int y, const char* text, int length) = 0;
};
