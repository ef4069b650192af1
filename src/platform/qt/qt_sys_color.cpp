// System colours on Qt: the application palette's colours for the button face, its light edge
// and its shadow.
#include <QGuiApplication>
#include <QPalette>

#include "platform/message_box.h"
#include "platform/qt/qt_fonts.h"

COLORREF GetSysColor(int index) {
    const QPalette palette = QGuiApplication::palette();
    switch (index) {
    case COLOR_BTNFACE:
        return ColorRefOf(palette.color(QPalette::Button));
    case COLOR_BTNSHADOW:
        return ColorRefOf(palette.color(QPalette::Dark));
    case COLOR_BTNHIGHLIGHT:
        return ColorRefOf(palette.color(QPalette::Light));
    default:
        return 0;
    }
}
