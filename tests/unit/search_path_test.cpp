// Finding a program on PATH: the first absolute directory that holds an executable regular file
// of the name wins, relative and empty entries (the current directory) are never searched, a
// link is resolved to the file it names, and names with a '/' are taken only when absolute.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <sys/stat.h>

#include "file_test_support.h"
#include "platform/process.h"

namespace {

class SearchPathTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(scratch.Ok());
        for (const char* sub : {"a", "b", "c", "real"})
            std::filesystem::create_directory(scratch / sub);
        previous = std::filesystem::current_path();
        std::filesystem::current_path(scratch.Path());
    }
    void TearDown() override { std::filesystem::current_path(previous); }

    void Program(const std::string& path, mode_t mode = 0755) const {
        PutFile(scratch / path, "#!/bin/sh\n");
        ::chmod((scratch / path).c_str(), mode);
    }
    static std::string Search(const char* name, const std::string& path) {
        ScopedEnv env("PATH", path.c_str());
        char found[512] = "unchanged";
        const DWORD length = SearchPathA(name, found, sizeof found);
        EXPECT_EQ(length, std::string(found).size());
        return found;
    }

    ScratchDirectory scratch{"searchpath"};
    std::filesystem::path previous;
};

TEST_F(SearchPathTest, TheFirstAbsoluteDirectoryWithAnExecutableFileWins) {
    Program("a/tool", 0644);                               // not executable
    std::filesystem::create_directory(scratch / "b/tool"); // a directory
    Program("c/tool");
    Program("real/other");
    const std::string dirs = (scratch / "a") + ":" + (scratch / "b") + ":" + (scratch / "c");
    EXPECT_EQ(Search("tool", dirs), scratch / "c/tool");
    EXPECT_EQ(Search("tool", (scratch / "c") + "/:" + (scratch / "a")), scratch / "c/tool");
    EXPECT_EQ(Search("missing", dirs), "");
    EXPECT_EQ(Search("tool", ""), "");

    // Relative entries, the empty one among them, stand for the current directory: skipped.
    Program("tool");
    EXPECT_EQ(Search("tool", ".::a:c:" + (scratch / "a")), "");
    EXPECT_EQ(Search("tool", ":" + (scratch / "c")), scratch / "c/tool");

    // A link is followed to its file, which is what is handed back.
    std::filesystem::create_symlink(scratch / "real/other", scratch / "a/linked");
    EXPECT_EQ(Search("linked", dirs), scratch / "real/other");
}

TEST_F(SearchPathTest, NamesWithASlash) {
    Program("c/tool");
    const std::string dirs = scratch / "c";
    EXPECT_EQ(Search((scratch / "c/tool").c_str(), ""), scratch / "c/tool");
    EXPECT_EQ(Search("c/tool", dirs), "");
    EXPECT_EQ(Search("./tool", dirs), "");
    EXPECT_EQ(Search("..", dirs), "");
    EXPECT_EQ(Search("", dirs), "");
    // Too long for the buffer: nothing.
    ScopedEnv env("PATH", dirs.c_str());
    char small[4] = "xyz";
    EXPECT_EQ(SearchPathA("tool", small, sizeof small), 0u);
    EXPECT_STREQ(small, "");
}

} // namespace
