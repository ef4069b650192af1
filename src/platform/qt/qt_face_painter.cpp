// The clock face's painter on Qt: text drawn at a point by the alignment, with its cells
// filled first in the background colour when the background mode is opaque. What the face
// draws every second is cheap: a text none of whose pixels fall in the part being repainted is
// skipped, a character's measures are taken once per font, and a large character (which Qt
// outlines and fills anew at every draw) is filled from the outline kept with its font.
#include "platform/qt/qt_face_painter.h"

#include <QImage>
#include <QPaintEngine>
#include <QString>
#include <cstdlib>
#include <cstring>

#include "platform/qt/qt_fonts.h"

namespace {

QString TextOf(const char* text, int length) {
    if (text == nullptr || length <= 0) return QString();
    return QString::fromLatin1(text, length); // received modem lines are bytes
}

// Qt's raster painter keeps glyphs below this pixel size as pictures and fills the outline of
// larger ones at every draw (QT_MAX_CACHED_GLYPH_SIZE moves the limit).
int LargestKeptGlyph() {
    static const int largest = [] {
        const char* given = std::getenv("QT_MAX_CACHED_GLYPH_SIZE");
        const int value = given != nullptr ? std::atoi(given) : 0;
        return value > 0 ? value : 64;
    }();
    return largest;
}

// Fonts whose large glyphs Qt fills from their outline: big enough, antialiased, and without
// the lines (underline, strike-out) the text call draws besides the glyphs. (A font Qt draws
// otherwise, a bitmap font say, fails the check of SamePixels and keeps the text call.)
bool OutlinedByQt(const QFont& font) {
    const int pixels = font.pixelSize();
    return pixels >= LargestKeptGlyph() && !font.underline() && !font.strikeOut() &&
           !font.overline() && (font.styleStrategy() & QFont::NoAntialias) == 0;
}

// Fills `outline` as the raster painter fills a large glyph of the text call: in the pen's
// colour, antialiased.
void FillOutline(QPainter* painter, const QPainterPath& outline, const QColor& color) {
    if (outline.isEmpty()) return;
    const QPainter::RenderHints hints = painter->renderHints();
    painter->setRenderHint(QPainter::Antialiasing, true);
    painter->fillPath(outline, color);
    painter->setRenderHints(hints, true);
    painter->setRenderHints(~hints, false);
}

// Whether filling `outline` gives exactly the pixels the text call gives `character` at the
// pen's point `pen`, on a painter that moves what it draws by `shift`: both drawn so on
// scratch images, in a colour that is neither black nor white over another. (The outline's
// points, and so its pixels, depend on where it is made and moved to, so it is checked, and
// kept, for the very point and shift it is drawn at.)
bool SamePixels(const QFont& font, QChar character, QPoint pen, QPoint shift,
                const QPainterPath& outline, const QRect& ink) {
    const QRect drawn =
        ink.translated(pen).united(outline.boundingRect().toAlignedRect()).adjusted(-4, -4, 4, 4);
    const QRect area = drawn.translated(shift).intersected(QRect(0, 0, 1 << 14, 1 << 14));
    if (area.isEmpty()) return false;
    static QImage byText, byOutline; // grown to the largest face drawn so far
    const QSize needed(area.right() + 1, area.bottom() + 1);
    if (byText.width() < needed.width() || byText.height() < needed.height()) {
        const QSize size = needed.expandedTo(byText.size());
        byText = QImage(size, QImage::Format_ARGB32_Premultiplied);
        byOutline = QImage(size, QImage::Format_ARGB32_Premultiplied);
    }
    const QColor ground(0x40, 0xC0, 0xC0), color(0x80, 0x80, 0x40);
    {
        QPainter painter(&byText);
        painter.fillRect(area, ground);
        painter.translate(shift);
        painter.setFont(font);
        painter.setPen(color);
        painter.drawText(pen, QString(character));
    }
    {
        QPainter painter(&byOutline);
        painter.fillRect(area, ground);
        painter.translate(shift);
        FillOutline(&painter, outline, color);
    }
    const std::size_t bytes = static_cast<std::size_t>(area.width()) * 4;
    for (int y = area.top(); y <= area.bottom(); ++y)
        if (std::memcmp(byText.constScanLine(y) + area.left() * 4,
                        byOutline.constScanLine(y) + area.left() * 4, bytes) != 0)
            return false;
    return true;
}

// The hints a fresh painter starts with: the outlines are checked, and used, only under them.
QPainter::RenderHints FreshHints() {
    static const QPainter::RenderHints hints = [] {
        QImage image(1, 1, QImage::Format_ARGB32_Premultiplied);
        QPainter painter(&image);
        return painter.renderHints();
    }();
    return hints;
}

// The measures of one character of `object`'s font.
FontObject::Glyph& GlyphOf(FontObject& object, unsigned char code) {
    FontObject::Glyph& glyph = object.glyphs[code];
    if (!glyph.known) {
        const QString text = QString::fromLatin1(reinterpret_cast<const char*>(&code), 1);
        glyph.advance = object.metrics.horizontalAdvance(text);
        glyph.ink = object.metrics.boundingRect(text);
        glyph.known = true;
    }
    return glyph;
}

// The outline of the character `code` kept for `pen` and `shift`, when one was made there and
// gives the text call's pixels.
const QPainterPath* KeptOutlineAt(FontObject& object, unsigned char code, QPoint pen,
                                  QPoint shift) {
    for (const FontObject::Glyph::Placed& placed : object.glyphs[code].placed)
        if (placed.pen == pen && placed.shift == shift)
            return placed.same ? &placed.outline : nullptr;
    return nullptr;
}

// The outline of the character `code` at `pen` on a painter that moves it by `shift`: the
// text call draws it the first time (a point the face does not come back to costs nothing
// more), the outline is made and checked the second time; null when the text call is to draw.
const QPainterPath* OutlineAt(FontObject& object, unsigned char code, QPoint pen, QPoint shift) {
    constexpr std::size_t kMostPoints = 32; // the face's cells and layers need far fewer
    FontObject::Glyph& glyph = GlyphOf(object, code);
    FontObject::Glyph::Placed* found = nullptr;
    for (FontObject::Glyph::Placed& placed : glyph.placed)
        if (placed.pen == pen && placed.shift == shift) found = &placed;
    if (found == nullptr) {
        if (glyph.placed.size() < kMostPoints) {
            glyph.placed.emplace_back();
            glyph.placed.back().pen = pen;
            glyph.placed.back().shift = shift;
        }
        return nullptr;
    }
    if (!found->made) {
        const QChar character = QChar::fromLatin1(static_cast<char>(code));
        found->made = true;
        found->outline.addText(pen, object.font, QString(character)); // as the text call does
        found->outline.setFillRule(Qt::WindingFill);                  // lay it out and fill it
        found->same = SamePixels(object.font, character, pen, shift, found->outline, glyph.ink);
        if (!found->same) found->outline = QPainterPath();
    }
    return found->same ? &found->outline : nullptr;
}

// The measures of a text of several characters, kept for the last one asked for.
const FontObject::Text& TextMeasures(FontObject& object, const QString& text) {
    FontObject::Text& last = object.lastText;
    if (last.text != text || last.text.isNull()) {
        last.text = text;
        last.advance = object.metrics.horizontalAdvance(text);
        last.ink = object.metrics.boundingRect(text);
    }
    return last;
}

} // namespace

QtFacePainter::QtFacePainter(QPainter* painter, const QRegion& exposed)
    : painter_(painter), exposed_(exposed) {
    // The outlines give the text call's pixels on a raster painter that only moves what it
    // draws, by whole pixels, and blends it plainly, with the text antialiased as by default.
    const QTransform device = painter_->deviceTransform();
    shift_ = QPoint(static_cast<int>(device.dx()), static_cast<int>(device.dy()));
    outlines_ = painter_->paintEngine() != nullptr &&
                painter_->paintEngine()->type() == QPaintEngine::Raster &&
                device.type() <= QTransform::TxTranslate && device.dx() == shift_.x() &&
                device.dy() == shift_.y() && painter_->renderHints() == FreshHints() &&
                painter_->opacity() == 1.0 &&
                painter_->compositionMode() == QPainter::CompositionMode_SourceOver;
}

FontObject& QtFacePainter::CurrentFont() const {
    return font_ != nullptr ? *font_ : QtDefaultFaceObject();
}

bool QtFacePainter::Visible(const QRect& area) const {
    if (painter_->hasClipping() && !painter_->clipBoundingRect().toAlignedRect().intersects(area))
        return false;
    return exposed_.isEmpty() || exposed_.intersects(area);
}

void QtFacePainter::FillRect(const Rect& rect, COLORREF color) {
    if (rect.right <= rect.left || rect.bottom <= rect.top) return;
    painter_->fillRect(QRect(rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top),
                       QtColorOf(color));
}

HFONT QtFacePainter::SelectFont(HFONT font) {
    HFONT previous = font_;
    font_ = font;
    return previous;
}

void QtFacePainter::GetTextMetrics(TEXTMETRIC* metrics) {
    GetTextMetricsA(font_, metrics);
}

COLORREF QtFacePainter::SetTextColor(COLORREF color) {
    COLORREF previous = textColor_;
    textColor_ = color;
    return previous;
}

COLORREF QtFacePainter::SetBkColor(COLORREF color) {
    COLORREF previous = bkColor_;
    bkColor_ = color;
    return previous;
}

int QtFacePainter::SetBkMode(int mode) {
    int previous = bkMode_;
    if (mode == OPAQUE || mode == TRANSPARENT) bkMode_ = mode;
    return previous;
}

UINT QtFacePainter::SetTextAlign(UINT align) {
    UINT previous = align_;
    align_ = align;
    return previous;
}

int QtFacePainter::TextWidth(const char* text, int length) {
    if (text == nullptr || length <= 0) return 0;
    FontObject& font = CurrentFont();
    if (length == 1) return GlyphOf(font, static_cast<unsigned char>(text[0])).advance;
    return TextMeasures(font, TextOf(text, length)).advance;
}

void QtFacePainter::TextOut(int x, int y, const char* text, int length) {
    if (text == nullptr || length <= 0) return;
    FontObject& font = CurrentFont();
    const unsigned char code = static_cast<unsigned char>(text[0]);
    int width = 0;
    QRect ink;
    if (length == 1) {
        const FontObject::Glyph& glyph = GlyphOf(font, code);
        width = glyph.advance;
        ink = glyph.ink;
    } else {
        const FontObject::Text& measures = TextMeasures(font, TextOf(text, length));
        width = measures.advance;
        ink = measures.ink;
    }

    int left = x;
    if ((align_ & TA_CENTER) == TA_CENTER)
        left = x - width / 2;
    else if ((align_ & TA_RIGHT) == TA_RIGHT)
        left = x - width;
    int top = y;
    if ((align_ & TA_BASELINE) == TA_BASELINE)
        top = y - font.ascent;
    else if ((align_ & TA_BOTTOM) == TA_BOTTOM)
        top = y - font.height;
    const QPoint pen(left, top + font.ascent);

    // Everything the text may touch: its cells when they are filled, and its ink with a rim
    // for the antialiased edge: one pixel around a kept outline, more around the ink a font
    // states (which may fall a little short of what it draws).
    const bool outlined = length == 1 && outlines_ && OutlinedByQt(font.font);
    const QPainterPath* kept = outlined ? KeptOutlineAt(font, code, pen, shift_) : nullptr;
    QRect reach;
    if (kept != nullptr) {
        reach = kept->boundingRect().toAlignedRect().adjusted(-2, -2, 2, 2);
    } else {
        const int rim = 2 + font.height / 16;
        reach = ink.translated(pen).adjusted(-rim, -rim, rim, rim);
    }
    const QRect cells(left, top, width, font.height);
    if (!Visible(bkMode_ == OPAQUE ? cells.united(reach) : reach)) return;

    if (bkMode_ == OPAQUE) painter_->fillRect(cells, QtColorOf(bkColor_));
    if (outlined) {
        if (const QPainterPath* outline =
                kept != nullptr ? kept : OutlineAt(font, code, pen, shift_)) {
            FillOutline(painter_, *outline, QtColorOf(textColor_));
            return;
        }
    }
    painter_->setFont(font.font);
    painter_->setPen(QtColorOf(textColor_));
    painter_->drawText(pen, TextOf(text, length));
}
