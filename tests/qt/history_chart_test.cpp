// The history chart through the real window: nothing of it is made and DEVO.LOG is not read
// until its menu item is chosen; then it plots the log's synchronizations and corrections with
// the drift learned in DEVO.HIS, and gains a point for each line the program's log writer
// appends afterwards, also from another thread. A log of 4 MB is read off the window thread
// and drawn with a few points a pixel column, and a line appended to it adds one point
// without the series being replaced. The chart takes the palette's colours (dark on a dark
// desktop) and follows a change, cuts none of its texts at any width it takes, and shows an
// empty history on a week of dates and a second either way.
#include <QApplication>
#include <QChart>
#include <QChartView>
#include <QDateTime>
#include <QDateTimeAxis>
#include <QLabel>
#include <QLegend>
#include <QScatterSeries>
#include <QValueAxis>
#include <fstream>
#include <sys/inotify.h>
#include <thread>
#include <unistd.h>

#include "clock/history.h"
#include "engine/main_window.h"
#include "platform/clock.h"
#include "qt/support/chart_texts.h"
#include "qt/support/program_fixture.h"

namespace {

class HistoryChartTest : public ProgramFixture {};

QWidget* ChartWindow() {
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget->objectName() == "HistoryChart" && widget->isVisible()) return widget;
    return nullptr;
}

int ChartViews() {
    int count = 0;
    for (QWidget* widget : QApplication::allWidgets())
        if (qobject_cast<QChartView*>(widget) != nullptr) ++count;
    return count;
}

// The number of points of the series `name` ("offsets", "corrections"), -1 when there is none.
int Points(QWidget* window, const QString& name) {
    auto* view = window->findChild<QChartView*>();
    if (view == nullptr) return -1;
    for (QAbstractSeries* series : view->chart()->series())
        if (series->objectName() == name) {
            auto* scatter = qobject_cast<QScatterSeries*>(series);
            return scatter != nullptr ? static_cast<int>(scatter->count()) : -1;
        }
    return -1;
}

const QString kOffsets = "offsets";
const QString kCorrections = "corrections";

// Waits (pumping events) until `done` holds, at most `ms`.
bool PumpUntil(const std::function<bool()>& done, int ms) {
    for (int waited = 0; waited < ms; waited += 20) {
        if (done()) return true;
        ProgramFixture::Pump(20);
    }
    return done();
}

// How often the file was read since the watch began.
int Reads(int inotifyFd) {
    alignas(inotify_event) char buffer[4096];
    int reads = 0;
    for (;;) {
        const ssize_t count = read(inotifyFd, buffer, sizeof buffer);
        if (count <= 0) return reads;
        for (char* at = buffer; at < buffer + count;) {
            auto* event = reinterpret_cast<inotify_event*>(at);
            if ((event->mask & IN_ACCESS) != 0) ++reads;
            at += sizeof(inotify_event) + event->len;
        }
    }
}

TEST_F(HistoryChartTest, OpensFromTheMenuOnlyAndGainsAPointForEachLineTheProgramAppends) {
    // A month-first stretch, then day-first (Country changed to Germany), and a broken line.
    WriteSettings("Country=3\n");
    std::ofstream(homeDir + "/DEVO.LOG") << "11/28/26 03:00:04  +2.37 Synchronization\n"
                                            "11/29/26 03:01:10  +0.45 Synchronization\n"
                                            "11/30/26 09:00:00  +0.11 Correction\n"
                                            "12/01/26 03:00:07  -0.02 Synchronization\n"
                                            "not a line of the program\n"
                                            "02/12/26 09:00:00  +0.10 Correction\n"
                                            "13/12/26 03:00:03  +0.01 Synchronization\n";
    // DEVO.HIS: the learned tendency (word 6) of 5581 hour units per centisecond.
    {
        unsigned char record[36] = {};
        const std::uint32_t tendency = 5581;
        for (int i = 0; i < 4; ++i)
            record[24 + i] = static_cast<unsigned char>(tendency >> (8 * i));
        std::ofstream(homeDir + "/DEVO.HIS", std::ios::binary)
            .write(reinterpret_cast<const char*>(record), sizeof record);
    }
    const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(inotify_add_watch(watch, (homeDir + "/DEVO.LOG").c_str(), IN_ACCESS), 0);

    RunProgram([&] {
        Pump(300); // started, shown and painted
        EXPECT_EQ(ChartViews(), 0);
        EXPECT_EQ(History.LogAppended.load(), nullptr);
        EXPECT_EQ(Reads(watch), 0) << "DEVO.LOG was read before the chart was asked for";

        QAction* item = BarAction(CMD_HISTORY_CHART);
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(item->text().toStdString(), "Histor&y chart");
        item->trigger();
        QWidget* chart = nullptr;
        ASSERT_TRUE(PumpUntil([&] { return (chart = ChartWindow()) != nullptr; }, 5000));
        EXPECT_GT(Reads(watch), 0);
        EXPECT_EQ(Points(chart, kOffsets), 4);
        EXPECT_EQ(Points(chart, kCorrections), 2);
        auto* summary = chart->findChild<QLabel*>("summary");
        ASSERT_NE(summary, nullptr);
        EXPECT_EQ(summary->text().toStdString(),
                  "4 synchronizations, 2 corrections; 1 line could not be read");
        EXPECT_EQ(chart->findChild<QChartView*>()->chart()->title().toStdString(),
                  "learned drift: +0.43 s/day (the clock loses time)");

        // The program's own log writer, on another thread as the reader thread runs it.
        std::thread writer([] {
            PublishLogLine("14/12/26 03:00:02  -0.01 Synchronization");
            SaveHistoryAndLog();
        });
        writer.join();
        EXPECT_TRUE(PumpUntil([&] { return Points(chart, kOffsets) == 5; }, 5000));
        EXPECT_EQ(Points(chart, kCorrections), 2);
        PublishLogLine("14/12/26 09:00:00  +0.11 Correction");
        SaveHistoryAndLog();
        EXPECT_TRUE(PumpUntil([&] { return Points(chart, kCorrections) == 3; }, 5000));
        EXPECT_EQ(Points(chart, kOffsets), 5);

        // Chosen again while open: the same window, not a second one.
        item->trigger();
        Pump(50);
        EXPECT_EQ(ChartViews(), 1);

        chart->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_EQ(ChartViews(), 0);
        EXPECT_EQ(History.LogAppended.load(), nullptr);
        BarAction(CMD_EXIT)->trigger();
    });
    close(watch);
    EXPECT_TRUE(boxes.empty());
}

QScatterSeries* Series(QWidget* window, const QString& name) {
    for (QAbstractSeries* series : window->findChild<QChartView*>()->chart()->series())
        if (series->objectName() == name) return qobject_cast<QScatterSeries*>(series);
    return nullptr;
}

TEST_F(HistoryChartTest, ALongLogIsThinnedForDrawingAndAnAppendedLineAddsOnePoint) {
    WriteSettings("Country=0\n");
    // 4 MB: a synchronization or a correction every two hours from 2007 on.
    {
        std::ofstream log(homeDir + "/DEVO.LOG", std::ios::binary);
        long written = 0;
        for (long i = 0; written < (4L << 20); ++i) {
            const long hours = i * 2;
            const long day = hours / 24;
            char line[64];
            // 28-day months keep the dates simple; the year runs on every 12 of them.
            const int n =
                std::snprintf(line, sizeof line, "%02ld/%02ld/%02ld %02ld:00:05  %+ld.%02ld %s\n",
                              day / 28 % 12 + 1, day % 28 + 1, 7 + day / 336, hours % 24,
                              (i * 37) % 400 / 100 - 2, (i * 37) % 100,
                              i % 2 == 0 ? "Synchronization" : "Correction");
            log.write(line, n);
            written += n;
        }
    }
    RunProgram([&] {
        Pump(300);
        BarAction(CMD_HISTORY_CHART)->trigger();
        QWidget* chart = nullptr;
        ASSERT_TRUE(PumpUntil(
            [&] {
                chart = ChartWindow();
                auto* summary = chart ? chart->findChild<QLabel*>("summary") : nullptr;
                return summary != nullptr && summary->text().contains("synchronizations");
            },
            30000));
        const std::string summary = chart->findChild<QLabel*>("summary")->text().toStdString();
        EXPECT_NE(summary.find("only the end of the log was read"), std::string::npos) << summary;
        const int width = chart->findChild<QChartView*>()->width();
        const int drawn = Points(chart, kOffsets) + Points(chart, kCorrections);
        EXPECT_GT(drawn, width / 2);
        EXPECT_LE(drawn, 4 * width) << "more points than a few a pixel column";

        QScatterSeries* offsets = Series(chart, kOffsets);
        ASSERT_NE(offsets, nullptr);
        int added = 0, replaced = 0;
        QObject::connect(offsets, &QXYSeries::pointAdded, [&] { ++added; });
        QObject::connect(offsets, &QXYSeries::pointsReplaced, [&] { ++replaced; });
        // Later and larger than every point so far, as a new line of the program usually is.
        const int before = Points(chart, kOffsets);
        PublishLogLine("01/02/40 03:00:02  -9.01 Synchronization");
        SaveHistoryAndLog();
        EXPECT_TRUE(PumpUntil([&] { return Points(chart, kOffsets) == before + 1; }, 5000));
        EXPECT_EQ(added, 1);
        EXPECT_EQ(replaced, 0) << "the chart was rebuilt for one line";
        auto* axis = qobject_cast<QValueAxis*>(
            chart->findChild<QChartView*>()->chart()->axes(Qt::Vertical).value(0));
        ASSERT_NE(axis, nullptr);
        EXPECT_LE(axis->min(), -9.01); // the new point is in view
        BarAction(CMD_EXIT)->trigger();
    });
}

} // namespace

namespace {

QChart* ChartOf(QWidget* window) {
    return window->findChild<QChartView*>()->chart();
}

// Opens the chart from the menu and waits until the log has been read.
QWidget* OpenChart() {
    // A chart left open by an earlier test shows another log: it goes first.
    if (QWidget* left = ChartWindow()) left->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ProgramFixture::BarAction(CMD_HISTORY_CHART)->trigger();
    QWidget* chart = nullptr;
    PumpUntil(
        [&] {
            chart = ChartWindow();
            auto* summary = chart ? chart->findChild<QLabel*>("summary") : nullptr;
            return summary != nullptr && !summary->text().startsWith("Reading");
        },
        5000);
    return chart;
}

// Saves the chart window as a picture when QUORVANE_SHOT_DIR names a directory.
void Shoot(QWidget* window, const char* name) {
    if (const char* dir = std::getenv("QUORVANE_SHOT_DIR"))
        window->grab().save(QString("%1/%2").arg(dir, name));
}

// How far apart two colours are in lightness (0..255).
int LightnessApart(const QColor& a, const QColor& b) {
    return std::abs(a.lightness() - b.lightness());
}

QPalette DarkPalette() {
    QPalette dark;
    dark.setColor(QPalette::Window, QColor(0x2b, 0x2b, 0x2b));
    dark.setColor(QPalette::WindowText, QColor(0xe8, 0xe8, 0xe8));
    dark.setColor(QPalette::Base, QColor(0x1e, 0x1e, 0x1e));
    dark.setColor(QPalette::Text, QColor(0xf0, 0xf0, 0xf0));
    dark.setColor(QPalette::Button, QColor(0x35, 0x35, 0x35));
    dark.setColor(QPalette::ButtonText, QColor(0xe8, 0xe8, 0xe8));
    dark.setColor(QPalette::Mid, QColor(0x60, 0x60, 0x60));
    dark.setColor(QPalette::Highlight, QColor(0x3d, 0xae, 0xe9));
    return dark;
}

TEST_F(HistoryChartTest, TheChartTakesThePalettesColoursAndFollowsAChange) {
    std::ofstream(homeDir + "/DEVO.LOG") << "12/01/26 03:00:07  -0.02 Synchronization\n"
                                            "12/02/26 09:00:00  +0.10 Correction\n";
    const QPalette light = QApplication::palette();
    QApplication::setPalette(DarkPalette());
    RunProgram([&] {
        Pump(200);
        QWidget* window = OpenChart();
        ASSERT_NE(window, nullptr);
        QChart* chart = ChartOf(window);
        const QColor background = chart->backgroundBrush().color();
        EXPECT_LT(background.lightness(), 80) << "a dark desktop gets a light chart";
        // Every text reads against the background.
        EXPECT_GT(LightnessApart(chart->titleBrush().color(), background), 150);
        EXPECT_GT(LightnessApart(chart->legend()->labelColor(), background), 150);
        for (QAbstractAxis* axis : chart->axes()) {
            EXPECT_GT(LightnessApart(axis->labelsBrush().color(), background), 150);
            EXPECT_GT(LightnessApart(axis->titleBrush().color(), background), 150);
        }
        // What is drawn, not only what is asked for: a corner of the chart is dark.
        const QImage picture = window->findChild<QChartView*>()->grab().toImage();
        EXPECT_LT(picture.pixelColor(4, 4).lightness(), 80);
        Shoot(window, "history-chart-dark-test.png");

        // The desktop turns light again while the chart is open.
        QApplication::setPalette(light);
        Pump(50);
        EXPECT_GT(chart->backgroundBrush().color().lightness(), 180);
        EXPECT_GT(LightnessApart(chart->titleBrush().color(), chart->backgroundBrush().color()),
                  150);
        window->close();
        BarAction(CMD_EXIT)->trigger();
    });
    QApplication::setPalette(light);
}

TEST_F(HistoryChartTest, NoTextIsCutAtAnyWidthTheWindowTakes) {
    {
        std::ofstream log(homeDir + "/DEVO.LOG");
        for (int day = 1; day <= 28; ++day)
            log << "11/" << (day < 10 ? "0" : "") << day << "/26 03:00:07  +0." << day % 10
                << "3 Synchronization\n";
    }
    RunProgram([&] {
        Pump(200);
        QWidget* window = OpenChart();
        ASSERT_NE(window, nullptr);
        for (int width : {760, 520, 400, window->minimumSizeHint().width()}) {
            SCOPED_TRACE(width);
            window->resize(width, 420);
            Pump(250);
            EXPECT_EQ(CutChartTexts(window), "");
        }
        window->close();
        BarAction(CMD_EXIT)->trigger();
    });
}

TEST_F(HistoryChartTest, AnEmptyHistoryShowsTheLastWeekAndASecondEitherWay) {
    RunProgram([&] {
        Pump(200);
        QWidget* window = OpenChart();
        ASSERT_NE(window, nullptr);
        QChart* chart = ChartOf(window);
        auto* seconds = qobject_cast<QValueAxis*>(chart->axes(Qt::Vertical).value(0));
        auto* dates = qobject_cast<QDateTimeAxis*>(chart->axes(Qt::Horizontal).value(0));
        ASSERT_NE(seconds, nullptr);
        ASSERT_NE(dates, nullptr);
        EXPECT_LE(seconds->min(), -1.0);
        EXPECT_GE(seconds->max(), 1.0);
        EXPECT_LE(seconds->max() - seconds->min(), 4.0);
        // The week up to the program's own (virtual) clock, from midnight to midnight.
        TimeRecord now{};
        GetLocalTime(&now);
        const QDateTime programNow(QDate(now.wYear, now.wMonth, now.wDay),
                                   QTime(now.wHour, now.wMinute, now.wSecond));
        EXPECT_LE(dates->min(), programNow.addDays(-7));
        EXPECT_GE(dates->max(), programNow);
        EXPECT_LE(dates->min().daysTo(dates->max()), 9);
        EXPECT_EQ(dates->min().time(), QTime(0, 0));
        EXPECT_EQ(dates->max().time(), QTime(0, 0));
        EXPECT_EQ(CutChartTexts(window), "");
        Shoot(window, "history-chart-empty.png");
        window->close();
        BarAction(CMD_EXIT)->trigger();
    });
}

} // namespace
