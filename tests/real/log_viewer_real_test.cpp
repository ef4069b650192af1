// The log viewer on the real platform layer, with shell scripts standing in for xdg-open,
// xdg-mime and an editor on a scratch PATH: a log path with blanks and quotes reaches each
// program as one argument (nothing goes through a shell); a failing xdg-open leads to the
// text-document program of a scratch desktop entry; an xdg-open that does not end in 5 s counts
// as started, while the window thread that gave the command keeps ticking and the program is
// reaped once it ends; without DEVO351.TXT the text-document program is not asked for, and
// without a viewer window (this layer has none) the window thread says the log cannot open.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <thread>

#include "clock/module_directory.h"
#include "file_test_support.h"
#include "platform/headless/headless_window.h"
#include "ui/log_viewer.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

class LogViewerRealTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(scratch.Ok());
        for (const char* sub : {"own", "bin", "share/applications"})
            std::filesystem::create_directories(scratch / sub);
        // A data directory a shell would split, quote or expand.
        data = scratch / "it's a \"log\" dir; $HOME *";
        std::filesystem::create_directories(data);
        std::snprintf(ModuleDirectory, sizeof ModuleDirectory, "%s/", data.c_str());
        log = data + "/DEVO.LOG";
        PutFile(log, "12/24/26 18:00:00  +0.25 Synchronization\n");
        Ticks = 0;
        window = HeadlessWindowStart(CountTicks);
        boxesBefore = HeadlessRecentBoxes().size();
    }
    void TearDown() override {
        AwaitHelpers(10s);
        HeadlessWindowStop();
        ModuleDirectory[0] = '\0';
    }

    static bool AwaitHelpers(std::chrono::milliseconds most) {
        for (auto until = Clock::now() + most; Clock::now() < until;
             std::this_thread::sleep_for(10ms))
            if (LogCommandsRunning() == 0) return true;
        return LogCommandsRunning() == 0;
    }
    // The boxes the window thread has shown, once the helpers have ended.
    std::vector<std::string> BoxesShown() const {
        EXPECT_TRUE(AwaitHelpers(10s));
        HeadlessWindowRun([] {}); // what the helper handed over has run
        std::vector<std::string> texts;
        const std::vector<HeadlessBox> boxes = HeadlessRecentBoxes();
        for (std::size_t i = boxesBefore; i < boxes.size(); ++i)
            texts.push_back(boxes[i].text + " / " + boxes[i].caption);
        return texts;
    }
    static void CountTicks(HWND, UINT message, WPARAM, LPARAM) {
        if (message == WM_TIMER) ++Ticks;
    }
    static inline std::atomic<int> Ticks{0};
    HWND window = nullptr;
    std::size_t boxesBefore = 0;

    // A script `name` on PATH that writes its argument count and each argument on a line of
    // its own to <name>.args in the scratch directory, then runs `tail`.
    void Script(const std::string& name, const std::string& tail) const {
        const std::string file = scratch / ("bin/" + name);
        PutFile(file, "#!/bin/sh\n{ echo \"$#\"; for a in \"$@\"; do echo \"$a\"; done; } > \"" +
                          (scratch / (name + ".args")) + "\"\n" + tail + "\n");
        ::chmod(file.c_str(), 0755);
    }
    std::string ArgsOf(const std::string& name) const {
        return FileText(scratch / (name + ".args"));
    }
    // Waits up to 5 s for a program that was not waited for to leave its record.
    std::string AwaitArgsOf(const std::string& name) const {
        for (auto until = Clock::now() + 5s; Clock::now() < until;
             std::this_thread::sleep_for(20ms))
            if (!ArgsOf(name).empty()) break;
        std::this_thread::sleep_for(50ms); // let it finish writing
        return ArgsOf(name);
    }

    ScratchDirectory scratch{"logviewer-real"};
    std::string data, log;
    ScopedEnv home{"QUORVANE_HOME", (scratch / "own").c_str()};
    // The scripts' own commands (echo, sleep) are builtins of sh or found by it in /bin.
    ScopedEnv path{"PATH", (scratch / "bin").c_str()};
    ScopedEnv dataHome{"XDG_DATA_HOME", (scratch / "nothing").c_str()};
    ScopedEnv dataDirs{"XDG_DATA_DIRS", (scratch / "share").c_str()};
};

TEST_F(LogViewerRealTest, XdgOpenGetsThePathWholeAndItsZeroStatusCounts) {
    Script("xdg-open", "exit 0");
    EXPECT_EQ(OpenLogFile("DEVO.LOG"), 0);
    EXPECT_TRUE(BoxesShown().empty());
    EXPECT_EQ(ArgsOf("xdg-open"), "1\n" + log + "\n");
}

TEST_F(LogViewerRealTest, AFailingXdgOpenLeadsToTheTextProgramOfTheDesktopEntry) {
    Script("xdg-open", "exit 3");
    Script("xdg-mime", "echo editor.desktop");
    // The editor lives in a directory with a blank; its entry quotes it.
    const std::string editorDir = scratch / "my editor";
    std::filesystem::create_directories(editorDir);
    const std::string editor = editorDir + "/edit";
    PutFile(editor, "#!/bin/sh\n{ echo \"$#\"; for a in \"$@\"; do echo \"$a\"; done; } > \"" +
                        (scratch / "edit.args") + "\"\n");
    ::chmod(editor.c_str(), 0755);
    // The entry names it through a link, as /usr/bin names programs through the alternatives.
    std::filesystem::create_symlink(editor, editorDir + "/editor");
    PutFile(scratch / "share/applications/editor.desktop",
            "[Desktop Entry]\nType=Application\nName=Edit\nExec=\"" + editorDir +
                "/editor\" --new-window %f\n");
    PutFile(scratch / "own/DEVO351.TXT", "the text document\n");

    EXPECT_EQ(OpenLogFile("DEVO.LOG"), 0);
    EXPECT_TRUE(BoxesShown().empty());
    EXPECT_EQ(ArgsOf("xdg-open"), "1\n" + log + "\n");
    EXPECT_EQ(ArgsOf("xdg-mime"), "3\nquery\ndefault\ntext/plain\n");
    EXPECT_EQ(AwaitArgsOf("edit"), "2\n--new-window\n" + log + "\n");
}

TEST_F(LogViewerRealTest, WithoutTheTextDocumentNoTextProgramAndNoViewerWindowCannotOpen) {
    Script("xdg-open", "exit 3");
    Script("xdg-mime", "echo editor.desktop");
    EXPECT_EQ(OpenLogFile("DEVO.LOG"), 0);
    EXPECT_EQ(BoxesShown(), std::vector<std::string>{"Log file cannot open. / Quorvane"});
    EXPECT_FALSE(ArgsOf("xdg-open").empty());
    EXPECT_TRUE(ArgsOf("xdg-mime").empty());
}

// Given on the window thread, the command returns at once and the window timer keeps ticking
// while xdg-open is waited for; still busy after 5 s it counts as started (no viewer, no box),
// and once it ends it is reaped, not left a zombie.
TEST_F(LogViewerRealTest, AnXdgOpenThatDoesNotEndHoldsNoWindowThreadAndIsReaped) {
    const std::string pidFile = scratch / "xdg-open.pid";
    Script("xdg-open", "echo $$ > \"" + pidFile + "\"; exec /bin/sleep 6 >/dev/null 2>&1");
    ASSERT_EQ(SetTimer(window, 1, 50), 1u);
    Clock::duration took{};
    int result = -1;
    const auto start = Clock::now();
    ASSERT_TRUE(HeadlessWindowRun([&] {
        result = OpenLogFile("DEVO.LOG");
        took = Clock::now() - start;
    }));
    EXPECT_EQ(result, 0);
    EXPECT_LT(took, 500ms);
    const int ticksBefore = Ticks.load();
    std::this_thread::sleep_for(2s);
    EXPECT_GE(Ticks.load() - ticksBefore, 20) << "the window thread stopped ticking";
    EXPECT_EQ(LogCommandsRunning(), 1); // xdg-open is still waited for
    EXPECT_TRUE(AwaitHelpers(5s));
    EXPECT_GE(Clock::now() - start, 4900ms);
    EXPECT_TRUE(BoxesShown().empty());
    KillTimer(window, 1);
    // xdg-open ends after 6 s; then it is reaped.
    long pid = 0;
    std::ifstream(pidFile) >> pid;
    ASSERT_GT(pid, 0);
    const std::string proc = "/proc/" + std::to_string(pid);
    for (auto until = start + 9s; Clock::now() < until && std::filesystem::exists(proc);)
        std::this_thread::sleep_for(50ms);
    EXPECT_FALSE(std::filesystem::exists(proc)) << "xdg-open was not reaped";
}

TEST_F(LogViewerRealTest, ARelativePathEntryIsNeverSearched) {
    // xdg-open only in a directory named relatively on PATH (as the current directory).
    std::filesystem::create_directories(scratch / "cwd");
    const std::string planted = scratch / "cwd/xdg-open";
    PutFile(planted, "#!/bin/sh\n: > \"" + (scratch / "ran") + "\"\n");
    ::chmod(planted.c_str(), 0755);
    const auto previous = std::filesystem::current_path();
    std::filesystem::current_path(scratch / "cwd");
    {
        ScopedEnv relative{"PATH", (std::string(".:cwd::") + (scratch / "bin")).c_str()};
        EXPECT_EQ(OpenLogFile("DEVO.LOG"), 0);
        EXPECT_EQ(BoxesShown(), std::vector<std::string>{"Log file cannot open. / Quorvane"});
    }
    std::filesystem::current_path(previous);
    EXPECT_FALSE(std::filesystem::exists(scratch / "ran"));
}

} // namespace
