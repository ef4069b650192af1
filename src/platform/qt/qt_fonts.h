// The Qt half's fonts: a font made from a LOGFONT is a QFont whose cell (ascent plus
// descent) is the LOGFONT's height in pixels, with its family, weight, italic, underline,
// strike-out and fixed pitch. "Courier New" resolves through fontconfig (Liberation Mono).
#pragma once

#include <QColor>
#include <QFont>

#include "platform/font_types.h"
#include "platform/types.h"

struct FontObject {
    QFont font;
};

// The QFont a LOGFONT describes; a height of 0 gives a 16-pixel cell.
QFont QtFontFromLogFont(const LOGFONT& description);
// Writes the family, weight, italic, underline and strike-out of `font` into `description`;
// the height, character set and pitch stay.
void QtFontIntoLogFont(const QFont& font, LOGFONT* description);
// The font a null HFONT stands for: the application's fixed-pitch font at a 16-pixel cell.
const QFont& QtDefaultFaceFont();

inline QColor QtColorOf(COLORREF color) {
    return QColor(static_cast<int>(color & 0xFF), static_cast<int>((color >> 8) & 0xFF),
                  static_cast<int>((color >> 16) & 0xFF));
}

inline COLORREF ColorRefOf(const QColor& color) {
    return static_cast<COLORREF>(color.red()) | (static_cast<COLORREF>(color.green()) << 8) |
           (static_cast<COLORREF>(color.blue()) << 16);
}
