// The clock face's painter on Qt: text drawn at a point by the alignment, with its cells
// filled first in the background colour when the background mode is opaque.
#include "platform/qt/qt_face_painter.h"

#include <QFontMetrics>
#include <QString>

#include "platform/qt/qt_fonts.h"

namespace {

QString TextOf(const char* text, int length) {
    if (text == nullptr || length <= 0) return QString();
    return QString::fromLatin1(text, length); // received modem lines are bytes
}

} // namespace

QtFacePainter::QtFacePainter(QPainter* painter) : painter_(painter) {}

const QFont& QtFacePainter::CurrentFont() const {
    return font_ != nullptr ? font_->font : QtDefaultFaceFont();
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
    return QFontMetrics(CurrentFont()).horizontalAdvance(TextOf(text, length));
}

void QtFacePainter::TextOut(int x, int y, const char* text, int length) {
    const QString string = TextOf(text, length);
    if (string.isEmpty()) return;
    const QFont& font = CurrentFont();
    const QFontMetrics metrics(font);
    const int width = metrics.horizontalAdvance(string);

    int left = x;
    if ((align_ & TA_CENTER) == TA_CENTER)
        left = x - width / 2;
    else if ((align_ & TA_RIGHT) == TA_RIGHT)
        left = x - width;
    int top = y;
    if ((align_ & TA_BASELINE) == TA_BASELINE)
        top = y - metrics.ascent();
    else if ((align_ & TA_BOTTOM) == TA_BOTTOM)
        top = y - metrics.height();

    if (bkMode_ == OPAQUE)
        painter_->fillRect(QRect(left, top, width, metrics.height()), QtColorOf(bkColor_));
    painter_->setFont(font);
    painter_->setPen(QtColorOf(textColor_));
    painter_->drawText(QPoint(left, top + metrics.ascent()), string);
}
