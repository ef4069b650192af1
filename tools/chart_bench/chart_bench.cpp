// chart_bench [megabytes]: writes a DEVO.LOG of that size (default 4) with a synchronization
// or a correction every two hours, opens the history chart on it and prints: how long the
// call that opens it held the window thread, the longest the window thread went without
// serving a 10 ms timer until the chart showed every point and had painted, the whole time to
// that, the peak resident memory before and after (VmHWM), and the same for each of three lines
// the program's log writer appends. Runs on Qt's offscreen platform in a scratch data
// directory; it never reads or sets a clock.
#include <QApplication>
#include <QChartView>
#include <QElapsedTimer>
#include <QLabel>
#include <QScatterSeries>
#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>

#include "clock/centiseconds_text.h"
#include "clock/history.h"
#include "clock/module_directory.h"
#include "clock/settings.h"
#include "platform/history_chart.h"

namespace {

// Peak resident memory of this process so far, in kB.
long PeakKb() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
    return -1;
}

// The log: `bytes` of lines, month first, two hours apart from 1 January 2007.
long WriteLog(const std::string& path, long bytes) {
    std::ofstream log(path, std::ios::binary);
    long written = 0, lines = 0;
    int year = 2007, month = 1, day = 1, hour = 0;
    const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    while (written < bytes) {
        char line[64], amount[16];
        FormatCentiseconds(static_cast<std::int32_t>((lines * 37) % 400 - 200), amount,
                           sizeof amount);
        const int n = std::snprintf(line, sizeof line, "%02d/%02d/%02d %02d:00:05  %s %s\n", month,
                                    day, year % 100, hour, amount,
                                    lines % 2 == 0 ? "Synchronization" : "Correction");
        log.write(line, n);
        written += n;
        ++lines;
        hour += 2;
        if (hour == 24) {
            hour = 0;
            const bool leap = year % 4 == 0 && month == 2;
            if (++day > days[month - 1] + (leap ? 1 : 0)) {
                day = 1;
                if (++month > 12) {
                    month = 1;
                    ++year;
                }
            }
        }
    }
    return lines;
}

QWidget* ChartWindow() {
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget->objectName() == "HistoryChart") return widget;
    return nullptr;
}

// Points drawn of both series.
long DrawnPoints(QWidget* chart) {
    auto* view = chart != nullptr ? chart->findChild<QChartView*>() : nullptr;
    if (view == nullptr) return 0;
    long count = 0;
    for (QAbstractSeries* series : view->chart()->series())
        if (auto* scatter = qobject_cast<QScatterSeries*>(series)) count += scatter->count();
    return count;
}

std::string Summary(QWidget* chart) {
    auto* label = chart != nullptr ? chart->findChild<QLabel*>("summary") : nullptr;
    return label != nullptr ? label->text().toStdString() : "";
}

// The window thread's longest gap between two ticks of a 10 ms timer while `work` runs and
// until `done` holds (events served meanwhile), then a paint of the chart; ms.
struct Stall {
    double longestGapMs = 0;
    double totalMs = 0;
};
Stall Measure(const std::function<void()>& work, const std::function<bool()>& done) {
    QElapsedTimer clock;
    clock.start();
    qint64 last = clock.nsecsElapsed();
    qint64 longest = 0;
    QTimer ticker;
    ticker.setTimerType(Qt::PreciseTimer);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        if (now - last > longest) longest = now - last;
        last = now;
    });
    ticker.start(10);
    QTimer::singleShot(0, [&] {
        const qint64 before = clock.nsecsElapsed();
        work();
        const qint64 after = clock.nsecsElapsed();
        if (after - before > longest) longest = after - before;
        last = after;
    });
    while (!done() && clock.elapsed() < 300000)
        QApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
    QWidget* chart = ChartWindow();
    const qint64 before = clock.nsecsElapsed();
    if (chart != nullptr) chart->repaint();
    const qint64 after = clock.nsecsElapsed();
    longest = std::max(longest, std::max(after - before, after - last));
    return {longest / 1e6, after / 1e6};
}

} // namespace

int main(int argc, char** argv) {
    if (std::getenv("DISPLAY") == nullptr && std::getenv("WAYLAND_DISPLAY") == nullptr)
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication application(argc, argv);
    setvbuf(stdout, nullptr, _IOLBF, 0);
    const double megabytes = argc > 1 ? std::atof(argv[1]) : 4.0;

    char scratch[] = "/tmp/quorvane-chart-bench-XXXXXX";
    if (mkdtemp(scratch) == nullptr) {
        std::perror("chart_bench: mkdtemp");
        return 1;
    }
    std::snprintf(ModuleDirectory, kModuleDirectorySize, "%s/", scratch);
    settings.country = 0; // the USA: dates month first
    settings.createLog = 1;
    const std::string log = std::string(scratch) + "/DEVO.LOG";
    const long lines = WriteLog(log, static_cast<long>(megabytes * (1 << 20)));
    std::printf("DEVO.LOG: %ld lines, %.1f MB\n", lines, megabytes);

    const long peakBefore = PeakKb();
    QElapsedTimer call;
    double callMs = 0;
    const Stall open = Measure(
        [&] {
            call.start();
            ShowHistoryChart(nullptr);
            callMs = call.nsecsElapsed() / 1e6;
        },
        [] {
            QWidget* chart = ChartWindow();
            return chart != nullptr && chart->isVisible() &&
                   Summary(chart).find("synchronizations") != std::string::npos;
        });
    const long peakAfter = PeakKb();
    std::printf("open: the call %.1f ms, longest window-thread stall %.1f ms, shown after %.1f "
                "ms, %ld points drawn\n",
                callMs, open.longestGapMs, open.totalMs, DrawnPoints(ChartWindow()));
    std::printf("peak memory (VmHWM): %ld kB before, %ld kB after (+%.1f MB)\n", peakBefore,
                peakAfter, (peakAfter - peakBefore) / 1024.0);
    std::printf("summary: %s\n", Summary(ChartWindow()).c_str());

    for (int i = 0; i < 3; ++i) {
        const std::string before = Summary(ChartWindow());
        const Stall append = Measure(
            [i] {
                char line[64];
                std::snprintf(line, sizeof line, "12/31/30 %02d:00:05  +0.%02d Synchronization", i,
                              10 + i);
                PublishLogLine(line);
                SaveHistoryAndLog();
            },
            [&] { return Summary(ChartWindow()) != before; });
        std::printf("append %d: longest window-thread stall %.1f ms, shown after %.1f ms\n", i + 1,
                    append.longestGapMs, append.totalMs);
    }
    std::printf("peak memory at the end: %ld kB\n", PeakKb());
    std::remove(log.c_str());
    rmdir(scratch);
    return 0;
}
