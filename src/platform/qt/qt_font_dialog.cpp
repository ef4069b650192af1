// The Font command's choice on Qt: the font dialog listing the fixed-pitch fonts (with their
// style, underline and strike-out), then the colour dialog. Cancel in the font dialog changes
// nothing; Cancel in the colour dialog keeps the colour as it was and takes the chosen font.
// The dialogs belong to the application's active window (the main window while it has the
// focus). When the main window ends while one of them is open, the choice ends with it and
// changes nothing: what it would write belongs to the window.
#include <QApplication>
#include <QColorDialog>
#include <QFontDialog>
#include <QPointer>
#include <QWidget>

#include "platform/font_dialog.h"
#include "platform/qt/qt_fonts.h"
#include "platform/qt/qt_host.h"

namespace {

struct FontChoiceGlobals {
    QPointer<QDialog> open; // the font or colour dialog whose modal loop runs, if any
    bool ended = false;     // the main window ended the choice (QtEndFontChoice)
};
FontChoiceGlobals FontChoice;

// Runs `dialog` modally; true when the user confirmed it.
bool Confirmed(QDialog* dialog) {
    FontChoice.open = dialog;
    const int result = dialog->exec();
    FontChoice.open = nullptr;
    return result == QDialog::Accepted && !FontChoice.ended;
}

} // namespace

void QtEndFontChoice() {
    FontChoice.ended = true;
    if (FontChoice.open) FontChoice.open->reject();
}

BOOL ChooseFontA(CHOOSEFONT* choice) {
    if (choice == nullptr || choice->lpLogFont == nullptr) return kFalse;
    if (FontChoice.open) return kFalse; // one choice at a time
    FontChoice.ended = false;
    QWidget* parent = QApplication::activeWindow();

    QFont initial;
    if ((choice->Flags & CF_INITTOLOGFONTSTRUCT) != 0) {
        initial = QtFontFromLogFont(*choice->lpLogFont);
        // The dialog speaks points; offer a readable size, the face sets its own anyway.
        initial.setPointSize(initial.pixelSize() > 0 ? initial.pixelSize() * 3 / 4 : 12);
    }
    QFont font;
    {
        // On the heap with a guard: the parent may go while the dialog runs.
        QPointer<QFontDialog> dialog = new QFontDialog(initial, parent);
        dialog->setWindowTitle("Font");
        if ((choice->Flags & CF_FIXEDPITCHONLY) != 0)
            dialog->setOption(QFontDialog::MonospacedFonts);
        const bool confirmed = Confirmed(dialog);
        if (dialog) font = dialog->selectedFont();
        delete dialog.data();
        if (!confirmed) return kFalse;
    }

    COLORREF color = choice->rgbColors;
    if ((choice->Flags & CF_EFFECTS) != 0) {
        QPointer<QColorDialog> dialog = new QColorDialog(QtColorOf(color), parent);
        dialog->setWindowTitle("Color");
        const bool confirmed = Confirmed(dialog);
        QColor chosen;
        if (dialog) chosen = dialog->selectedColor();
        delete dialog.data();
        if (FontChoice.ended) return kFalse;
        // Cancel here cancels the colour only: the font chosen a step before stays chosen.
        if (confirmed && chosen.isValid()) color = ColorRefOf(chosen);
    }
    QtFontIntoLogFont(font, choice->lpLogFont);
    choice->rgbColors = color;
    return kTrue;
}
