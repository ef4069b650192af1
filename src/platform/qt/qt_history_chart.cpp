// The history chart window on Qt Charts: the synchronizations' offsets and the corrections of
// DEVO.LOG over time as two marker series, the learned drift rate as the chart's title and a
// line on what was left out. It is made when first shown; the log is read on a thread of Qt's
// pool and handed to the window thread, which draws only the points worth drawing at the
// chart's width. While open, each line the program appends (told by the log writer, on
// whatever thread wrote) is read alone and added as a point. Its colours come from the palette
// (a dark desktop gets a dark chart), the time axis has as many ticks as its labels have room
// for, and it opens no larger than the screen it is on.
#include <QApplication>
#include <QChart>
#include <QChartView>
#include <QCoreApplication>
#include <QDateTime>
#include <QDateTimeAxis>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QLabel>
#include <QLegend>
#include <QLegendMarker>
#include <QLineSeries>
#include <QLocale>
#include <QPointer>
#include <QResizeEvent>
#include <QScatterSeries>
#include <QScreen>
#include <QShortcut>
#include <QThreadPool>
#include <QTimer>
#include <QVBoxLayout>
#include <QValueAxis>
#include <QWidget>
#include <algorithm>
#include <atomic>
#include <memory>

#include "platform/clock.h"
#include "platform/history_chart.h"
#include "platform/qt/qt_icon.h"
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
    void changeEvent(QEvent* event) override;

  private:
    void Colour();
    void FitTicks();
    void FitMinimum();
    void SetTimeRange(qreal first, qreal last);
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
    qreal wantedFirst_ = 0, wantedLast_ = 0; // the times the axis must show (local ms)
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

// A time counted as HistoryPoint::time counts it, as the chart's local milliseconds.
qreal LocalMilliseconds(std::int64_t count) {
    const std::int64_t days = count >= 0 ? count / 86400 : (count - 86399) / 86400;
    const QDateTime local(
        QDate(1970, 1, 1).addDays(days),
        QTime::fromMSecsSinceStartOfDay(static_cast<int>(count - days * 86400) * 1000));
    return static_cast<qreal>(local.toMSecsSinceEpoch());
}

// Local milliseconds as HistoryPoint::time counts a time.
std::int64_t CountOf(qreal milliseconds) {
    const QDateTime local = QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(milliseconds));
    return HistoryTimeOf(local.date().year(), local.date().month(), local.date().day(),
                         local.time().hour(), local.time().minute(), local.time().second());
}

// The program's local time now, counted as HistoryPoint::time counts a logged time.
std::int64_t HistoryNow() {
    TimeRecord now{};
    GetLocalTime(&now);
    return HistoryTimeOf(now.wYear, now.wMonth, now.wDay, now.wHour, now.wMinute, now.wSecond);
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
    setWindowIcon(QtProgramIcon());

    chart_ = new QChart();
    // Figures and dates the same whatever the desktop's language: a decimal point, ISO dates.
    chart_->setLocalizeNumbers(false);
    chart_->setLocale(QLocale::c());
    QFont titleFont = chart_->titleFont();
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.25);
    titleFont.setBold(true);
    chart_->setTitleFont(titleFont);
    chart_->setBackgroundRoundness(0);
    offsets_ = MarkerSeries("Offset (+: clock behind)", QScatterSeries::MarkerShapeCircle, 10,
                            QColor(0x1f, 0x6f, 0xb4));
    corrections_ = MarkerSeries("Correction (+: clock advanced)",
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
    secondsAxis_->setTitleText("Seconds");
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
    chart_->legend()->setMarkerShape(QLegend::MarkerShapeFromSeries);

    view_ = new QChartView(chart_, this);
    view_->setRenderHint(QPainter::Antialiasing);
    view_->setMinimumSize(240, 160);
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
    connect(chart_, &QChart::plotAreaChanged, this, [this] { FitTicks(); });
    // Escape and the desktop's Close keys (Ctrl+W) close the window.
    new QShortcut(QKeySequence(Qt::Key_Escape), this, this, &QWidget::close);
    new QShortcut(QKeySequence::Close, this, this, &QWidget::close);
    Colour();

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
    placedColumns_ = Columns();
    const HistoryScale scale = ScaleHistory(points, HistoryNow());
    QList<QPointF> offsets, corrections;
    if (!points.empty()) {
        for (std::size_t i : PointsToDraw(points, scale.first, scale.last, placedColumns_)) {
            const HistoryPoint& point = points[i];
            const QPointF at(Milliseconds(point), point.centiseconds / 100.0);
            (point.kind == HistoryKind::Synchronization ? offsets : corrections).append(at);
        }
    }
    offsets_->replace(offsets);
    corrections_->replace(corrections);
    SetTimeRange(LocalMilliseconds(scale.first), LocalMilliseconds(scale.last));
    secondsAxis_->setRange(scale.low, scale.high);
    secondsAxis_->applyNiceNumbers();
    Label();
}

void HistoryChartWindow::SetTimeRange(qreal first, qreal last) {
    wantedFirst_ = first;
    wantedLast_ = last;
    timeAxis_->setFormat(last - first > 6 * 2 * kHalfDayMs ? "yyyy-MM-dd" : "MM-dd hh:mm");
    FitTicks();
}

// As many date ticks as their labels have room for side by side, at most seven; over days they
// stand on midnights a whole number of days apart.
void HistoryChartWindow::FitTicks() {
    const QFontMetrics metrics(timeAxis_->labelsFont());
    const int label = metrics.horizontalAdvance(timeAxis_->format() == "yyyy-MM-dd"
                                                    ? QStringLiteral("2026-12-31")
                                                    : QStringLiteral("12-31 23:59"));
    const qreal width = chart_->plotArea().width();
    // A label is centred on its tick: the outer two stand half outside the plot area.
    const int most = width > 0 ? std::clamp(static_cast<int>(width / (label * 1.5)) + 1, 2, 7) : 7;
    qreal first = wantedFirst_, last = wantedLast_;
    int ticks = most;
    if (last - first >= 4 * kHalfDayMs) {
        const HistoryDayTicks days = DayTicks(CountOf(first), CountOf(last), most);
        first = LocalMilliseconds(days.first);
        last = LocalMilliseconds(days.last);
        ticks = days.count;
    }
    const QDateTime from = QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(first));
    const QDateTime to = QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(last));
    if (timeAxis_->min() != from || timeAxis_->max() != to) {
        timeAxis_->setRange(from, to);
        zero_->replace({QPointF(first, 0), QPointF(last, 0)});
    }
    if (ticks != timeAxis_->tickCount()) timeAxis_->setTickCount(ticks);
}

// The chart in the palette's colours: its background the palette's base, text and axes in
// its text colour, the grid in its mid tone, the offsets in its highlight.
void HistoryChartWindow::Colour() {
    const QPalette colours = palette();
    const QColor base = colours.color(QPalette::Base);
    const QColor text = colours.color(QPalette::Text);
    const QColor mid = colours.color(QPalette::Mid);
    chart_->setBackgroundBrush(base);
    chart_->setPlotAreaBackgroundVisible(false);
    chart_->setTitleBrush(text);
    chart_->legend()->setLabelColor(text);
    view_->setBackgroundBrush(colours.color(QPalette::Window));
    for (QAbstractAxis* axis :
         {static_cast<QAbstractAxis*>(timeAxis_), static_cast<QAbstractAxis*>(secondsAxis_)}) {
        axis->setLabelsColor(text);
        axis->setTitleBrush(text);
        axis->setLinePenColor(text);
        axis->setGridLineColor(mid);
        axis->setMinorGridLineColor(mid);
    }
    QColor highlight = colours.color(QPalette::Highlight);
    offsets_->setColor(highlight);
    // Markers outlined in the background's colour stay apart where they crowd.
    offsets_->setBorderColor(base);
    corrections_->setBorderColor(base);
    zero_->setPen(QPen(mid, 1, Qt::DashLine));
}

void HistoryChartWindow::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) Colour();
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
    if (wider) SetTimeRange(first, last);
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
    FitMinimum();
}

// The chart is never made smaller than its texts need: the title and the legend side by side,
// the amount axis's title upright beside the plot.
void HistoryChartWindow::FitMinimum() {
    constexpr int kMarker = 40; // a legend marker with its spacing, and the chart's margins
    const QFontMetrics title(chart_->titleFont());
    const QFontMetrics legend(chart_->legend()->font());
    const QFontMetrics axisTitle(secondsAxis_->titleFont());
    const QFontMetrics labels(secondsAxis_->labelsFont());
    int legendWidth = 0;
    for (QLegendMarker* marker : chart_->legend()->markers())
        if (marker->isVisible()) legendWidth += legend.horizontalAdvance(marker->label()) + kMarker;
    const int width =
        std::max({title.horizontalAdvance(chart_->title()), legendWidth,
                  QFontMetrics(timeAxis_->titleFont()).horizontalAdvance(timeAxis_->titleText())}) +
        2 * kMarker;
    // Above and below the plot: the title, the date labels, their title and the legend.
    const int height = axisTitle.horizontalAdvance(secondsAxis_->titleText()) + title.height() +
                       2 * labels.height() + legend.height() + 2 * kMarker;
    view_->setMinimumSize(width, height);
}

} // namespace

BOOL ShowHistoryChart(HWND) {
    if (!Chart.window) {
        Chart.window = new HistoryChartWindow();
        // 760 x 480 where the screen has room, else what it has less room for a frame.
        QSize size(760, 480);
        QWidget* active = QApplication::activeWindow();
        QScreen* screen = active != nullptr ? active->screen() : QGuiApplication::primaryScreen();
        if (screen != nullptr) {
            const QRect room = screen->availableGeometry();
            size = size.boundedTo(room.size() - QSize(16, 48));
            Chart.window->resize(
                size.expandedTo(Chart.window->minimumSizeHint()).boundedTo(room.size()));
            Chart.window->move(room.topLeft() +
                               QPoint(std::max(0, (room.width() - Chart.window->width()) / 2),
                                      std::max(0, (room.height() - Chart.window->height()) / 2)));
        } else {
            Chart.window->resize(size);
        }
    }
    Chart.window->Show();
    Chart.window->show();
    Chart.window->raise();
    Chart.window->activateWindow();
    return 1;
}
