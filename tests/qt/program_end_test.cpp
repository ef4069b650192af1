// The end of the program: whatever ends it stops the runs before the last save, so no clock
// set comes after it, even while a box about that save is open; a signal's end shows no box and
// says on stderr what could not be written, and no box opens once it has begun. Only a real end
// ends the program: the session manager's save request (sent for checkpoints too) does not, its
// quit does.
#include <QApplication>
#include <QSessionManager>
#include <chrono>
#include <csignal>
#include <ctime>
#include <sys/stat.h>
#include <thread>

#include "clock/tendency.h"
#include "engine/engine_state.h"
#include "engine/main_window.h"
#include "platform/clock.h"
#include "platform/message_box.h"
#include "platform/posix/clock_source.h"
#include "qt/support/program_fixture.h"
#include "ui/startup.h"

namespace {

using Clock = std::chrono::steady_clock;

class ProgramEndTest : public ProgramFixture {};

// How far the program's clock is ahead of the machine's, in ms.
long long AheadMs() {
    TimeRecord t{};
    GetLocalTime(&t);
    std::tm fields = TmOf(t);
    const long long local = static_cast<long long>(std::mktime(&fields)) * 1000 + t.wMilliseconds;
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return local - (static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000);
}

// A drift learned ten days ago: about seven seconds are due for a correction.
void LearnADrift() {
    const std::time_t tenDaysAgo = std::time(nullptr) - 10 * 86400;
    std::tm date{};
    localtime_r(&tenDaysAgo, &date);
    Tendency.referenceDate = (date.tm_year + 1900) * 10000 + (date.tm_mon + 1) * 100 + date.tm_mday;
    Tendency.referenceTime = 0;
    Tendency.appliedSinceReference = 0;
    Tendency.tendency = 3500; // hour units per centisecond
}

QMessageBox* OpenBox() {
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(widget); box != nullptr && box->isVisible())
            return box;
    return nullptr;
}

TEST_F(ProgramEndTest, ACorrectionUnderWayWhenTheEndComesNeverSetsTheClockAfterTheSave) {
    struct Ending {
        const char* what;
        bool signal; // SIGTERM; else Exit
    };
    for (const Ending& ending : {Ending{"SIGTERM", true}, Ending{"Exit", false}}) {
        SCOPED_TRACE(ending.what);
        TearDown();
        SetUp();
        // Every save of the history fails: a FIFO stands in its place.
        ASSERT_EQ(mkfifo((homeDir + "/DEVO.HIS").c_str(), 0600), 0);
        answerBoxes = false;
        long long aheadAtEnd = 0, aheadWithBoxOpen = 0;
        Clock::time_point endAt;
        QTimer boxCloser;
        boxCloser.setSingleShot(true);
        QObject::connect(&boxCloser, &QTimer::timeout, [&] {
            // Long enough for a correction left running to have set the clock.
            aheadWithBoxOpen = AheadMs();
            if (QMessageBox* box = OpenBox()) box->done(QMessageBox::Ok);
        });
        testing::internal::CaptureStderr();
        const int code = RunProgram(
            [&] {
                LearnADrift();
                PostMessage(QtWindowHandle(), WM_COMMAND, CMD_CORRECT, 0);
                QTimer::singleShot(300, [&] {
                    EXPECT_EQ(Engine.TimerMode, kModeCorrection);
                    aheadAtEnd = AheadMs();
                    endAt = Clock::now();
                    if (ending.signal) {
                        raise(SIGTERM);
                    } else {
                        PostMessage(QtWindowHandle(), WM_COMMAND, CMD_EXIT, 0);
                        boxCloser.start(4000);
                    }
                });
            },
            12000);
        const auto took = Clock::now() - endAt;
        const std::vector<std::string> said = ProgramLines(testing::internal::GetCapturedStderr());
        EXPECT_EQ(code, 0);
        EXPECT_EQ(QtHost(), nullptr);
        EXPECT_EQ(said, std::vector<std::string>{"quorvane: Can't Create a file: " + homeDir +
                                                 "/DEVO.HIS was not written."});
        if (ending.signal) {
            EXPECT_LT(took, std::chrono::seconds(5));
            EXPECT_TRUE(boxes.empty()); // nobody is asked at a signal's end
            Pump(4000);
            aheadWithBoxOpen = AheadMs();
        } else {
            ASSERT_EQ(boxes.size(), 1u);
            EXPECT_EQ(boxes[0].text, "Can't Create a file.");
        }
        EXPECT_NEAR(aheadWithBoxOpen, aheadAtEnd, 100) << "the clock was set after the end began";
    }
}

TEST_F(ProgramEndTest, ABoxAskedForWhileASignalsEndWaitsForAThreadDoesNotHoldTheEnd) {
    // A run's thread asks for a box while the end waits for it (here during the end's last
    // wait, which serves such requests): nobody will answer, so it must not open.
    answerBoxes = false;
    int answer = 0;
    std::thread asker;
    Clock::time_point endAt;
    const int code = RunProgram([&] {
        endAt = Clock::now();
        raise(SIGTERM);
        asker = std::thread([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            answer = MessageBoxA(nullptr, "Go on?", "Quorvane", MB_YESNO);
        });
    });
    const auto took = Clock::now() - endAt;
    asker.join();
    EXPECT_EQ(code, 0);
    EXPECT_EQ(QtHost(), nullptr);
    EXPECT_LT(took, std::chrono::seconds(5));
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(answer, IDNO); // as after Escape
    EXPECT_EQ(SettingsWrites(), 1);
    EXPECT_EQ(HistoryWrites(), 1);
}

TEST_F(ProgramEndTest, TheSessionManagersSaveRequestIsNoEndItsQuitIs) {
    const int code = RunProgram([this] {
        // The save request comes for a checkpoint, or before a log-out the user may cancel.
        // Nothing reads the manager it names; a stand-in does.
        alignas(QSessionManager) unsigned char standIn[sizeof(QSessionManager)] = {};
        emit qApp->commitDataRequest(*reinterpret_cast<QSessionManager*>(standIn));
        const std::uint16_t second = Engine.LastSecond;
        Pump(1500);
        EXPECT_NE(QtHost(), nullptr);
        EXPECT_NE(Engine.LastSecond, second); // the clock still ticks
        EXPECT_EQ(Startup.ShutdownDone, 0);
        EXPECT_TRUE(MarkerHeld());
        EXPECT_EQ(SettingsWrites(), 0);
        EXPECT_EQ(HistoryWrites(), 0);
        // The session's real end: the manager quits the application.
        QEvent quit(QEvent::Quit);
        QCoreApplication::sendEvent(qApp, &quit);
    });
    Pump(100);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(QtHost(), nullptr);
    EXPECT_EQ(SettingsWrites(), 1);
    EXPECT_EQ(HistoryWrites(), 1);
    EXPECT_FALSE(MarkerHeld());
}

} // namespace
