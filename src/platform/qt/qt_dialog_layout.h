// Dialogs laid out from their templates on the desktop's font: the base units of that font
// turn each dialog-unit rectangle into pixels, so the dialog keeps its proportions; then every
// control that needs more room than its rectangle gives it (a longer text in a wider face, a
// larger font, a check mark or a combo box's arrow) is widened or heightened, and whatever lies
// to its right or below it moves along, so no text is cut, no two controls overlap and every
// control stays inside the frame of the group box around it.
#pragma once

#include <QFont>
#include <QRect>
#include <QSize>
#include <vector>

class QWidget;

// Pixels per four dialog units across (the font's average character width, as the classic
// dialogs reckon it from the alphabet) and per eight dialog units down (the font's height).
struct DialogBaseUnits {
    double x = 0;
    double y = 0;
};

// One control of a template: its rectangle in dialog units and its widget.
struct DialogLayoutItem {
    QRect units;               // x, y, width, height in dialog units
    QWidget* widget = nullptr; // built already, with its text, items and the dialog's font
};

// The font a template's dialog is shown in: the desktop's general font, family and size (the
// application font, which the desktop's settings set). The classic dialog faces name no face
// of their own; any other face the template names is kept, at the desktop's size.
QFont QtDialogFont(const char* face);

DialogBaseUnits QtDialogBaseUnits(const QFont& font);

// Places every item's widget and returns the size the dialog takes (`units` is the template's
// size in dialog units).
QSize QtLayOutDialog(QSize units, DialogBaseUnits base, const std::vector<DialogLayoutItem>& items);
