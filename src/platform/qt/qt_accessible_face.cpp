// The main window's client area as assistive technology sees it: a clock, whose value and
// description are the sentence the window procedure last gave it (qt_accessible.cpp).
#include <QAccessible>
#include <QAccessibleWidget>

#include "platform/qt/qt_host.h"

namespace {

// The client area as a clock: its name, and its value and description the sentence it shows.
class ClockFaceAccessible : public QAccessibleWidget {
  public:
    explicit ClockFaceAccessible(QWidget* face) : QAccessibleWidget(face, QAccessible::Clock) {}
    QString text(QAccessible::Text kind) const override {
        if (kind == QAccessible::Value) return widget()->accessibleDescription();
        return QAccessibleWidget::text(kind);
    }
};

QAccessibleInterface* FaceFactory(const QString& className, QObject* object) {
    auto* face = dynamic_cast<QtClientArea*>(object);
    if (face == nullptr || className != QLatin1String("QWidget")) return nullptr;
    return new ClockFaceAccessible(face);
}

} // namespace

void QtInstallFaceAccessible() {
    static const bool installed = [] {
        QAccessible::installFactory(FaceFactory);
        return true;
    }();
    (void)installed;
}
