// What the history chart's texts look like once Qt Charts has laid them out: Qt cuts a text
// that has no room with "...", so a cut text can be seen in the scene.
#pragma once

#include <QChart>
#include <QChartView>
#include <QGraphicsScene>
#include <QGraphicsTextItem>
#include <string>

// Every text the chart in `window` draws (title, axis titles and labels, legend) that is cut
// short with an ellipsis or reaches past the chart's edges, joined by "; " (empty: all fit).
inline std::string CutChartTexts(QWidget* window) {
    auto* view = window->findChild<QChartView*>();
    if (view == nullptr) return "no chart";
    const QRectF whole = view->chart()->rect().adjusted(-0.5, -0.5, 0.5, 0.5);
    std::string cut;
    for (QGraphicsItem* item : view->scene()->items()) {
        auto* text = dynamic_cast<QGraphicsTextItem*>(item);
        if (text == nullptr || !text->isVisible() || text->toPlainText().isEmpty()) continue;
        const QString plain = text->toPlainText();
        if (plain.contains("...") || plain.contains(QChar(0x2026)) ||
            !whole.contains(text->mapRectToScene(text->boundingRect())))
            cut += plain.toStdString() + "; ";
    }
    return cut;
}
