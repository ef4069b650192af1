// chart_shot: writes a month of DEVO.LOG as the program would have written it (a daily
// synchronization at about 03:00, corrections at 09:00 and 21:00, a clock that loses about
// 0.43 s a day, a little more on warm days; one failed call and one line cut short by a
// crash), opens the history chart on it and writes the chart to the PNG file given (default
// docs/history-chart.png). With --dark the desktop's palette is a dark one (the chart follows
// it). Runs on Qt's offscreen platform when there is no display, in a scratch data directory;
// it never reads or sets a clock.
#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QPalette>
#include <QStyleFactory>
#include <QWidget>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "clock/calendar.h"
#include "clock/centiseconds_text.h"
#include "clock/module_directory.h"
#include "clock/settings.h"
#include "clock/tendency.h"
#include "platform/history_chart.h"

namespace {

// The logged stamp of day `day` of the month shown (0 = 14 November 2026) at hh:mm:ss.
std::string Stamp(int day, int hour, int minute, int second) {
    int month = 11, dayOfMonth = 14 + day;
    if (dayOfMonth > 30) {
        month = 12;
        dayOfMonth -= 30;
    }
    const bool dayFirst = DayFirstDateOrder(settings.country);
    char text[32];
    std::snprintf(text, sizeof text, "%02d/%02d/26 %02d:%02d:%02d", dayFirst ? dayOfMonth : month,
                  dayFirst ? month : dayOfMonth, hour, minute, second);
    return text;
}

std::string Amount(double seconds) {
    char text[kCentisecondsTextSize];
    FormatCentiseconds(static_cast<std::int32_t>(std::lround(seconds * 100)), text, sizeof text);
    return text;
}

// The month's log; returns the tendency learned at its end (hour units per centisecond).
// Times are in hours from 14 November 00:00; amounts in seconds, positive when the clock is
// behind (or is advanced).
std::int32_t WriteLog(const std::string& path) {
    std::ofstream log(path, std::ios::binary);
    double error = 2.37;  // how far the clock is behind now
    double learned = 0;   // seconds a day the program has learned, 0 = nothing yet
    double syncedAt = -1; // the time of the last synchronization
    double applied = 0;   // corrections applied since then
    double now = 0;
    // The clock loses 0.43 s a day, more on warm days.
    auto advance = [&](double to) {
        const double day = now / 24;
        error += (0.43 + 0.06 * std::sin(day / 4.5)) * (to - now) / 24;
        now = to;
    };
    auto pending = [&] { return learned * (now - syncedAt) / 24 - applied; };
    auto at = [](int day, int hour, int minute, int second) {
        return day * 24 + hour + minute / 60.0 + second / 3600.0;
    };
    for (int day = 0; day < 30; ++day) {
        const int minute = day % 3, second = 4 + day * 7 % 11;
        advance(at(day, 3, minute, second));
        if (day == 11) {
            log << Stamp(day, 3, minute + 1, 40) << " No answer.\n";
        } else {
            const double noise = 0.01 * std::sin(day * 2.7);
            const double due = syncedAt < 0 ? 0 : std::round(pending() * 100) / 100;
            const double residual = error + noise - due;
            // A crash while the correction line before was written: the log got its start
            // only, and this line follows on the same line.
            if (day == 20) log << Stamp(day - 1, 21, 0, 0).substr(0, 13);
            log << Stamp(day, 3, minute, second) << "  " << Amount(residual)
                << " Synchronization\n";
            if (syncedAt >= 0 && now - syncedAt > 24)
                learned = (applied + due + residual) / ((now - syncedAt) / 24);
            error = 0;
            applied = 0;
            syncedAt = now;
        }
        // Corrections at 09:00 and 21:00 (AdjustTime 0900, AdjustInt 12).
        for (int hour : {9, 21}) {
            advance(at(day, hour, 0, 0));
            if (learned == 0) continue;
            const double step = std::round(pending() * 100) / 100;
            if (step == 0) continue;
            error -= step;
            applied += step;
            log << Stamp(day, hour, 0, 0) << "  " << Amount(step) << " Correction\n";
        }
    }
    return learned > 0 ? static_cast<std::int32_t>(std::lround(2400.0 / learned)) : 0;
}

} // namespace

int main(int argc, char** argv) {
    if (std::getenv("DISPLAY") == nullptr && std::getenv("WAYLAND_DISPLAY") == nullptr)
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication application(argc, argv);
    std::string output = "docs/history-chart.png";
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]) == "--dark") {
            // A dark desktop: Fusion with a dark palette, as a dark theme gives it.
            QApplication::setStyle(QStyleFactory::create("Fusion"));
            QPalette dark;
            dark.setColor(QPalette::Window, QColor(0x2d, 0x2d, 0x2d));
            dark.setColor(QPalette::WindowText, QColor(0xe6, 0xe6, 0xe6));
            dark.setColor(QPalette::Base, QColor(0x1e, 0x1e, 0x1e));
            dark.setColor(QPalette::AlternateBase, QColor(0x2a, 0x2a, 0x2a));
            dark.setColor(QPalette::Text, QColor(0xee, 0xee, 0xee));
            dark.setColor(QPalette::Button, QColor(0x35, 0x35, 0x35));
            dark.setColor(QPalette::ButtonText, QColor(0xe6, 0xe6, 0xe6));
            dark.setColor(QPalette::Mid, QColor(0x5a, 0x5a, 0x5a));
            dark.setColor(QPalette::Highlight, QColor(0x3d, 0xae, 0xe9));
            dark.setColor(QPalette::HighlightedText, QColor(0x10, 0x10, 0x10));
            QApplication::setPalette(dark);
        } else {
            output = argv[i];
        }
    }

    char scratch[] = "/tmp/quorvane-chart-shot-XXXXXX";
    if (mkdtemp(scratch) == nullptr) {
        std::perror("chart_shot: mkdtemp");
        return 1;
    }
    std::snprintf(ModuleDirectory, kModuleDirectorySize, "%s/", scratch);
    settings.country = 0; // the USA: dates month first
    Tendency.tendency = WriteLog(std::string(scratch) + "/DEVO.LOG");

    ShowHistoryChart(nullptr);
    QWidget* chart = nullptr;
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget->objectName() == "HistoryChart") chart = widget;
    if (chart == nullptr) {
        std::fprintf(stderr, "chart_shot: the chart did not open\n");
        return 1;
    }
    chart->resize(820, 520);
    // The log is read on another thread: wait for the summary that says what it held.
    QLabel* summary = chart->findChild<QLabel*>("summary");
    QElapsedTimer waited;
    waited.start();
    while (summary != nullptr && summary->text().startsWith("Reading") && waited.elapsed() < 10000)
        QApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
    for (int i = 0; i < 20; ++i)
        QApplication::processEvents();
    const bool saved = chart->grab().save(QString::fromStdString(output), "PNG");
    std::remove((std::string(scratch) + "/DEVO.LOG").c_str());
    rmdir(scratch);
    if (!saved) {
        std::fprintf(stderr, "chart_shot: cannot write %s\n", output.c_str());
        return 1;
    }
    std::printf("%s\n", output.c_str());
    return 0;
}
