// Desktop entries as text: the Exec line's quoting and field codes, the [Desktop Entry] group
// read apart from other groups, and the files an entry's id may lie in.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ui/desktop_entry.h"

namespace {

using Argv = std::vector<std::string>;

const std::string kFile = "/home/a b/it's \"x\" 50%.LOG";

TEST(ExecLine, CasesFromTheDesktopEntryRules) {
    struct Case {
        const char* exec;
        Argv argv;
    } cases[] = {
        {"gedit %U", {"gedit", kFile}},
        {"gedit %u", {"gedit", kFile}},
        {"mousepad %F", {"mousepad", kFile}},
        {"kate -b %f", {"kate", "-b", kFile}},
        {"  kate   -b\t%f  ", {"kate", "-b", kFile}},
        // No file code: the file goes last.
        {"leafpad", {"leafpad", kFile}},
        // Quotes keep blanks; inside them \" \` \$ \\ stand for the character.
        {"\"/opt/My Editor/bin/ed\" %f", {"/opt/My Editor/bin/ed", kFile}},
        {"ed \"a \\\"b\\\" \\$HOME \\`x\\` \\\\\" %f", {"ed", "a \"b\" $HOME `x` \\", kFile}},
        {"ed \"\" %f", {"ed", "", kFile}},
        {"ed --title=\"Log view\" %f", {"ed", "--title=Log view", kFile}},
        // Single quotes and shell characters are nothing special.
        {"ed 'a;b' |x %f", {"ed", "'a;b'", "|x", kFile}},
        // %% is a percent sign; %i %c %k and the old codes are dropped with their argument.
        {"ed --zoom=100%% %f", {"ed", "--zoom=100%", kFile}},
        {"ed %i %c %k %f", {"ed", kFile}},
        {"ed %d %D %n %N %v %m %f", {"ed", kFile}},
        {"ed --class=%c %f", {"ed", "--class=", kFile}},
        // A file code inside a word puts the file there; a quoted one is left as it stands.
        {"ed --file=%f", {"ed", "--file=" + kFile}},
        {"ed \"%f\"", {"ed", "%f", kFile}},
        // A backslash outside quotes keeps the next character.
        {"ed a\\ b %f", {"ed", "a b", kFile}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.exec);
        Argv argv;
        EXPECT_TRUE(ExpandExecLine(c.exec, kFile, &argv));
        EXPECT_EQ(argv, c.argv);
    }
}

TEST(ExecLine, LinesThatCannotBeRead) {
    for (const char* exec : {"", "   ", "\"ed %f", "%f", "%i %c", "\"\" %f"}) {
        SCOPED_TRACE(exec);
        Argv argv{"left"};
        EXPECT_FALSE(ExpandExecLine(exec, kFile, &argv));
        EXPECT_TRUE(argv.empty());
    }
}

TEST(DesktopEntryText, OnlyTheDesktopEntryGroupCounts) {
    DesktopEntry entry;
    EXPECT_TRUE(ReadDesktopEntry("[Desktop Action new]\nExec=wrong\n"
                                 "# comment\n[Desktop Entry]\r\nName=Ed\r\n"
                                 "Exec[de]=falsch\nExec = ed\\s--x \\\\\"a\\\\\" %f\r\n"
                                 "Terminal=true\n[Other]\nExec=also wrong\nHidden=true\n",
                                 &entry));
    // The string escapes are undone before the Exec line's own quoting is read.
    EXPECT_EQ(entry.exec, "ed --x \\\"a\\\" %f");
    EXPECT_TRUE(entry.terminal);
    EXPECT_FALSE(entry.hidden);
    Argv argv;
    ASSERT_TRUE(ExpandExecLine(entry.exec, "F", &argv));
    EXPECT_EQ(argv, (Argv{"ed", "--x", "\"a\"", "F"}));

    EXPECT_FALSE(ReadDesktopEntry("Exec=ed %f\n", &entry));
    EXPECT_TRUE(ReadDesktopEntry("[Desktop Entry]\nHidden=true", &entry));
    EXPECT_TRUE(entry.hidden);
    EXPECT_TRUE(entry.exec.empty());
}

TEST(DesktopEntryFiles, IdsAndTheirSubdirectories) {
    EXPECT_EQ(DesktopFileCandidates("/a/", "gedit.desktop"),
              (std::vector<std::string>{"/a/gedit.desktop"}));
    EXPECT_EQ(DesktopFileCandidates("/a/", "kde-org.kate.desktop"),
              (std::vector<std::string>{"/a/kde-org.kate.desktop", "/a/kde/org.kate.desktop"}));
    EXPECT_EQ(
        DesktopFileCandidates("/a/", "x-y-z.desktop"),
        (std::vector<std::string>{"/a/x-y-z.desktop", "/a/x/y-z.desktop", "/a/x/y/z.desktop"}));
    for (const char* bad : {"", ".desktop", "gedit", "../x.desktop", "a/b.desktop",
                            ".hidden.desktop", "-x.desktop", "a\nb.desktop"}) {
        SCOPED_TRACE(bad);
        EXPECT_TRUE(DesktopFileCandidates("/a/", bad).empty());
    }
}

} // namespace
