// The history chart on a small screen at twice the scale (QT_SCALE_FACTOR=2, set with the
// screen's size before the application starts: CTest runs this once on a 1366 x 768 screen and
// once on a 1920 x 1080 one): it opens inside the screen's free area, and none of its texts is
// cut at that size.
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QScreen>
#include <QWidget>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>

#include "clock/module_directory.h"
#include "clock/settings.h"
#include "platform/history_chart.h"
#include "qt/support/chart_texts.h"

namespace {

QWidget* ChartWindow() {
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget->objectName() == "HistoryChart" && widget->isVisible()) return widget;
    return nullptr;
}

TEST(HistoryChartScaleTest, OpensInsideTheScreenWithNoTextCut) {
    ASSERT_NE(std::getenv("QT_SCALE_FACTOR"), nullptr) << "run by CTest, at a scale of 2";
    QScreen* screen = QGuiApplication::primaryScreen();
    ASSERT_NE(screen, nullptr);
    ASSERT_EQ(screen->devicePixelRatio(), 2.0);
    const QRect room = screen->availableGeometry();

    char scratch[] = "/tmp/quorvane-chart-scale-XXXXXX";
    ASSERT_NE(mkdtemp(scratch), nullptr);
    std::snprintf(ModuleDirectory, kModuleDirectorySize, "%s/", scratch);
    settings.country = 0;
    const std::string log = std::string(scratch) + "/DEVO.LOG";
    {
        std::ofstream out(log);
        for (int day = 1; day <= 28; ++day)
            out << "11/" << (day < 10 ? "0" : "") << day << "/26 03:00:07  +0." << day % 10
                << "3 Synchronization\n11/" << (day < 10 ? "0" : "") << day
                << "/26 09:00:00  -0.05 Correction\n";
    }

    ShowHistoryChart(nullptr);
    QWidget* window = ChartWindow();
    ASSERT_NE(window, nullptr);
    auto* summary = window->findChild<QLabel*>("summary");
    QElapsedTimer waited;
    waited.start();
    while (summary->text().startsWith("Reading") && waited.elapsed() < 5000)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    for (int i = 0; i < 20; ++i)
        QApplication::processEvents();

    SCOPED_TRACE(QString("screen %1x%2, free %3x%4, window %5x%6")
                     .arg(screen->size().width())
                     .arg(screen->size().height())
                     .arg(room.width())
                     .arg(room.height())
                     .arg(window->frameGeometry().width())
                     .arg(window->frameGeometry().height())
                     .toStdString());
    EXPECT_TRUE(room.contains(window->frameGeometry()));
    EXPECT_EQ(CutChartTexts(window), "");

    window->close();
    QApplication::processEvents();
    std::remove(log.c_str());
    rmdir(scratch);
}

} // namespace
