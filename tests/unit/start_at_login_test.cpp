// "Start at login" on real files in a scratch XDG_CONFIG_HOME: the entry written, read back as
// the desktop reads it, removed; a link, a FIFO or someone else's entry in its place is refused
// with a box and left as it was.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "engine/main_window.h"
#include "fake/fake_message_box.h"
#include "fake/fake_window.h"
#include "platform/autostart_file.h"
#include "platform/files.h"
#include "test_support.h"
#include "ui/desktop_entry.h"
#include "ui/start_at_login.h"

namespace {

namespace fs = std::filesystem;

std::string ReadAll(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class StartAtLoginTest : public ::testing::Test {
  protected:
    void SetUp() override {
        FakeWindow::Reset();
        FakeMessageBox::Reset();
        char pattern[] = "/tmp/quorvane-autostart-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        home = pattern;
        setenv("XDG_CONFIG_HOME", (home + "/config").c_str(), 1);
        entry = home + "/config/autostart/quorvane.desktop";
    }
    void TearDown() override {
        unsetenv("XDG_CONFIG_HOME");
        std::error_code ignored;
        fs::remove_all(home, ignored);
    }

    // The program the entry starts, as the desktop would start it.
    static std::string ExecProgram(const std::string& text) {
        DesktopEntry read;
        EXPECT_TRUE(ReadDesktopEntry(text, &read));
        std::vector<std::string> argv;
        EXPECT_TRUE(ExpandExecLine(read.exec, "", &argv));
        return argv.empty() ? "" : argv[0];
    }

    std::string home;
    std::string entry;
};

TEST_F(StartAtLoginTest, TheEntryStartsTheProgramWhateverItsPathHolds) {
    const char* paths[] = {"/usr/bin/quorvane", "/home/a b/bin/quorvane",
                           "/opt/we\"ird$`x\\y/100%/quorvane"};
    for (const char* path : paths) {
        SCOPED_TRACE(path);
        const std::string text = AutostartEntryText(path);
        EXPECT_TRUE(IsOwnAutostartEntry(text));
        EXPECT_NE(text.find("Type=Application\n"), std::string::npos);
        EXPECT_NE(text.find("X-GNOME-Autostart-enabled=true\n"), std::string::npos);
        EXPECT_NE(text.find("Icon=org.quorvane.Quorvane\n"), std::string::npos);
        // The desktop's reading of Exec gives the path back, with blanks and escapes intact
        // (ExpandExecLine adds the empty file as a last argument).
        DesktopEntry read;
        ASSERT_TRUE(ReadDesktopEntry(text, &read));
        std::vector<std::string> argv;
        ASSERT_TRUE(ExpandExecLine(read.exec, "x", &argv));
        ASSERT_EQ(argv.size(), 2u);
        EXPECT_EQ(argv[0], path);
    }
    // The marker counts only in the entry's own group.
    EXPECT_FALSE(IsOwnAutostartEntry("[Desktop Entry]\nExec=quorvane\n"));
    EXPECT_FALSE(IsOwnAutostartEntry("[Desktop Entry]\nExec=quorvane\n[Other]\n" +
                                     std::string(kAutostartMarker)));
}

TEST_F(StartAtLoginTest, TheCommandWritesThenRemovesOurEntry) {
    EXPECT_FALSE(StartsAtLogin());
    EXPECT_TRUE(ToggleStartAtLogin(FakeWindow::Window())); // the directory is made on the way
    EXPECT_TRUE(StartsAtLogin());
    EXPECT_EQ(FakeWindow::MenuItemCheck(CMD_START_AT_LOGIN), MF_CHECKED);
    char program[4096];
    ASSERT_GT(GetProgramFilePath(program, sizeof program), 0u);
    EXPECT_EQ(ExecProgram(ReadAll(entry)), program);

    EXPECT_FALSE(ToggleStartAtLogin(FakeWindow::Window()));
    EXPECT_FALSE(fs::exists(fs::symlink_status(entry)));
    EXPECT_EQ(FakeWindow::MenuItemCheck(CMD_START_AT_LOGIN), MF_UNCHECKED);
    EXPECT_TRUE(FakeMessageBox::Boxes().empty());
}

TEST_F(StartAtLoginTest, WhatWasPlantedInItsPlaceIsRefusedAndLeftAlone) {
    enum class Planted { Link, DanglingLink, Fifo, Directory, ForeignEntry };
    const Planted cases[] = {Planted::Link, Planted::DanglingLink, Planted::Fifo,
                             Planted::Directory, Planted::ForeignEntry};
    const std::string target = home + "/victim";
    for (Planted planted : cases) {
        SCOPED_TRACE(static_cast<int>(planted));
        FakeMessageBox::Reset();
        fs::remove_all(home + "/config");
        fs::remove(target);
        fs::create_directories(home + "/config/autostart");
        switch (planted) {
        case Planted::Link:
            std::ofstream(target) << "precious\n";
            fs::create_symlink(target, entry);
            break;
        case Planted::DanglingLink:
            fs::create_symlink(target, entry);
            break;
        case Planted::Fifo:
            ASSERT_EQ(mkfifo(entry.c_str(), 0600), 0);
            break;
        case Planted::Directory:
            fs::create_directory(entry);
            break;
        case Planted::ForeignEntry:
            std::ofstream(entry) << "[Desktop Entry]\nType=Application\nExec=other\n";
            break;
        }
        const auto before = fs::symlink_status(entry).type();

        // Twice: neither the write nor a removal goes through.
        EXPECT_FALSE(ToggleStartAtLogin(FakeWindow::Window()));
        EXPECT_FALSE(ToggleStartAtLogin(FakeWindow::Window()));
        EXPECT_FALSE(StartsAtLogin());

        ASSERT_EQ(FakeMessageBox::Boxes().size(), 2u);
        EXPECT_NE(FakeMessageBox::Boxes()[0].text.find(entry), std::string::npos);
        EXPECT_EQ(fs::symlink_status(entry).type(), before);
        if (planted == Planted::Link) EXPECT_EQ(ReadAll(target), "precious\n");
        if (planted == Planted::DanglingLink) EXPECT_FALSE(fs::exists(target));
        if (planted == Planted::ForeignEntry)
            EXPECT_EQ(ReadAll(entry), "[Desktop Entry]\nType=Application\nExec=other\n");
        EXPECT_EQ(FakeWindow::MenuItemCheck(CMD_START_AT_LOGIN), MF_UNCHECKED);
    }
}

// The entry names the program as it will be at the next login: an installed copy by its
// <prefix>/bin/quorvane (also when running as the helper under libexec), a file replaced while
// it runs without the " (deleted)" the system shows for it.
TEST_F(StartAtLoginTest, TheEntryNamesTheProgramThatStaysInstalled) {
    struct Case {
        const char* running;
        const char* directory;
        bool installed;
        const char* entry;
    };
    const Case cases[] = {
        {"/usr/bin/quorvane (deleted)", "/usr/bin/", true, "/usr/bin/quorvane"},
        {"/usr/libexec/quorvane/quorvane-headless", "/usr/bin/", true, "/usr/bin/quorvane"},
        {"/opt/q/bin/quorvane", "/opt/q/bin/", true, "/opt/q/bin/quorvane"},
        {"/home/a/build/quorvane (deleted)", "/home/a/build/", false, "/home/a/build/quorvane"},
        {"/home/a/build/quorvane", "/home/a/build/", false, "/home/a/build/quorvane"},
        // Only the system's own ending is taken off.
        {"/home/a/x (deleted)/quorvane", "/home/a/x (deleted)/", false,
         "/home/a/x (deleted)/quorvane"},
        {" (deleted)", "", false, " (deleted)"},
        {"", "", false, ""},
        {"", "", true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.running);
        EXPECT_EQ(AutostartProgram(c.running, c.directory, c.installed), c.entry);
    }
}

// A program path that would start nothing, or keys of its own, is refused with a box: no entry
// is written and the item stays unchecked. An executable file is written as it is named.
TEST_F(StartAtLoginTest, AProgramThatCannotBeStartedIsRefused) {
    const std::string plain = home + "/plain";
    const std::string runnable = home + "/bin dir/quorvane";
    std::ofstream(plain) << "not a program\n";
    fs::create_directories(home + "/bin dir");
    std::ofstream(runnable) << "#!/bin/sh\n";
    fs::permissions(runnable, fs::perms::owner_all);
    fs::create_symlink(runnable, home + "/link");
    struct Case {
        std::string program;
        const char* said; // in the box
    };
    const Case cases[] = {
        {home + "/gone", "not an executable file"},
        {plain, "not an executable file"},
        {home, "not an executable file"},
        {"", "cannot be found"},
        {"quorvane", "cannot be found"},
        {runnable + "\nTerminal=true", "control characters"},
        {runnable + "\r", "control characters"},
        {runnable + "\t", "control characters"},
        {runnable + "\x7f", "control characters"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << '"' << c.program << '"');
        FakeMessageBox::Reset();
        EXPECT_FALSE(ToggleStartAtLogin(FakeWindow::Window(), c.program));
        EXPECT_FALSE(fs::exists(fs::symlink_status(entry)));
        EXPECT_EQ(FakeWindow::MenuItemCheck(CMD_START_AT_LOGIN), MF_UNCHECKED);
        ASSERT_EQ(FakeMessageBox::Boxes().size(), 1u);
        EXPECT_NE(FakeMessageBox::Boxes()[0].text.find(c.said), std::string::npos)
            << FakeMessageBox::Boxes()[0].text;
    }
    // A link to an executable file is taken by its own name, as the desktop will start it.
    for (const std::string& program : {runnable, home + "/link"}) {
        FakeMessageBox::Reset();
        EXPECT_TRUE(ToggleStartAtLogin(FakeWindow::Window(), program));
        EXPECT_EQ(ExecProgram(ReadAll(entry)), program);
        EXPECT_TRUE(FakeMessageBox::Boxes().empty());
        EXPECT_FALSE(ToggleStartAtLogin(FakeWindow::Window(), program));
    }
}

TEST_F(StartAtLoginTest, WithoutAConfigurationDirectoryTheBoxSaysSo) {
    unsetenv("XDG_CONFIG_HOME");
    const char* savedHome = std::getenv("HOME");
    const std::string kept = savedHome != nullptr ? savedHome : "";
    unsetenv("HOME");
    EXPECT_EQ(GetAutostartFilePath(), "");
    EXPECT_FALSE(ToggleStartAtLogin(FakeWindow::Window()));
    if (!kept.empty()) setenv("HOME", kept.c_str(), 1);
    ASSERT_EQ(FakeMessageBox::Boxes().size(), 1u);
    EXPECT_NE(FakeMessageBox::Boxes()[0].text.find("XDG_CONFIG_HOME"), std::string::npos);
}

} // namespace
