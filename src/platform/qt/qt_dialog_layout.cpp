// Dialog layout on the desktop's font. Each axis is mapped from dialog units to pixels by one
// monotone map: the base units' scale plus extra pixels at the template's edges. A control
// short of room asks for the stretch from its left (top) edge to its right (bottom) edge to be
// at least what it needs, and the map grows just before its far edge; as the map never shrinks
// and keeps the order of the template's edges, rectangles that did not overlap in the template
// do not overlap on the screen, and a control inside a group box stays inside it.
#include "platform/qt/qt_dialog_layout.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QWidget>
#include <algorithm>
#include <cmath>

namespace {

// Win32 reckons the average character width of a dialog font from the alphabet.
constexpr const char* kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";

// A drop-down box shows one line, this high in dialog units; the rest of its template
// rectangle is the list it drops.
constexpr int kComboBoxUnits = 12;

// A combo box widens for its longest item up to this many average characters; the list it
// drops shows every item whole beyond that.
constexpr int kComboBoxMostCharacters = 64;

// One axis: dialog units to pixels.
class Axis {
  public:
    explicit Axis(double pixelsPerUnit) : scale_(pixelsPerUnit) {}

    void Edge(int units) { edges_.push_back(units); }

    void Freeze() {
        std::sort(edges_.begin(), edges_.end());
        edges_.erase(std::unique(edges_.begin(), edges_.end()), edges_.end());
        growth_.assign(edges_.size(), 0);
    }

    int At(int units) const {
        int pixels = static_cast<int>(std::lround(units * scale_));
        for (std::size_t i = 0; i < edges_.size() && edges_[i] <= units; ++i)
            pixels += growth_[i];
        return pixels;
    }

    // From `from` to `to` there are at least `pixels`: the stretch just before `to` grows,
    // which moves everything from `to` on by as much.
    void Require(int from, int to, int pixels) {
        if (to <= from) return;
        const int missing = pixels - (At(to) - At(from));
        if (missing <= 0) return;
        const auto at = std::lower_bound(edges_.begin(), edges_.end(), to);
        if (at == edges_.end() || *at != to) return; // every edge was added before Freeze
        growth_[static_cast<std::size_t>(at - edges_.begin())] += missing;
    }

  private:
    double scale_;
    std::vector<int> edges_;  // the template's edges, sorted
    std::vector<int> growth_; // extra pixels just before each edge
};

QString WithoutMnemonics(QString text) {
    static const QRegularExpression mnemonic("&(.)");
    return text.replace(mnemonic, "\\1");
}

// What a combo box needs across to show its longest item, and the list it drops likewise.
int ComboWidth(QComboBox* combo, DialogBaseUnits base) {
    const QFontMetrics metrics(combo->font());
    int widest = 0;
    for (int i = 0; i < combo->count(); ++i)
        widest = std::max(widest, metrics.horizontalAdvance(combo->itemText(i)));
    if (widest == 0) return 0;
    QStyleOptionComboBox option;
    option.initFrom(combo);
    option.editable = combo->isEditable();
    option.frame = combo->hasFrame();
    const int width =
        combo->style()
            ->sizeFromContents(QStyle::CT_ComboBox, &option, QSize(widest, metrics.height()), combo)
            .width();
    combo->view()->setMinimumWidth(width);
    return std::min(width, static_cast<int>(kComboBoxMostCharacters * base.x));
}

// The pixels a control needs to show itself whole (0 where it asks for nothing).
QSize Needed(QWidget* widget, DialogBaseUnits base) {
    if (auto* group = qobject_cast<QGroupBox*>(widget))
        return QSize(group->minimumSizeHint().width(), 0); // its title
    if (auto* combo = qobject_cast<QComboBox*>(widget))
        return QSize(ComboWidth(combo, base), combo->sizeHint().height());
    if (qobject_cast<QLineEdit*>(widget) != nullptr)
        return QSize(0, widget->minimumSizeHint().height()); // the text scrolls across
    const QFontMetrics metrics(widget->font());
    // A push button: its text within the frame and the margins (the style's wider favourite
    // width is no need of the text).
    if (auto* button = qobject_cast<QPushButton*>(widget)) {
        const QStyle* style = button->style();
        const int frame = style->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, button);
        const int margin = style->pixelMetric(QStyle::PM_ButtonMargin, nullptr, button);
        return QSize(metrics.horizontalAdvance(WithoutMnemonics(button->text())) +
                         2 * (margin + frame),
                     metrics.height() + 2 * frame + 2);
    }
    // A label: its text and half an average character before what follows it.
    if (auto* label = qobject_cast<QLabel*>(widget); label != nullptr && !label->text().isEmpty())
        return QSize(metrics.horizontalAdvance(WithoutMnemonics(label->text())) +
                         static_cast<int>(base.x / 2),
                     metrics.height());
    // Check boxes, radio buttons, icons: the style's measure of the mark, the text and the
    // margins.
    return widget->sizeHint().expandedTo(QSize(0, 0));
}

// The part of an item's rectangle the control shows (a drop-down box's dropped list is not).
QRect Shown(const DialogLayoutItem& item) {
    QRect units = item.units;
    if (qobject_cast<QComboBox*>(item.widget) != nullptr)
        units.setHeight(std::min(units.height(), kComboBoxUnits));
    return units;
}

// The right (bottom) edge as the template writes it: x plus width.
int Right(const QRect& r) {
    return r.x() + r.width();
}
int Bottom(const QRect& r) {
    return r.y() + r.height();
}

} // namespace

QFont QtDialogFont(const char* face) {
    QFont font = QApplication::font();
    const QString name = QString::fromLatin1(face != nullptr ? face : "");
    if (!name.isEmpty() && name != "MS Sans Serif" && name != "MS Shell Dlg") font.setFamily(name);
    return font;
}

DialogBaseUnits QtDialogBaseUnits(const QFont& font) {
    const QFontMetrics metrics(font);
    const int letters = metrics.horizontalAdvance(QString::fromLatin1(kAlphabet));
    return DialogBaseUnits{static_cast<double>((letters / 26 + 1) / 2),
                           static_cast<double>(metrics.height())};
}

QSize QtLayOutDialog(QSize units, DialogBaseUnits base,
                     const std::vector<DialogLayoutItem>& items) {
    Axis across(base.x / 4.0), down(base.y / 8.0);
    for (Axis* axis : {&across, &down})
        axis->Edge(0);
    across.Edge(units.width());
    down.Edge(units.height());
    std::vector<QRect> shown;
    std::vector<QSize> needed;
    for (const DialogLayoutItem& item : items) {
        shown.push_back(Shown(item));
        needed.push_back(Needed(item.widget, base));
        across.Edge(shown.back().x());
        across.Edge(Right(shown.back()));
        down.Edge(shown.back().y());
        down.Edge(Bottom(shown.back()));
    }
    across.Freeze();
    down.Freeze();

    // Each control's own room.
    for (std::size_t i = 0; i < items.size(); ++i) {
        across.Require(shown[i].x(), Right(shown[i]), needed[i].width());
        down.Require(shown[i].y(), Bottom(shown[i]), needed[i].height());
    }
    // A control inside a group box stays within its frame and below its title.
    for (std::size_t g = 0; g < items.size(); ++g) {
        const auto* group = qobject_cast<QGroupBox*>(items[g].widget);
        if (group == nullptr) continue;
        const QMargins frame = group->contentsMargins();
        for (std::size_t i = 0; i < items.size(); ++i) {
            const QRect& inner = shown[i];
            const QRect& outer = shown[g];
            if (i == g || inner.x() < outer.x() || inner.y() < outer.y() ||
                Right(inner) > Right(outer) || Bottom(inner) > Bottom(outer))
                continue;
            across.Require(outer.x(), inner.x(), frame.left());
            across.Require(Right(inner), Right(outer), frame.right());
            down.Require(outer.y(), inner.y(), frame.top());
            down.Require(Bottom(inner), Bottom(outer), frame.bottom());
        }
    }

    for (std::size_t i = 0; i < items.size(); ++i) {
        const int left = across.At(shown[i].x());
        const int top = down.At(shown[i].y());
        const int width = across.At(Right(shown[i])) - left;
        const int span = down.At(Bottom(shown[i])) - top;
        if (qobject_cast<QGroupBox*>(items[i].widget) != nullptr) {
            items[i].widget->setGeometry(left, top, width, span);
            continue;
        }
        // A one-line control keeps the height the base units give it, or what it needs, in the
        // middle of the room its rectangle got.
        const int natural = static_cast<int>(std::lround(shown[i].height() * base.y / 8.0));
        const int height = std::min(span, std::max(natural, needed[i].height()));
        items[i].widget->setGeometry(left, top + (span - height) / 2, width, height);
    }
    return QSize(across.At(units.width()), down.At(units.height()));
}
