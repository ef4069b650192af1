// The program's icon (resource 105 of the window and the About box), drawn at the sizes the
// desktop asks for most.
#include "platform/qt/qt_icon.h"

#include <QPainter>
#include <QPixmap>
#include <cmath>

namespace {

QPixmap Draw(int size) {
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.scale(size / 32.0, size / 32.0);
    // The face: a dark blue ring around a pale dial.
    painter.setPen(QPen(QColor(0x1f, 0x3a, 0x68), 2.2));
    painter.setBrush(QColor(0xf4, 0xf1, 0xe6));
    painter.drawEllipse(QRectF(2, 2, 28, 28));
    // Twelve marks, the quarters longer.
    for (int mark = 0; mark < 12; ++mark) {
        const double angle = mark * M_PI / 6;
        const double inner = mark % 3 == 0 ? 9.5 : 11.0;
        painter.setPen(QPen(QColor(0x1f, 0x3a, 0x68), mark % 3 == 0 ? 1.6 : 1.0));
        painter.drawLine(QPointF(16 + inner * std::sin(angle), 16 - inner * std::cos(angle)),
                         QPointF(16 + 12.5 * std::sin(angle), 16 - 12.5 * std::cos(angle)));
    }
    // The hands at ten past ten.
    painter.setPen(QPen(QColor(0x20, 0x20, 0x20), 2.0, Qt::SolidLine, Qt::RoundCap));
    painter.drawLine(QPointF(16, 16), QPointF(16 - 5.5 * std::sin(M_PI / 3), 16 - 5.5 * 0.5));
    painter.setPen(QPen(QColor(0x20, 0x20, 0x20), 1.4, Qt::SolidLine, Qt::RoundCap));
    painter.drawLine(QPointF(16, 16), QPointF(16 + 9.5 * std::sin(M_PI / 3), 16 - 9.5 * 0.5));
    // A red second hand, as a set clock's would stand.
    painter.setPen(QPen(QColor(0xc0, 0x28, 0x28), 1.0, Qt::SolidLine, Qt::RoundCap));
    painter.drawLine(QPointF(16 - 3.0 * 0.7071, 16 - 3.0 * 0.7071),
                     QPointF(16 + 11.0 * 0.7071, 16 + 11.0 * 0.7071));
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0x20, 0x20, 0x20));
    painter.drawEllipse(QRectF(14.8, 14.8, 2.4, 2.4));
    return pixmap;
}

} // namespace

QIcon QtProgramIcon() {
    static const QIcon icon = [] {
        QIcon drawn;
        for (int size : {16, 24, 32, 48, 64, 128})
            drawn.addPixmap(Draw(size));
        return drawn;
    }();
    return icon;
}
