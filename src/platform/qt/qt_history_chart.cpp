// The history chart window on Qt Charts: the synchronizations' offsets and the corrections of
// DEVO.LOG over time as two marker series, the learned drift rate as the chart's title and a
// line on what was left out. It is made when first shown; the log is read on a thread of Qt's
// pool and handed to the window thread, which draws only the points worth drawing at the
// chart's width. While open, each line the program appends (told by the log writer, on
// whatever thread wrote) is read alone and added as a point.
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
#include <QResizeEvent>
#include <QScatterSeries>
#include <QThreadPool>
#include <QTimer>
#include <QVBoxLayout>
#include <QValueAxis>
#include <QWidget>
#include <algorithm>
#include <atomic>
#include <memory>

#include "platform/history_chart.h"
#include "ui/history_chart_data.h"

namespace {

constexpr qint64 kHalfDayMs = 12LL * 3600 * 1000;

class HistoryChartWindow : public QWidget {
  public:
    HistoryChartWindow();
    ~HistoryChartWindow() override;
    // Shows DEVO.LOG: read anew unless it has been read already (or is being read).
    void Show();
    // The log has grown: its new lines are read and added.
    void Follow();
    // A reading of the whole log, made on another thread, arrives.
    void Loaded(HistoryLogFollower&& follower);

  protected:
    void resizeEvent(QResizeEvent* event) override;

  private:
    void StartReading();
    void Place();
    void Append(std::size_t from);
    void Label();
    int Columns() const;

    std::unique_ptr<HistoryLogFollower> follower_; // the log as read, once it is
    bool reading_ = false;                         // a reading of the whole log is on its way
    bool followWanted_ = false;                    // lines were appended while it was
    int placedColumns_ = 0;                        // the width the drawn points were chosen for
    QTimer* replace_; // places the points again once a resize has settled
    QChartView* view_;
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
    // Counts the readings started (window thread): a reading for a window closed meanwhile,
    // or overtaken by a newer one, is dropped.
    unsigned readings = 0;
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
            if (Chart.window) Chart.window->Follow();
        },
        Qt::QueuedConnection);
}

bool SamePoint(const HistoryPoint& a, const HistoryPoint& b) {
    return a.time == b.time && a.centiseconds == b.centiseconds && a.kind == b.kind;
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

    view_ = new QChartView(chart_, this);
    view_->setRenderHint(QPainter::Antialiasing);
    summary_ = new QLabel(this);
    summary_->setObjectName("summary");
    summary_->setWordWrap(true);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 6, 6, 6);
    layout->addWidget(view_, 1);
    layout->addWidget(summary_);

    replace_ = new QTimer(this);
    replace_->setSingleShot(true);
    replace_->setInterval(150);
    connect(replace_, &QTimer::timeout, this, [this] { Place(); });

    WatchHistoryLog(OnLogAppended);
}

HistoryChartWindow::~HistoryChartWindow() {
    WatchHistoryLog(nullptr);
}

void HistoryChartWindow::Show() {
    if (follower_)
        Follow();
    else
        StartReading();
}

void HistoryChartWindow::StartReading() {
    if (reading_) return;
    reading_ = true;
    followWanted_ = false;
    if (!follower_) summary_->setText("Reading DEVO.LOG ...");
    const unsigned reading = ++Chart.readings;
    QThreadPool::globalInstance()->start([reading] {
        auto follower = std::make_shared<HistoryLogFollower>(LoadHistoryLogFollower());
        // The pool is emptied before the application goes: it is there to take the result.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [reading, follower] {
                if (Chart.window && Chart.readings == reading)
                    Chart.window->Loaded(std::move(*follower));
            },
            Qt::QueuedConnection);
    });
}

void HistoryChartWindow::Loaded(HistoryLogFollower&& follower) {
    follower_ = std::make_unique<HistoryLogFollower>(std::move(follower));
    reading_ = false;
    Place();
    if (followWanted_) Follow();
}

void HistoryChartWindow::Follow() {
    if (reading_ || !follower_) {
        followWanted_ = true;
        return;
    }
    // The points that may still move; when none did, the new ones are only added.
    const std::vector<HistoryPoint>& points = follower_->log.points;
    const std::size_t settled = follower_->settled, count = points.size();
    const std::vector<HistoryPoint> open(points.begin() + static_cast<std::ptrdiff_t>(settled),
                                         points.end());
    switch (FollowHistoryLog(*follower_)) {
    case HistoryFollow::Same:
        return;
    case HistoryFollow::ReadAnew:
        StartReading();
        return;
    case HistoryFollow::Grown:
        break;
    }
    bool moved = points.size() < count;
    for (std::size_t i = 0; i < open.size() && !moved; ++i)
        moved = !SamePoint(open[i], points[settled + i]);
    if (moved)
        Place();
    else
        Append(count);
}

int HistoryChartWindow::Columns() const {
    return std::max(view_->width(), 200);
}

void HistoryChartWindow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Points chosen for a much narrower chart would leave gaps when it is wider.
    if (follower_ && !reading_ && Columns() > placedColumns_ * 5 / 4) replace_->start();
}

void HistoryChartWindow::Place() {
    const std::vector<HistoryPoint>& points = follower_->log.points;
    qreal first = 0, last = 0, low = 0, high = 0;
    std::size_t earliest = 0, latest = 0;
    const bool any = !points.empty();
    for (std::size_t i = 0; i < points.size(); ++i) {
        if (points[i].time < points[earliest].time) earliest = i;
        if (points[i].time > points[latest].time) latest = i;
        low = std::min(low, points[i].centiseconds / 100.0);
        high = std::max(high, points[i].centiseconds / 100.0);
    }
    placedColumns_ = Columns();
    QList<QPointF> offsets, corrections;
    if (any) {
        first = Milliseconds(points[earliest]);
        last = Milliseconds(points[latest]);
        for (std::size_t i :
             PointsToDraw(points, points[earliest].time, points[latest].time, placedColumns_)) {
            const HistoryPoint& point = points[i];
            const QPointF at(Milliseconds(point), point.centiseconds / 100.0);
            (point.kind == HistoryKind::Synchronization ? offsets : corrections).append(at);
        }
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
    Label();
}

void HistoryChartWindow::Append(std::size_t from) {
    const std::vector<HistoryPoint>& points = follower_->log.points;
    qreal first = static_cast<qreal>(timeAxis_->min().toMSecsSinceEpoch());
    qreal last = static_cast<qreal>(timeAxis_->max().toMSecsSinceEpoch());
    qreal low = secondsAxis_->min(), high = secondsAxis_->max();
    bool wider = false, taller = false;
    for (std::size_t i = from; i < points.size(); ++i) {
        const QPointF at(Milliseconds(points[i]), points[i].centiseconds / 100.0);
        (points[i].kind == HistoryKind::Synchronization ? offsets_ : corrections_)->append(at);
        // The axes take the new point in; the points drawn before stay as they are.
        if (at.x() - kHalfDayMs < first || at.x() + kHalfDayMs > last) {
            first = std::min(first, at.x() - kHalfDayMs);
            last = std::max(last, at.x() + kHalfDayMs);
            wider = true;
        }
        if (at.y() < low || at.y() > high) {
            low = std::min(low, at.y());
            high = std::max(high, at.y());
            taller = true;
        }
    }
    if (wider) {
        timeAxis_->setRange(QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(first)),
                            QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(last)));
        timeAxis_->setFormat(last - first > 6 * 2 * kHalfDayMs ? "yyyy-MM-dd" : "MM-dd hh:mm");
        zero_->replace({QPointF(first, 0), QPointF(last, 0)});
    }
    if (taller) {
        const qreal span = std::max<qreal>(high - low, 0.1);
        secondsAxis_->setRange(low - span * 0.08, high + span * 0.08);
        secondsAxis_->applyNiceNumbers();
    }
    Label();
}

void HistoryChartWindow::Label() {
    chart_->setTitle(QString::fromStdString(LearnedDriftText()));
    summary_->setText(QString::fromStdString(HistoryLogSummary(follower_->log)));
}

} // namespace

BOOL ShowHistoryChart(HWND) {
    if (!Chart.window) Chart.window = new HistoryChartWindow();
    Chart.window->Show();
    Chart.window->show();
    Chart.window->raise();
    Chart.window->activateWindow();
    return 1;
}
