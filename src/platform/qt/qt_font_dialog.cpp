// The Font command's choice on Qt: the font dialog listing the fixed-pitch fonts (with their
// style, underline and strike-out), then the colour dialog. Cancelling either changes nothing.
// The dialogs belong to the application's active window (the main window while it has the
// focus).
#include <QApplication>
#include <QColorDialog>
#include <QFontDialog>
#include <QWidget>

#include "platform/font_dialog.h"
#include "platform/qt/qt_fonts.h"

BOOL ChooseFontA(CHOOSEFONT* choice) {
    if (choice == nullptr || choice->lpLogFont == nullptr) return kFalse;
    QWidget* parent = QApplication::activeWindow();

    QFontDialog::FontDialogOptions options;
    if ((choice->Flags & CF_FIXEDPITCHONLY) != 0) options |= QFontDialog::MonospacedFonts;
    QFont initial;
    if ((choice->Flags & CF_INITTOLOGFONTSTRUCT) != 0) {
        initial = QtFontFromLogFont(*choice->lpLogFont);
        // The dialog speaks points; offer a readable size, the face sets its own anyway.
        initial.setPointSize(initial.pixelSize() > 0 ? initial.pixelSize() * 3 / 4 : 12);
    }
    bool confirmed = false;
    const QFont font = QFontDialog::getFont(&confirmed, initial, parent, "Font", options);
    if (!confirmed) return kFalse;

    COLORREF color = choice->rgbColors;
    if ((choice->Flags & CF_EFFECTS) != 0) {
        const QColor chosen = QColorDialog::getColor(QtColorOf(color), parent, "Color");
        if (!chosen.isValid()) return kFalse;
        color = ColorRefOf(chosen);
    }
    QtFontIntoLogFont(font, choice->lpLogFont);
    choice->rgbColors = color;
    return kTrue;
}
