// The Qt window layer from other threads: a message box asked for by another thread is shown
// by the window thread and answered, also while the window thread itself waits in Sleep (as
// ReleaseResources does while the reader may still ask for one); window timer changes made on
// other threads count at once and in call order.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QEventLoop>
#include <QMessageBox>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "platform/main_window.h"
#include "platform/message_box.h"
#include "platform/qt/qt_host.h"

namespace {

std::atomic<int> Ticks{0};

LRESULT CountingProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_TIMER) ++Ticks;
    if (message == WM_CREATE) return 0;
    return DefWindowProc(window, message, wParam, lParam);
}

void Pump(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

class WindowThreadsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(RegisterMainWindowClass(CountingProc));
        window = CreateMainWindow("Quorvane", 300);
        ASSERT_NE(window, nullptr);
        Ticks = 0;
        // Answers every box with its first button once it is seen; keeps what it said.
        QObject::connect(&answerer, &QTimer::timeout, [this] {
            for (QWidget* widget : QApplication::topLevelWidgets()) {
                auto* box = qobject_cast<QMessageBox*>(widget);
                if (box == nullptr || !box->isVisible() || box->property("answered").toBool())
                    continue;
                box->setProperty("answered", true);
                texts.push_back(box->text().toStdString());
                box->buttons().first()->click();
            }
        });
        answerer.start(10);
    }
    void TearDown() override {
        answerer.stop();
        QtDiscardWindow();
    }
    HWND window = nullptr;
    QTimer answerer;
    std::vector<std::string> texts;
};

TEST_F(WindowThreadsTest, BoxAskedByAnotherThreadIsShownAlsoWhileTheWindowThreadSleeps) {
    struct Case {
        const char* what;
        bool windowSleeps;
    };
    for (const Case& c :
         {Case{"window thread in its loop", false}, Case{"window thread in Sleep", true}}) {
        SCOPED_TRACE(c.what);
        texts.clear();
        std::promise<int> answer;
        std::future<int> answered = answer.get_future();
        std::thread reader([&] {
            answer.set_value(
                MessageBoxA(window, "from the reader", "NUV", MB_OKCANCEL | MB_ICONEXCLAMATION));
        });
        const auto start = std::chrono::steady_clock::now();
        if (c.windowSleeps)
            Sleep(1500);
        else
            Pump(300);
        // The box was served during the wait: the reader has its answer before the wait ended.
        ASSERT_EQ(answered.wait_for(std::chrono::seconds(0)), std::future_status::ready);
        EXPECT_EQ(answered.get(), IDOK);
        if (c.windowSleeps) {
            EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1500));
        }
        reader.join();
        ASSERT_EQ(texts.size(), 1u);
        EXPECT_EQ(texts[0], "from the reader");
    }
}

TEST_F(WindowThreadsTest, TimerChangesFromAnotherThreadCountAtOnceAndInOrder) {
    // Another thread starts the timer; it ticks on the window thread.
    std::thread([&] { EXPECT_EQ(SetTimer(window, 1, 10), 1u); }).join();
    Pump(200);
    EXPECT_GE(Ticks.load(), 5);

    // Another thread stops it: no tick arrives afterwards, not even one already due.
    std::thread([&] { EXPECT_TRUE(KillTimer(window, 1)); }).join();
    const int stopped = Ticks.load();
    Pump(150);
    EXPECT_EQ(Ticks.load(), stopped);

    // A change handed over from another thread never overtakes a later one made on the window
    // thread: the thread starts a timer, the window thread stops it at once after.
    std::thread([&] { SetTimer(window, 1, 5); }).join();
    EXPECT_TRUE(KillTimer(window, 1));
    const int afterStop = Ticks.load();
    Pump(150);
    EXPECT_EQ(Ticks.load(), afterStop);
    EXPECT_FALSE(KillTimer(window, 1)); // nothing was left running
}

} // namespace
