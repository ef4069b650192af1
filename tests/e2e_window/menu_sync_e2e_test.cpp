// The real quorvane binary on a real X display (Xvfb), its input from the X server (xdotool):
// the program starts on the virtual clock 67 s behind quorvane-sim on a pty, with automatic
// synchronizations and corrections switched off, so that only the Synchronization command can
// set its clock. Shift+Page Up is pressed on its window; the clock it sets must land within
// 5 ms of the simulator's (the virtual clock's set trace against the simulator's record, both
// on CLOCK_MONOTONIC); the face must show the new time (the window's picture against the face
// drawn by the face's own code for that second); Settings > Exit by the keyboard ends it, and
// NUV.INI, DEVO.HIS and DEVO.LOG must then be exactly what the program's rules make of them.
// The machine's clock is never touched.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QPalette>

#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"
#include "clock/settings.h"
#include "engine/engine_state.h"
#include "fake/fake_clock.h"
#include "fake/fake_message_box.h"
#include "fake/fake_window.h"
#include "link/serial_port.h"
#include "platform/qt/qt_face_painter.h"
#include "platform/qt/qt_fonts.h"
#include "program_run_fixture.h"
#include "ui/clock_face.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using childprocess::ReadAll;
using childprocess::Spawn;
using childprocess::WaitFor;
using childprocess::WaitUntil;

constexpr std::int64_t kNsPerSecond = 1'000'000'000;
constexpr int kBehindSeconds = 67; // the program's virtual clock behind the simulator's

std::int64_t MonotonicNs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::int64_t>(now.tv_sec) * kNsPerSecond + now.tv_nsec;
}

// Whether `name` is an executable in PATH.
bool OnPath(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::stringstream dirs(path != nullptr ? path : "/usr/bin:/bin");
    for (std::string dir; std::getline(dirs, dir, ':');)
        if (access((dir + "/" + name).c_str(), X_OK) == 0) return true;
    return false;
}

// The local calendar time of `ns` nanoseconds since the epoch.
std::tm LocalOf(std::int64_t ns) {
    const std::time_t seconds = static_cast<std::time_t>(ns / kNsPerSecond);
    std::tm local{};
    localtime_r(&seconds, &local);
    return local;
}

// One JSON field of a record line of the simulator: a number or a string's raw text.
std::string Field(const std::string& line, const std::string& name) {
    std::smatch found;
    if (std::regex_search(line, found, std::regex("\"" + name + "\":(\"([^\"]*)\"|-?\\d+)")))
        return found[2].matched ? found[2].str() : found[1].str();
    return "";
}

// The face as the program draws it in a client area of `client` at the local time `at`: the
// face's own layout and painting code over the fake window side, with the settings of the
// NUV.INI below (raised, no date, Courier New bold, the button face's colour).
ConnectionRecord FaceRecord;

QImage FaceAt(QSize client, const std::tm& at, COLORREF buttonFace) {
    FakeWindow::Reset();
    FakeMessageBox::Reset();
    FakeMessageBox::SetButtonFace(buttonFace);
    HWND window = FakeWindow::Window();
    ResetEngineState();
    settings = Settings{};
    FaceLayout = FaceLayoutState{};
    FaceRecord.FaceLogFont = LOGFONT{};
    FaceRecord.FaceLogFont.lfHeight = 12;
    FaceRecord.FaceLogFont.lfWeight = 700;
    FaceRecord.FaceLogFont.lfItalic = 1;
    FaceRecord.FaceLogFont.lfCharSet = 128;
    FaceRecord.FaceLogFont.lfPitchAndFamily = FIXED_PITCH | FF_MODERN;
    std::strcpy(FaceRecord.FaceLogFont.lfFaceName, "Courier New");
    FaceRecord.FaceColor = buttonFace;
    SetConnectionOf(window, &FaceRecord);
    settings.threeD = 1;
    settings.showDate = 0;
    settings.dayOfWeekStyle = 2;
    settings.country = 0;
    FakeClock::Set(FakeClock::Time(at.tm_year + 1900, at.tm_mon + 1, at.tm_mday, at.tm_hour,
                                   at.tm_min, at.tm_sec));
    Engine.NowSample.Store(FakeClock::Now());
    RefreshDisplay(window);
    LayoutFace(window, client.width(), client.height());
    QImage image(client, QImage::Format_RGB32);
    {
        QPainter qp(&image);
        QtFacePainter painter(&qp);
        PaintFace(window, painter, Rect{0, 0, client.width(), client.height()});
    }
    DeleteFaceFonts(window);
    SetConnectionOf(window, nullptr);
    return image;
}

// Whether the bottom `face.height()` rows of `shot` are `face`.
bool ShowsFace(const QImage& shot, const QImage& face) {
    if (shot.width() != face.width() || shot.height() < face.height()) return false;
    const QImage bottom = shot.copy(0, shot.height() - face.height(), face.width(), face.height());
    return bottom.convertToFormat(QImage::Format_RGB32) == face;
}

class MenuSynchronization : public ProgramRunTest {
  protected:
    // Runs xdotool on `display` with `args`; its output, or "" after 10 s.
    std::string Xdotool(const std::string& display, std::vector<std::string> args) {
        const std::string out = root + "/xdotool.out";
        unlink(out.c_str());
        args.insert(args.begin(), "xdotool");
        const pid_t pid = Spawn(args, {"DISPLAY=" + display}, out);
        if (pid <= 0 || WaitFor(pid, 10s) < 0) {
            if (pid > 0) {
                kill(pid, SIGKILL);
                waitpid(pid, nullptr, 0);
            }
            return "";
        }
        return ReadAll(out);
    }
};

TEST_F(MenuSynchronization, ShiftPageUpSetsTheClockToTheServicesAndExitSavesEverything) {
    ASSERT_TRUE(OnPath("Xvfb") && OnPath("xdotool"))
        << "this test needs Xvfb and xdotool: bash scripts/install-deps.sh installs them";
    const std::string display = StartDisplay("1024x768x24");
    ASSERT_FALSE(display.empty()) << "Xvfb did not start: " << ReadAll(root + "/xvfb.out");

    // The face drawn here must be drawn as the program draws it: the same display, fonts and
    // palette.
    setenv("DISPLAY", display.c_str(), 1);
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    setenv("XDG_RUNTIME_DIR", (root + "/runtime").c_str(), 1);
    static int argc = 1;
    static char name[] = "menu_sync_e2e_test";
    static char* argv[] = {name, nullptr};
    auto application = std::make_unique<QApplication>(argc, argv);
    const COLORREF buttonFace = ColorRefOf(QGuiApplication::palette().color(QPalette::Button));

    const std::string record = root + "/sim.jsonl";
    const std::string pty = StartSimulator();
    ASSERT_FALSE(pty.empty()) << "quorvane-sim printed no pty: " << ReadAll(root + "/sim.out");

    // Every key in the order the program writes them. No automatic synchronization (Options
    // field 2) or correction (field 3) and no boxes; a few values the reading clamps, to see
    // them written back clamped: Baud 4800, Interval 150, Options field 9 = 5, AutoClose 1000,
    // GoodAberration -1, AdjustInt -1, Correct 10, Machine "PC", 3D 2, Style's show state 0.
    char color[16];
    std::snprintf(color, sizeof color, "%u", buttonFace);
    const std::string ini = root + "/config/quorvane/NUV.INI";
    auto settingsText = [&](bool asRead) {
        std::string text = "[NUV]\nCom=1\nCountry=0\n";
        text += asRead ? "Baud=4800\n" : "Baud=9600\n";
        text += "Command=AT&F\nDialType=T\nLine=0,\nHost1=1-303-494-4774\nHost2=31-15-2617181\n"
                "Host3=32-2-3730320\nHost4=49-531-512038\nHost5=43-3-16472366\n";
        text += asRead ? "Interval=150\n" : "Interval=99\n";
        text += "Wait=10\nInterrupt=5\n";
        text += asRead ? "Options=0,1,1,0,1,0,0,1,5\nMachine=PC\n"
                       : "Options=0,1,1,0,1,0,0,1,2\nMachine=PC98\n";
        text += "Font=Courier New\nColor=" + std::string(color) + "\n";
        text += asRead ? "Style=0,700,1,128\n" : "Style=1,700,1,128\n";
        text += "Position=60,60,460,260,0,-1,-1\nNoTitle=0\nTopMost=0\n";
        text += asRead ? "AutoClose=1000\nGoodAberration=-1\nAdjustTime=0\nAdjustInt=-1\n"
                         "Correct=10\n"
                       : "AutoClose=0\nGoodAberration=0\nAdjustTime=0\nAdjustInt=12\nCorrect=0\n";
        text += "TdkWait=3\nPower=1\nShowDate=0\nOS=NT\nM.M.Timer=1\n";
        text += asRead ? "3D=2\n" : "3D=1\n";
        text += "[Ports]\nCOM1=" + pty + "\n";
        return text;
    };
    std::ofstream(ini) << settingsText(true);

    const std::string trace = root + "/clock-trace";
    const std::string shot = root + "/shot.png";
    program = Spawn({QUORVANE_BINARY},
                    {"QUORVANE_CLOCK=virtual:offset=-" + std::to_string(kBehindSeconds) + "s",
                     "DISPLAY=" + display, "QT_QPA_PLATFORM=xcb", kNoSessionBus,
                     "XDG_CONFIG_HOME=" + root + "/config", "QUORVANE_HOME=" + root + "/home",
                     "XDG_RUNTIME_DIR=" + root + "/runtime", "QUORVANE_CLOCK_TRACE=" + trace,
                     "QUORVANE_SCREENSHOT=" + shot},
                    root + "/program.out");
    ASSERT_GT(program, 0);

    std::string window;
    ASSERT_TRUE(WaitUntil(20s,
                          [&] {
                              const std::string found = Xdotool(
                                  display, {"search", "--onlyvisible", "--name", "^Quorvane$"});
                              window = found.substr(0, found.find('\n'));
                              return !window.empty();
                          }))
        << "no window named Quorvane appeared: " << ReadAll(root + "/program.out");

    // The Synchronization command by its accelerator, as a person presses it.
    Xdotool(display, {"windowfocus", "--sync", window});
    Xdotool(display, {"key", "--clearmodifiers", "shift+Prior"});
    ASSERT_TRUE(WaitUntil(15s, [&] {
        return ReadAll(record).find("\"event\":\"line_state\",\"up\":true") != std::string::npos;
    })) << "Shift+Page Up did not open the port within 15 s";

    ASSERT_TRUE(WaitUntil(90s, [&] { return !ReadAll(trace).empty(); }))
        << "the synchronization set no clock within 90 s; the simulator saw:\n"
        << ReadAll(record);
    std::int64_t setMono = 0, setVirtual = 0;
    ASSERT_EQ(std::sscanf(ReadAll(trace).c_str(), "%" SCNd64 " %" SCNd64, &setMono, &setVirtual),
              2);
    EXPECT_EQ(ReadAll(trace).find('\n'), ReadAll(trace).size() - 1) << "one set only";

    // The simulator's clock at the instant of the set, from its record of the line whose end
    // (on that very second) the clock was set at: its readings right after the write.
    std::int64_t lineMono = 0, lineSim = 0;
    {
        std::istringstream lines(ReadAll(record));
        for (std::string line; std::getline(lines, line);)
            if (Field(line, "kind") == "time" &&
                Field(line, "second") == std::to_string(setVirtual / kNsPerSecond)) {
                lineMono = std::stoll(Field(line, "mono_ns"));
                lineSim = std::stoll(Field(line, "sim_ns"));
            }
    }
    ASSERT_NE(lineMono, 0) << "the simulator sent no line for second " << setVirtual / kNsPerSecond;
    const std::int64_t simAtSet = lineSim + (setMono - lineMono);
    const double errorMs = static_cast<double>(setVirtual - simAtSet) / 1e6;
    std::printf("the set landed %+.3f ms from the simulator's clock\n", errorMs);
    EXPECT_LT(std::abs(errorMs), 5.0);

    const std::string log = root + "/home/DEVO.LOG";
    ASSERT_TRUE(WaitUntil(30s, [&] { return !ReadAll(log).empty(); }))
        << "no DEVO.LOG line within 30 s of the set";

    // The face shows the new time: a picture of the window taken half-way through a second of
    // the virtual clock (known from the set) is the face drawn for that second, give or take
    // the second itself, and not the face of the time before the synchronization.
    std::this_thread::sleep_for(1500ms);
    auto virtualNow = [&] { return setVirtual + (MonotonicNs() - setMono); };
    std::int64_t wanted = (virtualNow() / kNsPerSecond + 1) * kNsPerSecond + kNsPerSecond / 2;
    std::this_thread::sleep_for(std::chrono::nanoseconds(wanted - virtualNow()));
    unlink(shot.c_str());
    kill(program, SIGUSR1);
    QImage picture;
    ASSERT_TRUE(WaitUntil(5s, [&] { return picture.load(QString::fromStdString(shot)); }))
        << "no picture of the window";
    bool shown = false;
    for (int menuBar = 0; menuBar <= 60 && !shown; ++menuBar) {
        const QSize client(picture.width(), picture.height() - menuBar);
        for (int delta : {0, -1, 1})
            shown = shown ||
                    ShowsFace(picture,
                              FaceAt(client, LocalOf(wanted + delta * kNsPerSecond), buttonFace));
        if (shown) {
            // The same picture is not the face of the clock as it was before.
            EXPECT_FALSE(
                ShowsFace(picture, FaceAt(client, LocalOf(wanted - kBehindSeconds * kNsPerSecond),
                                          buttonFace)));
        }
    }
    EXPECT_TRUE(shown) << "the window (" << shot << ") does not show the face of "
                       << wanted / kNsPerSecond;

    // Settings > Exit by the keyboard: the menu's mnemonic, then the item's.
    Xdotool(display, {"windowfocus", "--sync", window});
    Xdotool(display, {"key", "--clearmodifiers", "alt+s"});
    std::this_thread::sleep_for(500ms);
    Xdotool(display, {"key", "x"});
    const int status = WaitFor(program, 20s);
    EXPECT_EQ(status, 0) << "Settings > Exit did not end the program within 20 s";
    if (status >= 0) program = -1;

    // DEVO.LOG: the one line of the synchronization, the new time in the USA order, the offset
    // measured against the clock it had (67 s behind) and nothing added at the end.
    const std::tm set = LocalOf(setVirtual);
    char expected[64];
    std::snprintf(expected, sizeof expected, "%02d/%02d/%02d %02d:%02d:%02d  ", set.tm_mon + 1,
                  set.tm_mday, set.tm_year % 100, set.tm_hour, set.tm_min, set.tm_sec);
    const std::string line = ReadAll(log);
    std::smatch parts;
    ASSERT_TRUE(std::regex_match(
        line, parts, std::regex(std::string(expected) + "(\\+\\d+\\.\\d\\d) Synchronization\n")))
        << "DEVO.LOG:\n"
        << line << "expected it to start " << expected;
    EXPECT_NEAR(std::stod(parts[1]), kBehindSeconds, 0.05) << line;

    // DEVO.HIS: a new history whose reference is the synchronization: date number and hour
    // units of the new time, nothing applied, no tendency yet, no phase, reserved words 0.
    const std::string history = ReadAll(root + "/home/DEVO.HIS");
    ASSERT_EQ(history.size(), 36u);
    std::int32_t words[9];
    std::memcpy(words, history.data(), sizeof words); // little-endian on this machine
    const std::int32_t date = (set.tm_year + 1900) * 10000 + (set.tm_mon + 1) * 100 + set.tm_mday;
    const std::int32_t hourUnits =
        set.tm_hour * 10000 + (6000 * set.tm_min + 100 * set.tm_sec) / 36;
    const std::int32_t wantedWords[9] = {0, 0, 0, date, hourUnits, 0, 0, 0, 0};
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(words[i], wantedWords[i]) << "word " << i << " of DEVO.HIS";

    // NUV.INI: every key where it was, with the clamped values written back as read.
    EXPECT_EQ(ReadAll(ini), settingsText(false));
    EXPECT_NE(ReadAll(root + "/home/ZODAZUZI.LOG").find("UTC(NIST)"), std::string::npos);
    application.reset();
}

} // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
