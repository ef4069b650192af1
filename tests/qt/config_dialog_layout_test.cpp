// The configuration dialog on the desktop's font, measured through the real widgets on the
// offscreen platform: for several desktop fonts (set as the application font, as a desktop's
// settings set it) the dialog takes that font, every control shows its whole text (the text's
// width measured without its mnemonic marks, plus the check mark or radio mark the style
// draws, a combo box's longest item in its edit field), no two controls overlap, every
// control the template puts inside a group box lies inside that box's frame and below its
// title, and the dialog fits a 1366x768 screen at the usual sizes.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QFontDatabase>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QTimer>
#include <cstdlib>
#include <functional>

#include "clock/settings.h"
#include "link/serial_port.h"
#include "platform/qt/qt_dialog_layout.h"
#include "resources/dialog_templates.h"
#include "ui/dialogs.h"

namespace {

QDialog* ShownDialog() {
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* dialog = qobject_cast<QDialog*>(widget); dialog != nullptr && dialog->isVisible())
            return dialog;
    return nullptr;
}

// Opens the configuration dialog on settings that fill every field, runs `measure` once it
// shows, and leaves it with Cancel (a dialog still open after five seconds fails the test).
void WithDialog(const std::function<void(QDialog*)>& measure) {
    settings.machine = IbmAt;
    settings.os = NT;
    settings.country = 3;
    SetSettingText(settings.command, kCommandSize, "AT&F");
    SetSettingText(settings.host[3], kHostSize, "49-531-512038");
    static ConnectionRecord record;
    record.PortNumber = 1;
    record.BaudRate = 9600;
    record.ServiceIndex = 3;
    bool measured = false;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        QDialog* dialog = ShownDialog();
        if (dialog == nullptr || measured) return;
        measured = true;
        measure(dialog);
        dialog->reject();
    });
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, [] {
        ADD_FAILURE() << "the dialog did not close";
        if (QDialog* dialog = ShownDialog()) dialog->done(0);
    });
    poll.start(10);
    deadline.start(5000);
    RunConfigurationDialog(nullptr, &record);
    EXPECT_TRUE(measured);
}

QString Shown(QString text) {
    static const QRegularExpression mnemonic("&(.)");
    return text.replace(mnemonic, "\\1");
}

// The width the control needs for its text, as the user must see it, beside the width it has
// for it (both 0 for a control without text of its own).
struct Room {
    int needed = 0;
    int given = 0;
};

Room RoomOf(QWidget* control) {
    const QFontMetrics metrics(control->font());
    const QStyle* style = control->style();
    if (auto* check = qobject_cast<QCheckBox*>(control))
        return {style->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, check) +
                    style->pixelMetric(QStyle::PM_CheckBoxLabelSpacing, nullptr, check) +
                    metrics.horizontalAdvance(Shown(check->text())),
                check->width()};
    if (auto* radio = qobject_cast<QRadioButton*>(control))
        return {style->pixelMetric(QStyle::PM_ExclusiveIndicatorWidth, nullptr, radio) +
                    style->pixelMetric(QStyle::PM_RadioButtonLabelSpacing, nullptr, radio) +
                    metrics.horizontalAdvance(Shown(radio->text())),
                radio->width()};
    if (auto* button = qobject_cast<QPushButton*>(control))
        return {2 * style->pixelMetric(QStyle::PM_ButtonMargin, nullptr, button) +
                    metrics.horizontalAdvance(Shown(button->text())),
                button->width()};
    if (auto* label = qobject_cast<QLabel*>(control))
        return {metrics.horizontalAdvance(Shown(label->text())), label->width()};
    if (auto* group = qobject_cast<QGroupBox*>(control))
        return {metrics.horizontalAdvance(group->title()), group->width()};
    if (auto* combo = qobject_cast<QComboBox*>(control)) {
        int widest = 0;
        for (int i = 0; i < combo->count(); ++i)
            widest = std::max(widest, metrics.horizontalAdvance(combo->itemText(i)));
        QStyleOptionComboBox option;
        option.initFrom(combo);
        option.editable = combo->isEditable();
        option.frame = combo->hasFrame();
        const QRect field = style->subControlRect(QStyle::CC_ComboBox, &option,
                                                  QStyle::SC_ComboBoxEditField, combo);
        return {widest, field.width()};
    }
    return {};
}

// The dialog's controls with their template entries.
struct Placed {
    QWidget* widget;
    const DialogControl* entry;
};

std::vector<Placed> ControlsOf(QDialog* dialog) {
    const DialogTemplate* resource = FindDialogTemplate(kConfigurationDialogId);
    std::vector<Placed> placed;
    for (QWidget* child : dialog->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (child->property("quorvaneIndex").isValid())
            placed.push_back(
                {child, &resource->controls[child->property("quorvaneIndex").toInt()]});
    EXPECT_EQ(placed.size(), resource->count);
    return placed;
}

std::string Name(const Placed& control) {
    return std::to_string(control.entry->id) + " \"" + control.entry->text + "\"";
}

bool InsideInTemplate(const DialogControl& inner, const DialogControl& outer) {
    return inner.x >= outer.x && inner.y >= outer.y &&
           inner.x + inner.width <= outer.x + outer.width &&
           inner.y + inner.height <= outer.y + outer.height;
}

// The part of a group box that holds its controls: within its frame, below its title.
QRect ContentsOf(QWidget* group) {
    return group->contentsRect().translated(group->pos());
}

void MeasureLayout(QDialog* dialog, bool mustFitSmallScreen) {
    EXPECT_EQ(dialog->font().family().toStdString(), QApplication::font().family().toStdString());
    EXPECT_EQ(dialog->font().pointSizeF(), QApplication::font().pointSizeF());
    const std::vector<Placed> controls = ControlsOf(dialog);
    for (const Placed& control : controls) {
        SCOPED_TRACE(Name(control));
        const QRect place = control.widget->geometry();
        EXPECT_TRUE(dialog->rect().contains(place));
        const Room room = RoomOf(control.widget);
        auto* combo = qobject_cast<QComboBox*>(control.widget);
        if (combo != nullptr && room.needed > room.given) {
            // A combo box grows for its longest item up to 64 average characters (a device
            // name can be any length); the list it drops shows every item whole.
            EXPECT_GE(combo->width(), 64 * dialog->property("quorvaneBaseX").toDouble());
            EXPECT_GE(combo->view()->minimumWidth(), room.needed) << "list cut across";
        } else {
            EXPECT_LE(room.needed, room.given) << "text cut across";
        }
        if (room.needed > 0 && qobject_cast<QGroupBox*>(control.widget) == nullptr) {
            EXPECT_GE(place.height(), control.widget->fontMetrics().height()) << "text cut down";
        }
    }
    for (std::size_t i = 0; i < controls.size(); ++i)
        for (std::size_t j = i + 1; j < controls.size(); ++j) {
            const Placed* a = &controls[i];
            const Placed* b = &controls[j];
            if (qobject_cast<QGroupBox*>(b->widget) != nullptr) std::swap(a, b);
            SCOPED_TRACE(Name(*a) + " and " + Name(*b));
            if (qobject_cast<QGroupBox*>(a->widget) != nullptr &&
                InsideInTemplate(*b->entry, *a->entry)) {
                EXPECT_TRUE(ContentsOf(a->widget).contains(b->widget->geometry()))
                    << "crosses its group's frame or title";
            } else {
                EXPECT_FALSE(a->widget->geometry().intersects(b->widget->geometry())) << "overlap";
            }
        }
    if (mustFitSmallScreen) {
        // Room left for a title bar and a panel.
        EXPECT_LE(dialog->width(), 1366);
        EXPECT_LE(dialog->height(), 768 - 80);
    }
}

TEST(ConfigDialogLayout, FollowsTheDesktopFontAndCutsNoTextAtAnySize) {
    const QFont desktop = QApplication::font();
    struct Case {
        const char* what;
        const char* family; // nullptr: the desktop's own
        int points;         // 0: the desktop's own
        bool mustFitSmallScreen;
    } cases[] = {
        {"the desktop's font", nullptr, 0, true}, {"11 point", nullptr, 11, true},
        {"14 point", nullptr, 14, false},         {"a wide face", "Liberation Mono", 12, false},
        {"a small font", nullptr, 6, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QFont font = desktop;
        if (c.family != nullptr) {
            ASSERT_TRUE(QFontDatabase::families().contains(c.family)) << c.family;
            font.setFamily(c.family);
        }
        if (c.points != 0) font.setPointSize(c.points);
        QApplication::setFont(font);
        WithDialog([&](QDialog* dialog) {
            MeasureLayout(dialog, c.mustFitSmallScreen);
            if (const char* dir = std::getenv("QUORVANE_SHOT_DIR"))
                dialog->grab().save(
                    QString("%1/config-dialog-%2pt.png").arg(dir).arg(dialog->font().pointSize()));
        });
    }
    QApplication::setFont(desktop);
}

// Two rows of a small template: a label too short for its text, with an edit field right of
// it, and a combo box whose item is longer than any screen. The label widens and pushes the
// field along without narrowing it; the combo box widens only so far, its list all the way.
TEST(ConfigDialogLayout, AWidenedControlMovesWhatIsRightOfItAndComboBoxesWidenOnlySoFar) {
    QWidget dialog;
    auto* label = new QLabel("A label much longer than its rectangle", &dialog);
    auto* field = new QLineEdit(&dialog);
    auto* combo = new QComboBox(&dialog);
    const QString item = QString("/dev/serial/by-id/usb-") + QString(300, 'x');
    combo->addItems({"COM1", item});
    const DialogBaseUnits base = QtDialogBaseUnits(dialog.font());
    const QSize size = QtLayOutDialog(QSize(80, 40), base,
                                      {{QRect(5, 5, 20, 8), label},
                                       {QRect(26, 4, 30, 12), field},
                                       {QRect(5, 20, 40, 50), combo}});
    const QFontMetrics metrics(dialog.font());
    EXPECT_GE(label->width(), metrics.horizontalAdvance(label->text()));
    EXPECT_GE(field->x(), label->geometry().right());
    EXPECT_GE(field->width(), static_cast<int>(30 * base.x / 4));
    EXPECT_EQ(combo->width(), static_cast<int>(64 * base.x));
    EXPECT_GE(combo->view()->minimumWidth(), metrics.horizontalAdvance(item));
    EXPECT_TRUE(QRect(QPoint(0, 0), size).contains(field->geometry()));
    EXPECT_TRUE(QRect(QPoint(0, 0), size).contains(combo->geometry()));
}

} // namespace
