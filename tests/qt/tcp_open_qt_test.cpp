// The TCP link opened on the real program's window thread while the resolver does not answer:
// the window's timers keep firing through the wait (a nested loop that leaves the user's input
// for later), and the open gives up after the link's 5 s.
#include <QElapsedTimer>
#include <QTimer>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <netdb.h>

#include "engine/main_window.h"
#include "platform/posix/host_lookup.h"
#include "platform/serial.h"
#include "platform/window.h"
#include "qt/support/program_fixture.h"

namespace {

class TcpOpenQtTest : public ProgramFixture {};

std::mutex Lock;
std::condition_variable Cue;
bool Released = false;

int Silent(const char*, const char*, const addrinfo*, addrinfo**) {
    std::unique_lock<std::mutex> hold(Lock);
    Cue.wait(hold, [] { return Released; });
    return EAI_NONAME;
}

TEST_F(TcpOpenQtTest, TheWindowThreadKeepsTickingWhileTheLinkIsLookedUp) {
    WriteSettings();
    std::ofstream(configDir + "/NUV.INI", std::ios::app) << "[Ports]\nTELNET=modem.invalid:7001\n";
    SetHostLookupFunction(Silent);
    int ticks = 0;
    qint64 took = 0;
    qint64 taskAt = -1; // when the task posted during the wait ran
    QElapsedTimer clock;
    HCOMM port = reinterpret_cast<HCOMM>(1);
    RunProgram([&] {
        QTimer ticker;
        QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
        ticker.start(50);
        clock.start();
        // A log command's answer arriving during the wait is handled after it, not inside it.
        QTimer::singleShot(
            500, [&] { PostWindowTask(QtWindowHandle(), [&] { taskAt = clock.elapsed(); }); });
        port = OpenCommDevice("\\\\.\\TELNET");
        took = clock.elapsed();
        ticker.stop();
        BarAction(CMD_EXIT)->trigger();
    });
    SetHostLookupFunction(nullptr);
    {
        std::lock_guard<std::mutex> hold(Lock);
        Released = true;
        Cue.notify_all();
    }
    EXPECT_EQ(port, nullptr);
    EXPECT_GE(took, 4900);
    EXPECT_LT(took, 7000);
    EXPECT_GE(ticks, 60) << "the window thread stopped ticking during the open";
    EXPECT_GE(taskAt, took) << "a posted task ran inside the wait";
    EXPECT_TRUE(boxes.empty());
}

} // namespace
