// Dialogs on Qt Widgets: a QDialog built from a dialog template on the desktop's font, each
// control placed from its dialog-unit rectangle through the base units of that font and
// widened where its text needs more (qt_dialog_layout.h), in tab order by the template; the control
// calls of the dialog procedure served on the widgets; clicks, typing, list choices, Enter, Escape,
// the close box, F1, the "?" button and right clicks turned into the messages the procedure
// expects. The widgets hold no behaviour of their own.
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QCursor>
#include <QDialog>
#include <QEvent>
#include <QGroupBox>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QValidator>
#include <QWhatsThis>
#include <algorithm>
#include <map>
#include <vector>

#include "platform/common/dialog_number.h"
#include "platform/dialog.h"
#include "platform/message_box.h"
#include "platform/qt/qt_dialog_layout.h"
#include "platform/qt/qt_host.h"
#include "platform/window.h"
#include "resources/dialog_templates.h"

namespace {

class QtDialogHost;

// One control: its template entry and its widget.
struct QtControl {
    // Points into the dialog template's control array; its id, kind and style answer every lookup
    // and layout made for the widget.
    const DialogControl* resource = nullptr;
    QWidget* widget = nullptr;
    // While this is set, CB_GETCURSEL answers CB_ERR; a choice from the list and CB_SETCURSEL
    // clear it.
    bool edited = false; // a combo box whose edit field was typed into since its last choice
};

struct DialogGlobals {
    // A dialog is pushed here before WM_INITDIALOG and removed only after WM_DESTROY, so every
    // handle lookup below resolves during both; once removed, its handle and its controls' handles
    // resolve to nothing.
    std::vector<QtDialogHost*> open; // the dialogs that exist, newest last
};
DialogGlobals Dialogs;

// Edit fields take the characters the settings and the modem are written in (printable
// Latin-1): a character beyond them would reach the procedure as a '?', which is a dial
// character.
class Latin1Validator : public QValidator {
  public:
    using QValidator::QValidator;
    // The whole input is refused if any one character is out of range; there is no Intermediate
    // state. For example, "ATDT5551234" and "é" (0xE9) pass, while a pasted text holding a tab
    // (0x09) or "€" (above 0xFF) is refused whole.
    State validate(QString& input, int&) const override {
        for (const QChar c : input)
            if (c.unicode() < 0x20 || c.unicode() > 0xFF || c.unicode() == 0x7F) return Invalid;
        return Acceptable;
    }
};

// Turns a control's events into the procedure's messages: help requests and right clicks.
class ControlEvents : public QObject {
  public:
    // No QObject parent: the filter is a member of the host (events_), so it lives and dies with
    // the dialog.
    explicit ControlEvents(QtDialogHost* host) : QObject(nullptr), host_(host) {}
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    QtDialogHost* host_;
};

class QtDialogHost : public QDialog {
  public:
    QtDialogHost(const DialogTemplate* resource, QWidget* parent, HWND owner, DLGPROC procedure)
        : QDialog(parent), resource_(resource), owner_(owner), procedure_(procedure),
          events_(this) {
        Build();
    }

    // The dialog's handle is its own address, and a control's handle is its widget's address;
    // lookups compare handles against the open dialogs and never dereference a handle before it is
    // found.
    HWND Handle() { return reinterpret_cast<HWND>(this); }
    void LayOut();
    HWND Owner() const { return owner_; }
    std::vector<QtControl>& Controls() { return controls_; }
    std::map<UINT, void*>& Properties() { return properties_; }
    bool Ended() const { return ended_; }
    INT_PTR Result() const { return result_; }

    INT_PTR Deliver(UINT message, WPARAM wParam, LPARAM lParam) {
        return procedure_(Handle(), message, wParam, lParam);
    }

    // The notification code goes in the high word and the id's low 16 bits in the low word. For
    // example, notification n on id 0x12345 gives (n << 16) | 0x2345; lParam is the widget, as the
    // control's handle.
    void Notify(const QtControl& control, UINT notification) {
        const WPARAM wParam = (static_cast<WPARAM>(notification) << 16) |
                              static_cast<WPARAM>(control.resource->id & 0xFFFF);
        Deliver(WM_COMMAND, wParam, reinterpret_cast<LPARAM>(control.widget));
    }

    // Notification 0 and no control handle: the form Enter and Escape use for IDOK and IDCANCEL.
    void Command(int id) { Deliver(WM_COMMAND, static_cast<WPARAM>(id & 0xFFFF), 0); }

    // ended_ is set before done() so that reject and closeEvent do nothing afterwards, and
    // DialogBoxParam can tell a dialog ended here from one whose loop ended any other way; done()
    // gets the result cut to int, while Result() keeps the whole INT_PTR.
    void End(INT_PTR result) {
        ended_ = true;
        result_ = result;
        done(static_cast<int>(result));
    }

    // The control whose widget is `widget` or holds it (a combo box's edit field).
    QtControl* ControlOf(QWidget* widget) {
        // Walks up through the parents until the dialog itself, so an editable combo box's inner
        // line edit resolves to the combo's entry; the dialog or a widget outside it gives
        // nullptr.
        for (; widget != nullptr && widget != this; widget = widget->parentWidget())
            for (QtControl& control : controls_)
                if (control.widget == widget) return &control;
        return nullptr;
    }

    void Help(QtControl* control, QPoint global) {
        // Without a control, the help is the dialog's own, with id 0 and the dialog's handle. The
        // HELPINFO lives on the stack only while the procedure runs, so its pointer must not be
        // kept.
        HELPINFO info{sizeof(HELPINFO),
                      HELPINFO_WINDOW,
                      control != nullptr ? control->resource->id : 0,
                      control != nullptr ? reinterpret_cast<HWND>(control->widget) : Handle(),
                      0,
                      {global.x(), global.y()}};
        Deliver(WM_HELP, 0, reinterpret_cast<LPARAM>(&info));
    }

    void ContextMenu(HWND clicked, QPoint global) {
        // Screen x goes in the low 16 bits and y in the high 16 bits. A negative coordinate keeps
        // its two's-complement low word: x = -5 gives 0xFFFB, which a signed 16-bit read turns
        // back into -5.
        const LPARAM position =
            static_cast<LPARAM>((static_cast<unsigned>(global.y()) & 0xFFFF) << 16 |
                                (static_cast<unsigned>(global.x()) & 0xFFFF));
        Deliver(WM_CONTEXTMENU, reinterpret_cast<WPARAM>(clicked), position);
    }

  protected:
    // Escape and the close box: the procedure's Cancel.
    void reject() override {
        // The dialog does not close here; it stays open until the procedure calls EndDialog.
        if (!ended_) Command(IDCANCEL);
    }

    void closeEvent(QCloseEvent* event) override {
        // Always ignored, so Qt never closes the dialog by itself; only End's done() finishes
        // exec.
        event->ignore();
        if (!ended_) Command(IDCANCEL);
    }

    // Enter presses the push button that has the focus, else OK.
    void keyPressEvent(QKeyEvent* event) override {
        // An F1 that reaches the dialog itself, not consumed by a control's filter, asks for the
        // dialog's own help at its top-left corner.
        if (event->key() == Qt::Key_F1) {
            Help(nullptr, mapToGlobal(QPoint(0, 0)));
            return;
        }
        if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
            // Push buttons have autoDefault off, so this is the only path by which Enter presses a
            // button. Any other focused control, for example an edit field, sends IDOK instead.
            if (auto* button = qobject_cast<QPushButton*>(focusWidget())) {
                button->click();
            } else {
                Command(IDOK);
            }
            return;
        }
        // Other keys, Escape among them, go to QDialog, which turns Escape into reject().
        QDialog::keyPressEvent(event);
    }

    void contextMenuEvent(QContextMenuEvent* event) override {
        // This is reached for the dialog's background; controls other than edit fields use a
        // custom context menu and send their own handle.
        ContextMenu(Handle(), event->globalPos());
    }

  private:
    void Build();
    QWidget* MakeControl(const DialogControl& resource);
    void ConnectControl(std::size_t index);
    void CheckRadio(std::size_t index);

    const DialogTemplate* resource_;
    HWND owner_;
    DLGPROC procedure_;
    ControlEvents events_;
    std::vector<QtControl> controls_;
    std::map<UINT, void*> properties_;
    bool ended_ = false;
    INT_PTR result_ = 0;
};

bool ControlEvents::eventFilter(QObject* watched, QEvent* event) {
    auto* widget = qobject_cast<QWidget*>(watched);
    if (widget == nullptr) return false;
    switch (event->type()) {
    case QEvent::KeyPress:
        // F1: the help of the control that has the focus.
        if (static_cast<QKeyEvent*>(event)->key() != Qt::Key_F1) return false;
        // Consumed here so that the dialog's keyPressEvent does not also send the dialog-wide
        // help.
        host_->Help(host_->ControlOf(widget), widget->mapToGlobal(QPoint(0, 0)));
        return true;
    case QEvent::QueryWhatsThis:
        event->accept(); // every control answers "What's This?"
        return true;
    case QEvent::WhatsThis: {
        auto* help = static_cast<QHelpEvent*>(event);
        // The What's This mode is left before the procedure runs, so the help pointer is gone
        // whatever the procedure opens.
        QWhatsThis::leaveWhatsThisMode();
        host_->Help(host_->ControlOf(widget), help->globalPos());
        return true;
    }
    default:
        return false;
    }
}

void QtDialogHost::Build() {
    setWindowTitle(QString::fromLatin1(resource_->caption));
    // The caption's "?" button appears only when the template's style asks for context help.
    setWindowFlag(Qt::WindowContextHelpButtonHint, (resource_->style & kDialogContextHelp) != 0);
    // The font is set before any control is made or laid out, since LayOut takes the base units
    // from font().
    setFont(QtDialogFont(resource_->fontFace));
    QWidget* previousStop = nullptr;
    for (std::size_t i = 0; i < resource_->count; ++i) {
        const DialogControl& entry = resource_->controls[i];
        QWidget* widget = MakeControl(entry);
        widget->setProperty("quorvaneId", entry.id);
        widget->setProperty("quorvaneIndex", static_cast<int>(i));
        controls_.push_back(QtControl{&entry, widget, false});
        // Tab stops are chained in template order. Controls that are not tab stops, other than
        // labels and group boxes, still take the focus when clicked.
        if (entry.style & kControlTabStop) {
            widget->setFocusPolicy(Qt::StrongFocus);
            if (previousStop != nullptr) QWidget::setTabOrder(previousStop, widget);
            previousStop = widget;
        } else if (entry.kind != ControlKind::Label && entry.kind != ControlKind::GroupBox) {
            widget->setFocusPolicy(Qt::ClickFocus);
        }
        widget->installEventFilter(&events_);
        // An editable combo box's key presses reach its line edit, so the filter is installed
        // there too, for F1.
        if (auto* combo = qobject_cast<QComboBox*>(widget); combo && combo->lineEdit())
            combo->lineEdit()->installEventFilter(&events_);
        // Called only after push_back, so controls_[index] exists. The handlers capture the index,
        // not a pointer, because later push_backs may move the vector's elements.
        ConnectControl(i);
    }
    // A label's mnemonic moves to the next control that takes the focus.
    for (std::size_t i = 0; i < controls_.size(); ++i) {
        auto* label = qobject_cast<QLabel*>(controls_[i].widget);
        if (label == nullptr) continue;
        // The buddy is the next control in template order that has a tab stop, skipping others.
        // For example, label 2, edit 3 without a tab stop and combo 4 with one: the buddy is 4. A
        // label with no later tab stop gets no buddy.
        for (std::size_t j = i + 1; j < controls_.size(); ++j)
            if (controls_[j].resource->style & kControlTabStop) {
                label->setBuddy(controls_[j].widget);
                break;
            }
    }
    LayOut();
}

// Places the controls on the dialog's font (see qt_dialog_layout.h): again once the procedure
// has filled the lists, whose longest items the combo boxes widen for.
void QtDialogHost::LayOut() {
    const DialogBaseUnits base = QtDialogBaseUnits(font());
    std::vector<DialogLayoutItem> items;
    for (const QtControl& control : controls_) {
        const DialogControl& entry = *control.resource;
        items.push_back(
            DialogLayoutItem{QRect(entry.x, entry.y, entry.width, entry.height), control.widget});
    }
    // The dialog's fixed size is whatever QtLayOutDialog returns for the template's size in dialog
    // units.
    setFixedSize(QtLayOutDialog(QSize(resource_->width, resource_->height), base, items));
    // Kept on the dialog so that DialogBoxParam can convert the template's position without
    // measuring the font again.
    setProperty("quorvaneBaseX", base.x);
    setProperty("quorvaneBaseY", base.y);
}

QWidget* QtDialogHost::MakeControl(const DialogControl& entry) {
    const QString text = QString::fromLatin1(entry.text != nullptr ? entry.text : "");
    switch (entry.kind) {
    case ControlKind::GroupBox:
        return new QGroupBox(text, this);
    case ControlKind::Label: {
        auto* label = new QLabel(text, this);
        label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        label->setTextFormat(Qt::PlainText);
        return label;
    }
    case ControlKind::Edit: {
        auto* edit = new QLineEdit(text, this);
        // A frame is drawn only when the template gives the edit field a border.
        edit->setFrame((entry.style & kControlBorder) != 0);
        edit->setValidator(new Latin1Validator(edit));
        return edit;
    }
    case ControlKind::ComboEdit:
    case ControlKind::DropDownList: {
        auto* combo = new QComboBox(this);
        if (entry.kind == ControlKind::ComboEdit) {
            combo->setEditable(true);
            // With no insertion and no completer, the list changes only through CB_ADDSTRING, and
            // Enter in the edit field adds nothing.
            combo->setInsertPolicy(QComboBox::NoInsert);
            combo->setCompleter(nullptr); // typed text stays as typed
            combo->setValidator(new Latin1Validator(combo));
        }
        return combo;
    }
    case ControlKind::RadioButton: {
        auto* radio = new QRadioButton(text, this);
        radio->setAutoExclusive(false); // the group is the template's, not the parent's
        return radio;
    }
    case ControlKind::CheckBox:
        return new QCheckBox(text, this);
    case ControlKind::PushButton: {
        auto* button = new QPushButton(text, this);
        // With autoDefault off, Qt does not press the focused button on Enter itself;
        // keyPressEvent decides.
        button->setAutoDefault(false);
        return button;
    }
    }
    // A kind not listed still gets an empty widget, so every template entry has a widget in
    // controls_.
    return new QWidget(this);
}

void QtDialogHost::CheckRadio(std::size_t index) {
    std::size_t first = index;
    // Goes back to the group's first control, the nearest one at or before index with the group
    // style, or control 0 when there is none.
    while (first > 0 && !(controls_[first].resource->style & kControlGroup))
        --first;
    // Only radio buttons up to the next group start are touched. For example, with groups starting
    // at 3 and 6, a click on 5 checks 5 and unchecks 3 and 4; 6 and on stay as they are.
    for (std::size_t i = first; i < controls_.size(); ++i) {
        if (i > first && (controls_[i].resource->style & kControlGroup)) break;
        if (auto* radio = qobject_cast<QRadioButton*>(controls_[i].widget))
            radio->setChecked(i == index);
    }
}

void QtDialogHost::ConnectControl(std::size_t index) {
    QWidget* widget = controls_[index].widget;
    const ControlKind kind = controls_[index].resource->kind;
    if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
        QObject::connect(button, &QAbstractButton::clicked, this, [this, index, kind] {
            // The radio's group is settled before the notification, so the procedure already reads
            // the new states.
            if (kind == ControlKind::RadioButton) CheckRadio(index);
            Notify(controls_[index], BN_CLICKED);
        });
    }
    if (auto* combo = qobject_cast<QComboBox*>(widget)) {
        // activated fires only on the user's choice, not on setCurrentIndex, so CB_SETCURSEL from
        // the procedure sends no CBN_SELCHANGE. The cursor moves to 0 so the start of a long text
        // shows.
        QObject::connect(combo, &QComboBox::activated, this, [this, index, combo] {
            controls_[index].edited = false;
            if (combo->lineEdit() != nullptr) combo->lineEdit()->setCursorPosition(0);
            Notify(controls_[index], CBN_SELCHANGE);
        });
        if (QLineEdit* edit = combo->lineEdit())
            QObject::connect(edit, &QLineEdit::textEdited, this, [this, index] {
                controls_[index].edited = true;
                Notify(controls_[index], CBN_EDITCHANGE);
            });
    }
    // A right click asks the procedure for help, except in an edit field (its own menu).
    if (kind != ControlKind::Edit) {
        widget->setContextMenuPolicy(Qt::CustomContextMenu);
        QObject::connect(widget, &QWidget::customContextMenuRequested, this,
                         [this, widget](const QPoint& at) {
                             ContextMenu(reinterpret_cast<HWND>(widget), widget->mapToGlobal(at));
                         });
    }
}

// This is a linear search over the open dialogs; a handle that is not found is never dereferenced.
QtDialogHost* DialogOf(HWND handle) {
    for (QtDialogHost* dialog : Dialogs.open)
        if (dialog->Handle() == handle) return dialog;
    return nullptr;
}

// Searches the controls of every open dialog; when owner is given, it receives the dialog that
// holds the control.
QtControl* ControlOf(HWND handle, QtDialogHost** owner = nullptr) {
    for (QtDialogHost* dialog : Dialogs.open)
        for (QtControl& control : dialog->Controls())
            if (reinterpret_cast<HWND>(control.widget) == handle) {
                if (owner != nullptr) *owner = dialog;
                return &control;
            }
    return nullptr;
}

QtControl* ControlOf(HWND dialogHandle, int id) {
    QtDialogHost* dialog = DialogOf(dialogHandle);
    if (dialog == nullptr) return nullptr;
    for (QtControl& control : dialog->Controls())
        if (control.resource->id == id) return &control;
    return nullptr;
}

QString TextOf(const QtControl& control) {
    if (auto* edit = qobject_cast<QLineEdit*>(control.widget)) return edit->text();
    if (auto* combo = qobject_cast<QComboBox*>(control.widget)) return combo->currentText();
    if (auto* button = qobject_cast<QAbstractButton*>(control.widget)) return button->text();
    if (auto* label = qobject_cast<QLabel*>(control.widget)) return label->text();
    if (auto* group = qobject_cast<QGroupBox*>(control.widget)) return group->title();
    // A widget of none of these kinds reads as empty text.
    return QString();
}

LRESULT ComboMessage(QtControl& control, QComboBox* combo, UINT message, WPARAM wParam,
                     LPARAM lParam) {
    const auto index = static_cast<std::intptr_t>(wParam);
    // Computed once for the messages that take an index in wParam; it is unused by the others.
    const bool valid = index >= 0 && index < combo->count();
    switch (message) {
    case CB_ADDSTRING: {
        const QString text = QString::fromLatin1(reinterpret_cast<const char*>(lParam));
        int at = combo->count();
        // In a sorted box, the new item goes before the first item that compares greater, ignoring
        // case, so equal items keep the order they were added in. For example, "com2" added to
        // "COM1", "COM3" lands at 1.
        if (control.resource->style & kControlSorted)
            for (at = 0; at < combo->count(); ++at)
                if (QString::compare(text, combo->itemText(at), Qt::CaseInsensitive) < 0) break;
        const QString shown = combo->isEditable() ? combo->currentText() : QString();
        const int selected = combo->currentIndex();
        // New items start with item data 0.
        combo->insertItem(at, text, QVariant::fromValue<qlonglong>(0));
        // Adding an item changes neither the selection nor the text shown.
        if (selected < 0) combo->setCurrentIndex(-1);
        if (combo->isEditable()) combo->setEditText(shown);
        return at;
    }
    case CB_GETCOUNT:
        return combo->count();
    case CB_SETITEMDATA:
        if (!valid) return CB_ERR;
        // Stored as qlonglong, so a whole LPARAM comes back from CB_GETITEMDATA.
        combo->setItemData(static_cast<int>(index), QVariant::fromValue<qlonglong>(lParam));
        return 1;
    case CB_GETITEMDATA:
        return valid ? static_cast<LRESULT>(combo->itemData(static_cast<int>(index)).toLongLong())
                     : CB_ERR;
    case CB_SETCURSEL:
        control.edited = false;
        // An index out of range clears the selection to -1 and answers CB_ERR.
        combo->setCurrentIndex(valid ? static_cast<int>(index) : -1);
        if (combo->lineEdit() != nullptr) combo->lineEdit()->setCursorPosition(0);
        return valid ? index : CB_ERR;
    case CB_GETCURSEL:
        return control.edited || combo->currentIndex() < 0 ? CB_ERR : combo->currentIndex();
    case CB_FINDSTRINGEXACT: {
        const char* wanted = reinterpret_cast<const char*>(lParam);
        if (wanted == nullptr) return CB_ERR;
        // MatchFixedString compares the whole text without regard to case; the first match wins.
        const int found = combo->findText(QString::fromLatin1(wanted), Qt::MatchFixedString);
        return found >= 0 ? found : CB_ERR;
    }
    default:
        return CB_ERR;
    }
}

} // namespace

// ---- inside the layer ------------------------------------------------------------------------

QWidget* QtDialogWidget(HWND handle) {
    // Answers nullptr for a handle that is not an open dialog.
    return DialogOf(handle);
}

void QtEndDialogs() {
    // Dialogs already ended are skipped. Each one ended here returns from exec into its
    // DialogBoxParam, which sends WM_DESTROY and deletes it.
    for (QtDialogHost* dialog : Dialogs.open)
        if (!dialog->Ended()) dialog->End(0);
    QtEndAboutBoxes();
    QtEndFontChoice();
    QtEndUnownedBoxes();
}

// ---- the platform calls ----------------------------------------------------------------------

INT_PTR DialogBoxParam(void*, UINT templateId, HWND owner, DLGPROC procedure, LPARAM param) {
    const DialogTemplate* resource = FindDialogTemplate(templateId);
    // Answers -1 for an unknown template, a missing procedure, or a call from a thread other than
    // the window thread.
    if (resource == nullptr || procedure == nullptr || !QtOnWindowThread()) return -1;
    QWidget* parent = nullptr;
    // The parent is the main window when it is the owner, else the owner when that is an open
    // dialog; otherwise the dialog is top-level and gets no window modality, so exec makes it
    // application modal.
    if (owner != nullptr && owner == QtWindowHandle() && QtHost() != nullptr)
        parent = QtHost();
    else if (QtDialogHost* ownerDialog = DialogOf(owner))
        parent = ownerDialog;
    // The QPointer turns null if the dialog is destroyed with its parent while the procedure or
    // the loop runs; each later step checks it. host serves only to remove the entry from the
    // list.
    QPointer<QtDialogHost> dialog = new QtDialogHost(resource, parent, owner, procedure);
    QtDialogHost* host = dialog.data();
    // The dialog is listed before WM_INITDIALOG so that the procedure's calls on its handle and
    // controls resolve.
    Dialogs.open.push_back(host);
    if (parent != nullptr) {
        // A dialog blocks its owner, not the program's other windows: the help window it opens
        // beside it (context help) takes the mouse and the keys while the dialog is open.
        dialog->setWindowModality(Qt::WindowModal);
        // The template's position counts from the owner's client area.
        const QWidget* origin = parent == QtHost() ? QtHost()->Client() : parent;
        const double baseX = dialog->property("quorvaneBaseX").toDouble();
        const double baseY = dialog->property("quorvaneBaseY").toDouble();
        // Dialog units become pixels as x * baseX / 4 and y * baseY / 8, rounded. For example,
        // with base units 8 by 16, template position (20, 12) gives (40, 24) from the origin's
        // top-left.
        dialog->move(
            origin->mapToGlobal(QPoint(static_cast<int>(resource->x * baseX / 4.0 + 0.5),
                                       static_cast<int>(resource->y * baseY / 8.0 + 0.5))));
    }
    // The procedure may call EndDialog during WM_INITDIALOG; exec is then skipped and its result
    // kept.
    const INT_PTR focusDefault = dialog->Deliver(WM_INITDIALOG, 0, param);
    if (dialog && !dialog->Ended()) {
        // Laid out again because the procedure has now filled the combo boxes.
        dialog->LayOut();
        // A nonzero answer asks for the default focus: the first enabled tab stop in template
        // order.
        if (focusDefault != 0) {
            // The default focus: the first control that takes it.
            for (QtControl& control : dialog->Controls())
                if ((control.resource->style & kControlTabStop) && control.widget->isEnabled()) {
                    control.widget->setFocus();
                    break;
                }
        }
        dialog->exec();
    }
    INT_PTR result = 0;
    if (dialog) {
        // A loop that ended without End (the procedure's EndDialog or QtEndDialogs) gives 0.
        result = dialog->Ended() ? dialog->Result() : 0;
        dialog->Deliver(WM_DESTROY, 0, 0);
    }
    // The dialog is removed only after WM_DESTROY, so the procedure can still read its controls
    // there.
    Dialogs.open.erase(std::remove(Dialogs.open.begin(), Dialogs.open.end(), host),
                       Dialogs.open.end());
    // Deleting null, when the dialog went with its parent, does nothing.
    delete dialog.data();
    return result;
}

BOOL EndDialog(HWND handle, INT_PTR result) {
    QtDialogHost* dialog = DialogOf(handle);
    if (dialog == nullptr) return kFalse;
    // This only marks the dialog and leaves exec; teardown happens in DialogBoxParam once exec
    // returns.
    dialog->End(result);
    return kTrue;
}

HWND GetDlgItem(HWND dialog, int id) {
    QtControl* control = ControlOf(dialog, id);
    return control != nullptr ? reinterpret_cast<HWND>(control->widget) : nullptr;
}

int GetDlgCtrlID(HWND handle) {
    QtControl* control = ControlOf(handle);
    return control != nullptr ? control->resource->id : 0;
}

HWND GetParent(HWND handle) {
    QtDialogHost* owner = nullptr;
    // A control gives its dialog. A dialog gives the owner handle it was opened with, even when
    // that owner is not its parent widget.
    if (ControlOf(handle, &owner) != nullptr) return owner->Handle();
    if (QtDialogHost* dialog = DialogOf(handle)) return dialog->Owner();
    return nullptr;
}

BOOL EnableWindow(HWND handle, BOOL enable) {
    QWidget* widget = nullptr;
    if (QtControl* control = ControlOf(handle))
        widget = control->widget;
    else
        widget = DialogOf(handle);
    if (widget == nullptr) return kFalse;
    const bool wasDisabled = !widget->isEnabled();
    widget->setEnabled(enable != 0);
    // The answer is the previous state: kTrue when the window was disabled before the call.
    return wasDisabled ? kTrue : kFalse;
}

BOOL IsWindowEnabled(HWND handle) {
    if (QtControl* control = ControlOf(handle)) return control->widget->isEnabled() ? 1 : 0;
    if (QtDialogHost* dialog = DialogOf(handle)) return dialog->isEnabled() ? 1 : 0;
    return kFalse;
}

BOOL SetDlgItemText(HWND dialog, int id, const char* text) {
    QtControl* control = ControlOf(dialog, id);
    if (control == nullptr) return kFalse;
    const QString value = QString::fromLatin1(text != nullptr ? text : "");
    if (auto* edit = qobject_cast<QLineEdit*>(control->widget))
        edit->setText(value);
    else if (auto* combo = qobject_cast<QComboBox*>(control->widget); combo && combo->isEditable())
        combo->setEditText(value);
    else if (auto* button = qobject_cast<QAbstractButton*>(control->widget))
        button->setText(value);
    else if (auto* label = qobject_cast<QLabel*>(control->widget))
        label->setText(value);
    else if (auto* group = qobject_cast<QGroupBox*>(control->widget))
        group->setTitle(value);
    else
        return kFalse;
    return kTrue;
}

UINT GetDlgItemText(HWND dialog, int id, char* buffer, int size) {
    if (buffer == nullptr || size <= 0) return 0;
    buffer[0] = '\0';
    QtControl* control = ControlOf(dialog, id);
    if (control == nullptr) return 0;
    // Characters outside Latin-1 become '?' in toLatin1.
    const QByteArray text = TextOf(*control).toLatin1();
    // The text is cut to fit with its NUL. For example, "COM12" with size 5 copies "COM1" and
    // answers 4.
    const int count = std::min(static_cast<int>(text.size()), size - 1);
    std::copy(text.constData(), text.constData() + count, buffer);
    buffer[count] = '\0';
    return static_cast<UINT>(count);
}

BOOL SetDlgItemInt(HWND dialog, int id, UINT value, BOOL isSigned) {
    const QByteArray text =
        isSigned ? QByteArray::number(static_cast<int>(value)) : QByteArray::number(value);
    return SetDlgItemText(dialog, id, text.constData());
}

UINT GetDlgItemInt(HWND dialog, int id, BOOL* translated, BOOL isSigned) {
    if (translated != nullptr) *translated = kFalse;
    QtControl* control = ControlOf(dialog, id);
    if (control == nullptr) return 0;
    // Edit fields hold printable Latin-1 only; any other character is no digit either way.
    const QByteArray text = TextOf(*control).toLatin1();
    return DialogNumber(std::string_view(text.constData(), static_cast<std::size_t>(text.size())),
                        translated, isSigned);
}

BOOL CheckDlgButton(HWND dialog, int id, UINT check) {
    QtControl* control = ControlOf(dialog, id);
    auto* button = control != nullptr ? qobject_cast<QAbstractButton*>(control->widget) : nullptr;
    if (button == nullptr) return kFalse;
    // Only BST_CHECKED checks; any other value unchecks.
    button->setChecked(check == BST_CHECKED);
    return kTrue;
}

UINT IsDlgButtonChecked(HWND dialog, int id) {
    QtControl* control = ControlOf(dialog, id);
    auto* button = control != nullptr ? qobject_cast<QAbstractButton*>(control->widget) : nullptr;
    // An unknown id or a control that is not a button reads as unchecked.
    return button != nullptr && button->isChecked() ? BST_CHECKED : BST_UNCHECKED;
}

BOOL CheckRadioButton(HWND handle, int firstId, int lastId, int checkId) {
    QtDialogHost* dialog = DialogOf(handle);
    if (dialog == nullptr) return kFalse;
    for (QtControl& control : dialog->Controls()) {
        const int id = control.resource->id;
        if (id < firstId || id > lastId) continue;
        // Every button whose id lies in the range is set, not just radio buttons, and no
        // notification is sent.
        if (auto* button = qobject_cast<QAbstractButton*>(control.widget))
            button->setChecked(id == checkId);
    }
    return kTrue;
}

LRESULT SendDlgItemMessage(HWND dialog, int id, UINT message, WPARAM wParam, LPARAM lParam) {
    QtControl* control = ControlOf(dialog, id);
    // An unknown id answers CB_ERR, EM_LIMITTEXT included.
    if (control == nullptr) return CB_ERR;
    if (message == EM_LIMITTEXT) {
        QLineEdit* edit = qobject_cast<QLineEdit*>(control->widget);
        // A combo box's limit goes on its line edit; a drop-down list has none and answers 0.
        if (auto* combo = qobject_cast<QComboBox*>(control->widget)) edit = combo->lineEdit();
        if (edit == nullptr) return 0;
        // A limit of 0, or one above 32767, becomes 32767.
        edit->setMaxLength(wParam == 0 || wParam > 32767 ? 32767 : static_cast<int>(wParam));
        return 1;
    }
    auto* combo = qobject_cast<QComboBox*>(control->widget);
    if (combo == nullptr) return CB_ERR;
    return ComboMessage(*control, combo, message, wParam, lParam);
}

BOOL SetProp(HWND handle, UINT atom, void* data) {
    QtDialogHost* dialog = DialogOf(handle);
    if (dialog == nullptr) return kFalse;
    // A second SetProp with the same atom replaces the first; the map goes with the dialog when it
    // is deleted.
    dialog->Properties()[atom] = data;
    return kTrue;
}

void* GetProp(HWND handle, UINT atom) {
    QtDialogHost* dialog = DialogOf(handle);
    if (dialog == nullptr) return nullptr;
    auto found = dialog->Properties().find(atom);
    return found != dialog->Properties().end() ? found->second : nullptr;
}

void* RemoveProp(HWND handle, UINT atom) {
    QtDialogHost* dialog = DialogOf(handle);
    if (dialog == nullptr) return nullptr;
    auto found = dialog->Properties().find(atom);
    if (found == dialog->Properties().end()) return nullptr;
    void* data = found->second;
    dialog->Properties().erase(found);
    return data;
}

BOOL WinHelpForControl(HWND handle, const char* path, UINT command, const DWORD* topics) {
    QtControl* control = ControlOf(handle);
    if (control == nullptr || topics == nullptr) return kFalse;
    DWORD topic = 0;
    // topics holds pairs of (control id, help topic) and ends at a 0 id. A control that is not
    // listed, or whose topic is 0, gets no help.
    for (const DWORD* pair = topics; pair[0] != 0; pair += 2)
        if (pair[0] == static_cast<DWORD>(control->resource->id)) {
            topic = pair[1];
            break;
        }
    if (topic == 0) return kFalse;
    const QByteArray file(path != nullptr ? path : "");
    if (command == HELP_CONTEXTMENU) {
        QMenu menu;
        QAction* whatsThis = menu.addAction("What's This?");
        // Any outcome other than choosing "What's This?", such as dismissing the menu, answers
        // kTrue without opening help.
        if (menu.exec(QCursor::pos()) != whatsThis) return kTrue;
    } else if (command != HELP_WM_HELP) {
        return kFalse;
    }
    // The help opens with the main window's handle, whichever dialog asked for it.
    return WinHelp(QtWindowHandle(), file.constData(), HELP_CONTEXT, topic);
}
