// What the plain viewer shows of a log longer than it reads: whole lines from the end, after a
// line that says how much of the start is not shown; a file read whole is shown as it is.
#include <gtest/gtest.h>

#include <string>

#include "platform/common/shown_file_end.h"

namespace {

TEST(ShownFileEnd, ShowsTheWholeLinesOfTheEndAndSaysWhatIsLeftOut) {
    struct Case {
        const char* what;
        std::string read;     // the end of the file that was read
        std::size_t fileSize; // how long the file was
        std::string shown;    // the text after the note ("" and no note: `read` as it is)
        std::size_t leftOut;  // the bytes the note counts as not shown
    } cases[] = {
        {"the whole file", "a\nb\n", 4, "", 0},
        {"an empty file", "", 0, "", 0},
        {"begins inside a line", "ne 1\nline 2\nline 3\n", 100, "line 2\nline 3\n", 86},
        {"begins at a newline", "\nline 2\n", 50, "line 2\n", 43},
        {"no line begins within it", "the end of one long line\n", 1000,
         "the end of one long line\n", 975},
        {"no newline at all", "xyz", 10, "xyz", 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string text = ShownFileEnd(c.read.data(), c.read.size(), c.fileSize);
        if (c.fileSize <= c.read.size()) {
            EXPECT_EQ(text, c.read);
            continue;
        }
        const std::string note = "[Only the end is shown: the first " + std::to_string(c.leftOut) +
                                 " of " + std::to_string(c.fileSize) + " bytes are left out.]\n\n";
        EXPECT_EQ(text, note + c.shown);
    }
}

} // namespace
