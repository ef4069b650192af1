// The About box on Qt: a QDialog whose items are placed from the template's dialog units
// through the base units of the template's font (an average character width across the
// alphabet, and the font's height), as the classic dialogs were laid out. OK, Enter, Esc and
// the close box all go to the box's procedure as WM_COMMAND; only the procedure ends the box,
// or the main window when it ends (as every dialog it owns ends with it).
#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QFontMetrics>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <set>

#include "platform/about_box.h"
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

// The dialog font's base units: the average width of the 52 letters (rounded as the classic
// dialogs round it) and the font's height.
QSize BaseUnits(const QFont& font) {
    QFontMetrics metrics(font);
    const int letters =
        metrics.horizontalAdvance("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
    return QSize((letters / 26 + 1) / 2, metrics.height());
}

QRect Pixels(const QSize& base, int x, int y, int width, int height) {
    return QRect(x * base.width() / 4, y * base.height() / 8, width * base.width() / 4,
                 height * base.height() / 8);
}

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
    QFont font(QString::fromLatin1(box->fontFace));
    font.setStyleHint(QFont::SansSerif);
    font.setPointSize(box->fontPoints);
    dialog.setFont(font);
    const QSize base = BaseUnits(font);
    dialog.setFixedSize(Pixels(base, 0, 0, box->width, box->height).size());
    QPushButton* defaultButton = nullptr;
    for (std::size_t i = 0; i < box->count; ++i) {
        const AboutItem& item = box->items[i];
        const QRect place = Pixels(base, item.x, item.y, item.width, item.height);
        switch (item.kind) {
        case AboutItemKind::Icon: {
            auto* icon = new QLabel(&dialog);
            icon->setPixmap(QtProgramIcon().pixmap(32, 32));
            icon->setGeometry(QRect(place.topLeft(), QSize(32, 32)));
            icon->setObjectName(QString::number(item.id));
            break;
        }
        case AboutItemKind::CentredText: {
            // Plain text: the ampersand is shown as it stands, no mnemonic.
            auto* text = new QLabel(QString::fromUtf8(item.text), &dialog);
            text->setTextFormat(Qt::PlainText);
            text->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
            text->setGeometry(place);
            text->setObjectName(QString::number(item.id));
            break;
        }
        case AboutItemKind::DefaultButton: {
            auto* button = new QPushButton(QString::fromUtf8(item.text), &dialog);
            button->setGeometry(place);
            button->setObjectName(QString::number(item.id));
            const UINT id = item.id;
            QObject::connect(button, &QPushButton::clicked, &dialog,
                             [&dialog, id] { dialog.Command(id); });
            button->setDefault(true);
            defaultButton = button;
            break;
        }
        }
    }
    if (procedure(HandleOf(&dialog), kAboutBoxOpened, 0, 0) != 0 && defaultButton != nullptr)
        defaultButton->setFocus();
    if (parent != nullptr) {
        // Placed by the template's position, from the owner's client area.
        const QRect where = Pixels(base, box->x, box->y, 0, 0);
        dialog.move(parent->mapToGlobal(where.topLeft()));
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
