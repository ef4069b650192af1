// The About box on Qt: a QDialog on the desktop's font whose items are placed from the
// template's dialog units through that font's base units, widened where a text needs more
// room, as the configuration dialog is (qt_dialog_layout.h). OK, Enter, Esc and
// the close box all go to the box's procedure as WM_COMMAND; only the procedure ends the box,
// or the main window when it ends (as every dialog it owns ends with it).
#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <set>
#include <vector>

#include "platform/about_box.h"
#include "platform/qt/qt_dialog_layout.h"
#include "platform/qt/qt_host.h"
#include "platform/qt/qt_icon.h"
#include "platform/window.h"

namespace {

class AboutBox;
std::set<AboutBox*> Running; // the boxes whose modal loop runs

HWND HandleOf(AboutBox* box) {
    return reinterpret_cast<HWND>(box);
}

class AboutBox : public QDialog {
  public:
    AboutBox(QWidget* owner, AboutBoxProc procedure) : QDialog(owner), procedure_(procedure) {}

    // Esc and the close box (through closeEvent) come here.
    void reject() override { procedure_(HandleOf(this), WM_COMMAND, 2, 0); }

    void Command(UINT id) { procedure_(HandleOf(this), WM_COMMAND, id, 0); }

  private:
    AboutBoxProc procedure_;
};

} // namespace

int RunAboutBox(HWND owner, const AboutTemplate* box, AboutBoxProc procedure) {
    if (box == nullptr || procedure == nullptr) return -1;
    QWidget* parent = owner == QtWindowHandle() ? QtHost() : nullptr;
    // On the heap: the window that owns the box may be destroyed while the box's loop runs (the
    // window ends with the box open), and takes the box with it.
    QPointer<AboutBox> owned = new AboutBox(parent, procedure);
    AboutBox& dialog = *owned;
    // Like the dialogs of the window, it blocks its owner only: a help window stays usable.
    if (parent != nullptr) dialog.setWindowModality(Qt::WindowModal);
    dialog.setWindowTitle(QString::fromLatin1(box->caption));
    dialog.setWindowIcon(QtProgramIcon());
    // The caption's help button is not part of this box.
    dialog.setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    // The desktop's font, the layout from the template's dialog units (qt_dialog_layout.h).
    dialog.setFont(QtDialogFont(box->fontFace));
    const DialogBaseUnits base = QtDialogBaseUnits(dialog.font());
    std::vector<DialogLayoutItem> layout;
    QPushButton* defaultButton = nullptr;
    for (std::size_t i = 0; i < box->count; ++i) {
        const AboutItem& item = box->items[i];
        const QRect units(item.x, item.y, item.width, item.height);
        switch (item.kind) {
        case AboutItemKind::Icon: {
            auto* icon = new QLabel(&dialog);
            icon->setPixmap(QtProgramIcon().pixmap(32, 32));
            icon->setAlignment(Qt::AlignLeft | Qt::AlignTop);
            icon->setObjectName(QString::number(item.id));
            layout.push_back(DialogLayoutItem{units, icon});
            break;
        }
        case AboutItemKind::CentredText: {
            // Plain text: the ampersand is shown as it stands, no mnemonic.
            auto* text = new QLabel(QString::fromUtf8(item.text), &dialog);
            text->setTextFormat(Qt::PlainText);
            text->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
            text->setObjectName(QString::number(item.id));
            layout.push_back(DialogLayoutItem{units, text});
            break;
        }
        case AboutItemKind::DefaultButton: {
            auto* button = new QPushButton(QString::fromUtf8(item.text), &dialog);
            button->setObjectName(QString::number(item.id));
            layout.push_back(DialogLayoutItem{units, button});
            const UINT id = item.id;
            QObject::connect(button, &QPushButton::clicked, &dialog,
                             [&dialog, id] { dialog.Command(id); });
            button->setDefault(true);
            defaultButton = button;
            break;
        }
        }
    }
    dialog.setFixedSize(QtLayOutDialog(QSize(box->width, box->height), base, layout));
    if (procedure(HandleOf(&dialog), kAboutBoxOpened, 0, 0) != 0 && defaultButton != nullptr)
        defaultButton->setFocus();
    if (parent != nullptr) {
        // Placed by the template's position, from the owner's client area.
        const QPoint where(static_cast<int>(box->x * base.x / 4.0 + 0.5),
                           static_cast<int>(box->y * base.y / 8.0 + 0.5));
        dialog.move(parent->mapToGlobal(where));
    }
    AboutBox* running = owned.data();
    Running.insert(running);
    const int result = dialog.exec();
    Running.erase(running);
    delete owned.data();
    return result;
}

BOOL EndAboutBox(HWND box, int result) {
    auto* dialog = reinterpret_cast<AboutBox*>(box);
    if (Running.count(dialog) == 0) return kFalse;
    dialog->done(result);
    return kTrue;
}

void QtEndAboutBoxes() {
    for (AboutBox* box : Running)
        box->done(0);
}
