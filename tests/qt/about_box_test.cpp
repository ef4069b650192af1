// The About box through real Qt events on the offscreen platform: its caption, icon and three
// centred texts (the ampersand shown, not taken as a mnemonic), OK as the default button, the
// layout from the template's dialog units, and each way out (Enter, Esc, OK, the close box)
// ending it with 1. (The box ending with its window: dialogs_end_with_window_test.)
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <cstdlib>
#include <functional>
#include <vector>

#include "quorvane_version.h"
#include "resources/about_template.h"
#include "ui/dialogs.h"

namespace {

QDialog* OpenBox() {
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* dialog = qobject_cast<QDialog*>(widget); dialog != nullptr && dialog->isVisible())
            return dialog;
    return nullptr;
}

// Runs the About dialog; `act` runs once the box shows and must close it. A box still open two
// seconds later is closed by force and the test fails.
int RunAbout(const std::function<void(QDialog*)>& act) {
    bool acted = false;
    QTimer poll;
    poll.setInterval(20);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        QDialog* box = OpenBox();
        if (box == nullptr || acted) return;
        acted = true;
        act(box);
    });
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, [&] {
        ADD_FAILURE() << "the About box did not close";
        if (QDialog* box = OpenBox()) box->done(-2);
    });
    poll.start();
    deadline.start(2000);
    const int result = RunAboutDialog(nullptr);
    EXPECT_TRUE(acted);
    EXPECT_EQ(OpenBox(), nullptr);
    return result;
}

void Key(QWidget* target, int key) {
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
    QApplication::sendEvent(target, &press);
    QApplication::sendEvent(target, &release);
}

TEST(AboutBox, ShowsTheProgramItsPlatformAndVersion) {
    const int result = RunAbout([](QDialog* box) {
        EXPECT_EQ(box->windowTitle().toStdString(), "About");
        EXPECT_FALSE(box->windowIcon().isNull());
        struct Expected {
            const char* id;
            std::string text;
        } texts[] = {
            {"529", "Synchronization & Correction"},
            {"530", "Quorvane for Linux"},
            {"535", std::string("Version ") + QUORVANE_VERSION},
        };
        for (const Expected& expected : texts) {
            SCOPED_TRACE(expected.id);
            auto* label = box->findChild<QLabel*>(expected.id);
            ASSERT_NE(label, nullptr);
            EXPECT_EQ(label->text().toStdString(), expected.text);
            EXPECT_EQ(label->textFormat(), Qt::PlainText);
            EXPECT_TRUE(label->alignment() & Qt::AlignHCenter);
            EXPECT_TRUE(label->isVisible());
        }
        auto* icon = box->findChild<QLabel*>("528");
        ASSERT_NE(icon, nullptr);
        EXPECT_FALSE(icon->pixmap().isNull());
        auto* ok = box->findChild<QPushButton*>("1");
        ASSERT_NE(ok, nullptr);
        EXPECT_EQ(ok->text().toStdString(), "OK");
        EXPECT_TRUE(ok->isDefault());
        EXPECT_EQ(box->focusWidget(), ok);

        // The layout follows the dialog units: the box is 205 x 83 units and OK sits at
        // (84, 59) with 38 x 14, all in the same base units.
        const QSize size = box->size();
        const double unitX = size.width() / 205.0, unitY = size.height() / 83.0;
        EXPECT_GT(unitX, 1.0);
        EXPECT_GT(unitY, 1.0);
        EXPECT_NEAR(ok->x(), 84 * unitX, 2.0);
        EXPECT_NEAR(ok->y(), 59 * unitY, 2.0);
        EXPECT_NEAR(ok->width(), 38 * unitX, 2.0);
        EXPECT_NEAR(ok->height(), 14 * unitY, 2.0);
        // Each text fits its line: the box shows it whole.
        for (const char* id : {"529", "530", "535"}) {
            auto* label = box->findChild<QLabel*>(id);
            EXPECT_LE(label->fontMetrics().horizontalAdvance(label->text()), label->width() + 1)
                << id;
        }
        // A picture of the box when QUORVANE_SHOT_DIR names a directory.
        if (const char* dir = std::getenv("QUORVANE_SHOT_DIR"))
            box->grab().save(QString("%1/about.png").arg(dir));
        ok->click();
    });
    EXPECT_EQ(result, 1);
}

// The box takes the desktop's font (the application font a desktop's settings set) and grows
// with it: at a large size and in a wide face every text still shows whole and nothing
// overlaps.
TEST(AboutBox, FollowsTheDesktopFont) {
    const QFont desktop = QApplication::font();
    for (const char* family : {"", "Liberation Mono"}) {
        SCOPED_TRACE(family);
        QFont font = desktop;
        if (*family != '\0') font.setFamily(family);
        font.setPointSize(16);
        QApplication::setFont(font);
        RunAbout([&](QDialog* box) {
            EXPECT_EQ(box->font().family().toStdString(), font.family().toStdString());
            EXPECT_EQ(box->font().pointSize(), 16);
            std::vector<QWidget*> items;
            for (const char* id : {"528", "529", "530", "535", "1"})
                items.push_back(box->findChild<QWidget*>(id));
            for (QWidget* item : items) {
                SCOPED_TRACE(item->objectName().toStdString());
                EXPECT_TRUE(box->rect().contains(item->geometry()));
                for (QWidget* other : items) {
                    if (other == item) continue;
                    EXPECT_FALSE(item->geometry().intersects(other->geometry()));
                }
                QString text;
                if (auto* label = qobject_cast<QLabel*>(item)) text = label->text();
                if (auto* button = qobject_cast<QPushButton*>(item)) text = button->text();
                const QFontMetrics metrics(item->font());
                EXPECT_LE(metrics.horizontalAdvance(text), item->width());
                EXPECT_GE(item->height(), text.isEmpty() ? 32 : metrics.height());
            }
            box->findChild<QPushButton*>("1")->click();
        });
    }
    QApplication::setFont(desktop);
}

TEST(AboutBox, EveryWayOutClosesItWithOne) {
    struct Case {
        const char* what;
        std::function<void(QDialog*)> act;
    } cases[] = {
        {"Enter", [](QDialog* box) { Key(box->focusWidget(), Qt::Key_Return); }},
        {"Enter on the keypad", [](QDialog* box) { Key(box->focusWidget(), Qt::Key_Enter); }},
        {"Esc", [](QDialog* box) { Key(box->focusWidget(), Qt::Key_Escape); }},
        {"OK", [](QDialog* box) { box->findChild<QPushButton*>("1")->click(); }},
        {"the close box", [](QDialog* box) { box->close(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(RunAbout(c.act), 1);
    }
}

} // namespace
