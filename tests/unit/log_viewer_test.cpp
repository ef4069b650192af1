// The log viewer through the fake platform: a missing or planted log starts nothing; the order
// of the three viewers (the desktop's opener, the text-document program only when DEVO351.TXT
// comes with the program, the plain viewer window) and what makes each one count as started;
// the text-document program found from its desktop entry, a user's entry before the system's,
// and entries that cannot be used falling through to the plain viewer; the helpers waited for
// off the window thread, which gets the plain viewer (or the message) only afterwards.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>

#include "clock/module_directory.h"
#include "fake/fake_message_box.h"
#include "fake/fake_process.h"
#include "fake/fake_viewer.h"
#include "fake/fake_window.h"
#include "file_test_support.h"
#include "platform/process.h"
#include "ui/log_viewer.h"

namespace {

using Argv = std::vector<std::string>;

class LogViewerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(scratch.Ok());
        FakeWindow::Reset();
        FakeMessageBox::Reset();
        FakeProcess::Reset();
        FakeViewer::Reset();
        for (const char* sub : {"data", "own", "bin", "home/applications", "system/applications"})
            std::filesystem::create_directories(scratch / sub);
        std::snprintf(ModuleDirectory, sizeof ModuleDirectory, "%s/", (scratch / "data").c_str());
        log = scratch / "data/DEVO.LOG";
        PutFile(log, "12/24/26 18:00:00  +0.25 Synchronization\n");
    }
    void TearDown() override {
        Finish();
        ModuleDirectory[0] = '\0';
    }

    // The log command's helper thread has ended; what it handed to the window thread runs.
    static void Finish() {
        for (int i = 0; i < 5000 && LogCommandsRunning() != 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ASSERT_EQ(LogCommandsRunning(), 0);
        FakeWindow::RunPostedTasks();
    }
    // OpenLogFile and everything it leads to.
    static int Open(const char* name) {
        const int result = OpenLogFile(name);
        Finish();
        return result;
    }

    // An executable file `name` on the scratch PATH (the fake only needs it to be there).
    void InstallProgram(const std::string& name) const {
        PutFile(scratch / ("bin/" + name), "#!/bin/sh\n");
        ::chmod((scratch / ("bin/" + name)).c_str(), 0755);
    }
    void InstallTextDocument() const { PutFile(scratch / "own/DEVO351.TXT", "text\n"); }
    // The desktop answers "editor.desktop" for text documents, described in `where` with `body`.
    void InstallHandler(const std::string& where, const std::string& body) const {
        InstallProgram("xdg-mime");
        FakeProcess::Script("xdg-mime", {0, "editor.desktop\n"});
        PutFile(scratch / (where + "/applications/editor.desktop"), body);
    }

    static Argv ArgvOf(std::size_t start) { return FakeProcess::Starts().at(start).argv; }
    static std::vector<std::string> StartedNames() {
        std::vector<std::string> names;
        for (const auto& start : FakeProcess::Starts())
            names.push_back(std::filesystem::path(start.path).filename().string());
        return names;
    }

    ScratchDirectory scratch{"logviewer"};
    std::string log;
    // The program's own files (DEVO351.TXT) are looked for there first.
    ScopedEnv home{"QUORVANE_HOME", (scratch / "own").c_str()};
    ScopedEnv path{"PATH", (scratch / "bin").c_str()};
    ScopedEnv dataHome{"XDG_DATA_HOME", (scratch / "home").c_str()};
    ScopedEnv dataDirs{"XDG_DATA_DIRS", (scratch / "system").c_str()};
};

TEST_F(LogViewerTest, AMissingOrPlantedLogIsOneAndStartsNothing) {
    InstallProgram("xdg-open");
    const std::string planted = scratch / "data/ZODAZUZI.LOG";
    struct Case {
        const char* what;
        std::function<void()> plant;
    } cases[] = {
        {"missing", [] {}},
        {"a FIFO (would block a plain open)", [&] { ::mkfifo(planted.c_str(), 0644); }},
        {"a directory", [&] { std::filesystem::create_directory(planted); }},
        {"a link to a readable file", [&] { std::filesystem::create_symlink(log, planted); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(planted);
        c.plant();
        EXPECT_EQ(Open("ZODAZUZI.LOG"), 1);
        EXPECT_TRUE(FakeProcess::Starts().empty());
        EXPECT_TRUE(FakeViewer::Calls().empty());
    }
    // Without a data directory nothing can be named: no file either.
    ModuleDirectory[0] = '\0';
    EXPECT_EQ(Open("DEVO.LOG"), 1);
    EXPECT_TRUE(FakeProcess::Starts().empty());
}

TEST_F(LogViewerTest, NoViewerAnywhereSaysTheLogCannotOpen) {
    // No xdg-open on PATH, the text document there but no xdg-mime, no viewer window.
    InstallTextDocument();
    FakeViewer::SetAvailable(false);
    EXPECT_EQ(Open("DEVO.LOG"), 0);
    EXPECT_TRUE(FakeProcess::Starts().empty());
    ASSERT_EQ(FakeViewer::Calls().size(), 1u);
    EXPECT_EQ(FakeViewer::Calls()[0].path, log);
    const auto boxes = FakeMessageBox::Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "Log file cannot open.");
    EXPECT_EQ(boxes[0].caption, "Quorvane");
    EXPECT_EQ(boxes[0].style, MB_ICONHAND);
}

// The window thread only starts the helpers: while xdg-open is still being waited for, the
// command has returned, nothing is shown, and the same command again starts nothing more; the
// plain viewer (xdg-open failed) comes through the window thread's queue, never from the
// helper's thread.
TEST_F(LogViewerTest, TheWindowThreadDoesNotWaitForTheHelpers) {
    InstallProgram("xdg-open");
    FakeProcess::Script("xdg-open", {3, "", 4000});
    std::mutex lock;
    std::condition_variable cue;
    bool waiting = false, released = false;
    FakeProcess::OnWait([&] {
        std::unique_lock<std::mutex> hold(lock);
        waiting = true;
        cue.notify_all();
        cue.wait_for(hold, std::chrono::seconds(10), [&] { return released; });
    });
    EXPECT_EQ(OpenLogFile("DEVO.LOG"), 0);
    {
        std::unique_lock<std::mutex> hold(lock);
        ASSERT_TRUE(cue.wait_for(hold, std::chrono::seconds(5), [&] { return waiting; }));
    }
    EXPECT_EQ(LogCommandsRunning(), 1);
    EXPECT_EQ(OpenLogFile("DEVO.LOG"), 0); // pressed again meanwhile
    EXPECT_EQ(FakeProcess::Starts().size(), 1u);
    EXPECT_TRUE(FakeViewer::Calls().empty());
    {
        std::lock_guard<std::mutex> hold(lock);
        released = true;
        cue.notify_all();
    }
    for (int i = 0; i < 5000 && LogCommandsRunning() != 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(LogCommandsRunning(), 0);
    EXPECT_TRUE(FakeViewer::Calls().empty()); // not from the helper's thread
    EXPECT_EQ(FakeWindow::RunPostedTasks(), 1);
    ASSERT_EQ(FakeViewer::Calls().size(), 1u);
    EXPECT_EQ(FakeViewer::Calls()[0].path, log);
    EXPECT_TRUE(FakeMessageBox::Boxes().empty());
    EXPECT_EQ(FakeProcess::OpenHandles(), 0);
    // Done: the command starts the helpers again.
    EXPECT_EQ(Open("DEVO.LOG"), 0);
    EXPECT_EQ(FakeProcess::Starts().size(), 2u);
}

TEST_F(LogViewerTest, TheOpenerCountsWhenItEndsWellOrIsStillBusy) {
    InstallProgram("xdg-open");
    InstallTextDocument();
    struct Case {
        DWORD exitCode;
        std::int64_t runTime;
        bool handedOn;
    } cases[] = {
        {0, 300, true},   // found a program and ended
        {3, 300, false},  // no program for the file
        {4, 300, false},  // the file's program failed
        {0, 60000, true}, // still busy after the wait: taken as started
        {3, 60000, true}, // its status is not known yet either
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "exit " << c.exitCode << " after " << c.runTime);
        FakeProcess::Reset();
        FakeViewer::Reset();
        FakeProcess::Script("xdg-open", {c.exitCode, "", c.runTime});
        EXPECT_EQ(Open("DEVO.LOG"), 0);
        ASSERT_GE(FakeProcess::Starts().size(), 1u);
        EXPECT_EQ(ArgvOf(0), (Argv{"xdg-open", log}));
        EXPECT_EQ(FakeProcess::Starts()[0].path, scratch / "bin/xdg-open");
        // The wait is bounded: 5 s at most.
        ASSERT_EQ(FakeProcess::Waits().size(), 1u);
        EXPECT_EQ(FakeProcess::Waits()[0].timeoutMs, 5000u);
        EXPECT_LE(FakeProcess::Waits()[0].waited, 5000);
        EXPECT_EQ(FakeProcess::OpenHandles(), 0);
        // Not handed on: the next viewers are tried (no xdg-mime: the plain viewer).
        EXPECT_EQ(FakeViewer::Calls().size(), c.handedOn ? 0u : 1u);
    }
}

TEST_F(LogViewerTest, AFailedOpenerFallsToTheTextProgramWithThePathAsOneArgument) {
    InstallProgram("xdg-open");
    InstallProgram("my-editor");
    InstallTextDocument();
    FakeProcess::Script("xdg-open", {3, ""});
    InstallHandler("system", "[Desktop Entry]\nName=Editor\nExec=my-editor --new-window %f\n");
    // A log path with blanks, a quote and a percent sign: it must not be split or expanded.
    const std::string odd = scratch / "data/it's a \"log\" 100%f";
    std::filesystem::create_directories(odd);
    std::snprintf(ModuleDirectory, sizeof ModuleDirectory, "%s/", odd.c_str());
    PutFile(odd + "/DEVO.LOG", "line\n");

    EXPECT_EQ(Open("DEVO.LOG"), 0);
    EXPECT_EQ(StartedNames(), (std::vector<std::string>{"xdg-open", "xdg-mime", "my-editor"}));
    EXPECT_EQ(ArgvOf(1), (Argv{"xdg-mime", "query", "default", "text/plain"}));
    EXPECT_EQ(ArgvOf(2), (Argv{"my-editor", "--new-window", odd + "/DEVO.LOG"}));
    EXPECT_EQ(FakeProcess::Starts()[2].path, scratch / "bin/my-editor");
    // The editor is not waited for and no handle of it is kept.
    EXPECT_EQ(FakeProcess::Waits().size(), 2u);
    EXPECT_EQ(FakeProcess::OpenHandles(), 0);
    EXPECT_TRUE(FakeViewer::Calls().empty());
}

TEST_F(LogViewerTest, WithoutTheTextDocumentTheTextProgramIsNotAskedFor) {
    InstallProgram("xdg-open");
    InstallProgram("my-editor");
    FakeProcess::Script("xdg-open", {3, ""});
    InstallHandler("system", "[Desktop Entry]\nExec=my-editor %f\n");
    EXPECT_EQ(Open("DEVO.LOG"), 0);
    EXPECT_EQ(StartedNames(), (std::vector<std::string>{"xdg-open"}));
    ASSERT_EQ(FakeViewer::Calls().size(), 1u);
    EXPECT_EQ(FakeViewer::Calls()[0].path, log);
    EXPECT_EQ(FakeViewer::Calls()[0].title, "DEVO.LOG");
}

TEST_F(LogViewerTest, ARelativeDataDirectoryCannotPassForAnOption) {
    InstallProgram("xdg-open");
    const auto previous = std::filesystem::current_path();
    std::filesystem::current_path(scratch.Path());
    std::filesystem::create_directory(scratch / "-n");
    PutFile(scratch / "-n/DEVO.LOG", "line\n");
    std::snprintf(ModuleDirectory, sizeof ModuleDirectory, "-n/");
    EXPECT_EQ(Open("DEVO.LOG"), 0);
    std::filesystem::current_path(previous);
    ASSERT_EQ(FakeProcess::Starts().size(), 1u);
    EXPECT_EQ(ArgvOf(0), (Argv{"xdg-open", "./-n/DEVO.LOG"}));
}

TEST_F(LogViewerTest, TheUsersOwnEntryHidesTheSystems) {
    InstallProgram("my-editor");
    InstallProgram("system-editor");
    InstallTextDocument();
    InstallHandler("system", "[Desktop Entry]\nExec=system-editor %U\n");
    PutFile(scratch / "home/applications/editor.desktop",
            "# mine\n[Desktop Entry]\nExec=my-editor %U\n[Desktop Action new]\nExec=other\n");
    EXPECT_EQ(Open("DEVO.LOG"), 0);
    EXPECT_EQ(StartedNames(), (std::vector<std::string>{"xdg-mime", "my-editor"}));
    EXPECT_EQ(ArgvOf(1), (Argv{"my-editor", log}));
}

TEST_F(LogViewerTest, AnEntryThatCannotBeUsedLeavesThePlainViewer) {
    InstallProgram("my-editor");
    InstallTextDocument();
    struct Case {
        const char* what;
        FakeProcess::Outcome query;
        const char* entry;
    } cases[] = {
        {"xdg-mime fails", {1, "editor.desktop\n"}, "[Desktop Entry]\nExec=my-editor %f\n"},
        {"no answer", {0, "\n"}, "[Desktop Entry]\nExec=my-editor %f\n"},
        {"an id that is a path", {0, "../editor.desktop\n"}, "[Desktop Entry]\nExec=my-editor\n"},
        {"needs a terminal",
         {0, "editor.desktop"},
         "[Desktop Entry]\nExec=my-editor %f\nTerminal=true\n"},
        {"hidden", {0, "editor.desktop"}, "[Desktop Entry]\nExec=my-editor %f\nHidden=true\n"},
        {"no Exec", {0, "editor.desktop"}, "[Desktop Entry]\nName=Editor\n"},
        {"an open quote", {0, "editor.desktop"}, "[Desktop Entry]\nExec=\"my-editor %f\n"},
        {"program not on PATH", {0, "editor.desktop"}, "[Desktop Entry]\nExec=gone %f\n"},
        {"relative program", {0, "editor.desktop"}, "[Desktop Entry]\nExec=bin/my-editor %f\n"},
        {"no group", {0, "editor.desktop"}, "Exec=my-editor %f\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeProcess::Reset();
        FakeViewer::Reset();
        InstallHandler("system", c.entry);
        FakeProcess::Script("xdg-mime", c.query);
        EXPECT_EQ(Open("DEVO.LOG"), 0);
        EXPECT_EQ(StartedNames(), (std::vector<std::string>{"xdg-mime"}));
        EXPECT_EQ(FakeViewer::Calls().size(), 1u);
    }
}

} // namespace
