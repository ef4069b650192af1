// The history chart window on Qt Charts: the synchronizations' offsets and the corrections of
// DEVO.LOG over time as two marker series, the learned drift rate as the chart's title and a
// line on what was left out. It is made when first shown and, while open, reads the log again
// after each line the program appends (told by the log writer, on whatever thread wrote).
#include <QChart>
#include <QChartView>
#include <QCoreApplication>
#include <QDateTime>
#include <QDateTimeAxis>
#include <QLabel>
#include <QLegendMarker>
#include <QLineSeries>
#include <QLocale>
#include <QPointer>
#include <QScatterSeries>
#include <QVBoxLayout>
#include <QValueAxis>
#include <QWidget>
#include <algorithm>
#include <atomic>

#include "platform/history_chart.h"
#include "ui/history_chart_data.h"

namespace {

constexpr qint64 kHalfDayMs = 12LL * 3600 * 1000;

class HistoryChartWindow : public QWidget {
  public:
    HistoryChartWindow();
    ~HistoryChartWindow() override;
    // Reads DEVO.LOG and shows it.
    void Refresh();

  private:
    void Place(const HistoryLog& log);

    QChart* chart_;
    QScatterSeries* offsets_;
    QScatterSeries* corrections_;
    QLineSeries* zero_;
    QDateTimeAxis* timeAxis_;
    QValueAxis* secondsAxis_;
    QLabel* summary_;
};

struct ChartGlobals {
    // The chart window while it is open (window thread only).
    QPointer<HistoryChartWindow> window;
    // A refresh is on its way to the window thread: lines appended meanwhile ride along.
    std::atomic<bool> refreshQueued{false};
};

ChartGlobals Chart;

// The log writer's news, on its thread: one refresh queued to the window thread.
void OnLogAppended() {
    if (Chart.refreshQueued.exchange(true)) return;
    QCoreApplication* application = QCoreApplication::instance();
    if (application == nullptr) {
        Chart.refreshQueued = false;
        return;
    }
    QMetaObject::invokeMethod(
        application,
        [] {
            Chart.refreshQueued = false;
            if (Chart.window) Chart.window->Refresh();
        },
        Qt::QueuedConnection);
}

qreal Milliseconds(const HistoryPoint& point) {
    const QDateTime local(QDate(point.year, point.month, point.day),
                          QTime(point.hour, point.minute, point.second));
    return static_cast<qreal>(local.toMSecsSinceEpoch());
}

QScatterSeries* MarkerSeries(const QString& name, QScatterSeries::MarkerShape shape, qreal size,
                             const QColor& colour) {
    auto* series = new QScatterSeries();
    series->setName(name);
    series->setMarkerShape(shape);
    series->setMarkerSize(size);
    series->setColor(colour);
    series->setBorderColor(colour.darker(140));
    return series;
}

HistoryChartWindow::HistoryChartWindow() {
    setObjectName("HistoryChart");
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle("Quorvane - History chart");
    resize(760, 480);

    chart_ = new QChart();
    // Figures and dates the same whatever the desktop's language: a decimal point, ISO dates.
    chart_->setLocalizeNumbers(false);
    chart_->setLocale(QLocale::c());
    QFont titleFont = chart_->titleFont();
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.25);
    titleFont.setBold(true);
    chart_->setTitleFont(titleFont);
    offsets_ = MarkerSeries("Synchronization: offset measured (+: the clock was behind)",
                            QScatterSeries::MarkerShapeCircle, 10, QColor(0x1f, 0x6f, 0xb4));
    corrections_ = MarkerSeries("Correction applied (+: the clock was advanced)",
                                QScatterSeries::MarkerShapeTriangle, 10, QColor(0xe0, 0x7a, 0x10));
    offsets_->setObjectName("offsets");
    corrections_->setObjectName("corrections");
    zero_ = new QLineSeries();
    zero_->setPen(QPen(QColor(0x80, 0x80, 0x80), 1, Qt::DashLine));
    chart_->addSeries(zero_);
    chart_->addSeries(offsets_);
    chart_->addSeries(corrections_);

    timeAxis_ = new QDateTimeAxis();
    timeAxis_->setTitleText("Date (local time as logged)");
    timeAxis_->setTickCount(7);
    secondsAxis_ = new QValueAxis();
    secondsAxis_->setTitleText("Offset or correction (s)");
    secondsAxis_->setLabelFormat("%+.2f");
    chart_->addAxis(timeAxis_, Qt::AlignBottom);
    chart_->addAxis(secondsAxis_, Qt::AlignLeft);
    for (QAbstractSeries* series : chart_->series()) {
        series->attachAxis(timeAxis_);
        series->attachAxis(secondsAxis_);
    }
    for (QLegendMarker* marker : chart_->legend()->markers(zero_))
        marker->setVisible(false);
    chart_->legend()->setAlignment(Qt::AlignBottom);

    auto* view = new QChartView(chart_, this);
    view->setRenderHint(QPainter::Antialiasing);
    summary_ = new QLabel(this);
    summary_->setObjectName("summary");
    summary_->setWordWrap(true);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 6, 6, 6);
    layout->addWidget(view, 1);
    layout->addWidget(summary_);

    WatchHistoryLog(OnLogAppended);
}

HistoryChartWindow::~HistoryChartWindow() {
    WatchHistoryLog(nullptr);
}

void HistoryChartWindow::Refresh() {
    Place(LoadHistoryLog());
}

void HistoryChartWindow::Place(const HistoryLog& log) {
    QList<QPointF> offsets, corrections;
    qreal first = 0, last = 0, low = 0, high = 0;
    bool any = false;
    for (const HistoryPoint& point : log.points) {
        const QPointF at(Milliseconds(point), point.centiseconds / 100.0);
        (point.kind == HistoryKind::Synchronization ? offsets : corrections).append(at);
        first = any ? std::min(first, at.x()) : at.x();
        last = any ? std::max(last, at.x()) : at.x();
        low = std::min(low, at.y());
        high = std::max(high, at.y());
        any = true;
    }
    offsets_->replace(offsets);
    corrections_->replace(corrections);

    if (!any) {
        last = static_cast<qreal>(QDateTime::currentMSecsSinceEpoch());
        first = last - 30.0 * 2 * kHalfDayMs;
    }
    first -= kHalfDayMs;
    last += kHalfDayMs;
    timeAxis_->setRange(QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(first)),
                        QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(last)));
    timeAxis_->setFormat(last - first > 6 * 2 * kHalfDayMs ? "yyyy-MM-dd" : "MM-dd hh:mm");
    zero_->replace({QPointF(first, 0), QPointF(last, 0)});

    // Room above and below the points, zero always in view.
    const qreal span = std::max<qreal>(high - low, 0.1);
    secondsAxis_->setRange(low - span * 0.08, high + span * 0.08);
    secondsAxis_->applyNiceNumbers();

    chart_->setTitle(QString::fromStdString(LearnedDriftText()));
    summary_->setText(QString::fromStdString(HistoryLogSummary(log)));
}

} // namespace

BOOL ShowHistoryChart(HWND) {
    if (!Chart.window) Chart.window = new HistoryChartWindow();
    Chart.window->Refresh();
    Chart.window->show();
    Chart.window->raise();
    Chart.window->activateWindow();
    return 1;
}
