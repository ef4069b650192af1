// The stand-in face painter on a QPainter (goes with the plain stand-in face).
#include "platform/qt/qt_face_painter.h"

#include <QFont>

// COLORREF keeps red in its low byte, then green, then blue; right and bottom are exclusive, so
// the width is right minus left.
void QtFacePainter::FillRect(const Rect& r, COLORREF color) {
    painter_->fillRect(QRect(r.left, r.top, r.right - r.left, r.bottom - r.top),
                       QColor(color & 0xFF, (color >> 8) & 0xFF, (color >> 16) & 0xFF));
}

// Each call sets its own bold typewriter font at `pixelHeight` and a black pen, then centres the
// text with its outer spaces trimmed.
void QtFacePainter::DrawCentredText(const Rect& r, const char* text, int pixelHeight) {
    QFont font("Liberation Mono");
    font.setStyleHint(QFont::TypeWriter);
    font.setBold(true);
    font.setPixelSize(pixelHeight);
    painter_->setFont(font);
    painter_->setPen(Qt::black);
    painter_->drawText(QRect(r.left, r.top, r.right - r.left, r.bottom - r.top), Qt::AlignCenter,
                       QString::fromLatin1(text).trimmed());
}
