// The Qt half's fonts: a font made from a LOGFONT is a QFont whose cell (ascent plus
// descent) is the LOGFONT's height in pixels, with its family, weight, italic, underline,
// strike-out and fixed pitch. "Courier New" resolves through fontconfig (Liberation Mono).
#pragma once

#include <QColor>
#include <QFont>
#include <QFontMetrics>
#include <QPainterPath>
#include <QPoint>
#include <QRect>
#include <QString>
#include <array>
#include <vector>

#include "platform/font_types.h"
#include "platform/types.h"

// A font with what painting needs of it, measured once: the face paints the same few
// characters every second in the same fonts, and a font lives from one layout to the next.
struct FontObject {
    explicit FontObject(const QFont& made);

    // What a text of one character needs, learnt the first time it is drawn.
    struct Glyph {
        bool known = false;
        int advance = 0; // the width the text call gives it
        QRect ink;       // its ink, relative to the pen's point on the baseline
        // Large glyphs are not kept as pictures by Qt and are outlined anew at every draw. The
        // face draws each character at a few fixed points, so the outline made at each point
        // (and the painter's shift) it comes back to is kept here and filled as the text call
        // fills it; it is used only where it gave the text call's very pixels when it was made.
        struct Placed {
            QPoint pen;           // the pen's point on the baseline
            QPoint shift;         // how far the painter moved what it drew
            bool made = false;    // the outline was made (the second time it was drawn here)
            bool same = false;    // filling `outline` gives the text call's pixels
            QPainterPath outline; // at `pen`
        };
        std::vector<Placed> placed;
    };
    // The measures of a text of several characters: the last one asked for (the date line,
    // a status word), since the face draws each of them several times a paint.
    struct Text {
        QString text;
        int advance = 0;
        QRect ink;
    };

    QFont font;
    QFontMetrics metrics; // of `font`
    int ascent;           // metrics.ascent()
    int height;           // metrics.height()
    std::array<Glyph, 256> glyphs;
    Text lastText;
};

// The QFont a LOGFONT describes; a height of 0 gives a 16-pixel cell.
QFont QtFontFromLogFont(const LOGFONT& description);
// Writes the family, weight, italic, underline and strike-out of `font` into `description`;
// the height, character set and pitch stay.
void QtFontIntoLogFont(const QFont& font, LOGFONT* description);
// The font a null HFONT stands for: the application's fixed-pitch font at a 16-pixel cell.
const QFont& QtDefaultFaceFont();
FontObject& QtDefaultFaceObject();

inline QColor QtColorOf(COLORREF color) {
    return QColor(static_cast<int>(color & 0xFF), static_cast<int>((color >> 8) & 0xFF),
                  static_cast<int>((color >> 16) & 0xFF));
}

inline COLORREF ColorRefOf(const QColor& color) {
    return static_cast<COLORREF>(color.red()) | (static_cast<COLORREF>(color.green()) << 8) |
           (static_cast<COLORREF>(color.blue()) << 16);
}
