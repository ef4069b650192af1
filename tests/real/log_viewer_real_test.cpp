// The log viewer on the real platform layer, with shell scripts standing in for xdg-open,
// xdg-mime and an editor on a scratch PATH: a log path with blanks and quotes reaches each
// program as one argument (nothing goes through a shell); a failing xdg-open leads to the
// text-document program of a scratch desktop entry; an xdg-open that never ends holds the
// caller 5 seconds at most; without DEVO351.TXT the text-document program is not asked for,
// and without a viewer window (this layer has none) the result is 2.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <thread>

#include "clock/module_directory.h"
#include "file_test_support.h"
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
    }
    void TearDown() override { ModuleDirectory[0] = '\0'; }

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
    EXPECT_EQ(ArgsOf("xdg-open"), "1\n" + log + "\n");
    EXPECT_EQ(ArgsOf("xdg-mime"), "3\nquery\ndefault\ntext/plain\n");
    EXPECT_EQ(AwaitArgsOf("edit"), "2\n--new-window\n" + log + "\n");
}

TEST_F(LogViewerRealTest, WithoutTheTextDocumentNoTextProgramAndNoViewerWindowIsTwo) {
    Script("xdg-open", "exit 3");
    Script("xdg-mime", "echo editor.desktop");
    EXPECT_EQ(OpenLogFile("DEVO.LOG"), 2);
    EXPECT_FALSE(ArgsOf("xdg-open").empty());
    EXPECT_TRUE(ArgsOf("xdg-mime").empty());
}

TEST_F(LogViewerRealTest, AnXdgOpenThatNeverEndsCountsAsStartedAfterFiveSeconds) {
    Script("xdg-open", "exec /bin/sleep 7 >/dev/null 2>&1");
    const auto start = Clock::now();
    EXPECT_EQ(OpenLogFile("DEVO.LOG"), 0);
    const auto took = Clock::now() - start;
    EXPECT_GE(took, 4900ms);
    EXPECT_LT(took, 8s);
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
        EXPECT_EQ(OpenLogFile("DEVO.LOG"), 2);
    }
    std::filesystem::current_path(previous);
    EXPECT_FALSE(std::filesystem::exists(scratch / "ran"));
}

} // namespace
