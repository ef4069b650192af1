// Profile (INI) files: lookups, defaults, cutting, integer parsing, quoted values and a
// byte-order mark, writes that keep every other byte of the file, and many keys read once and
// written in one replacement; odd files (binary, huge lines, CR LF, no final newline,
// duplicates, directories, oversized files) never crash a reader and lose nothing on a write.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/files.h"
#include "platform/profile.h"

namespace {

class ProfileTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp rewrites the trailing XXXXXX in place, so the pattern must be a writable array,
        // and scratch is taken from it only after the call has succeeded.
        char pattern[] = "/tmp/quorvane-profile-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        scratch = pattern;
        // The overwrite flag replaces any value inherited from the test run's environment, so the
        // profile functions only ever see this test's scratch tree.
        setenv("XDG_CONFIG_HOME", scratch.c_str(), 1);
        // Only the paths are set here; the directory itself is left missing, which the reading
        // test relies on to show that a read creates nothing.
        directory = scratch + "/quorvane";
        file = directory + "/NUV.INI";
    }
    // Removes the whole scratch tree, including anything a test left behind, such as a directory
    // in the file's place.
    void TearDown() override { std::system(("rm -rf '" + scratch + "'").c_str()); }

    void Put(const std::string& text) {
        // A failure because the directory already exists is ignored, so Put can be called any
        // number of times in one test.
        mkdir(directory.c_str(), 0700);
        // Binary mode with ofstream's default truncation makes the file hold exactly these bytes,
        // including CR, NUL and a byte-order mark.
        std::ofstream out(file, std::ios::binary);
        out << text;
    }
    std::string Contents() const {
        // For a missing file the stream fails and nothing is inserted, so Contents returns an
        // empty string.
        std::ifstream in(file, std::ios::binary);
        std::stringstream all;
        all << in.rdbuf();
        return all.str();
    }
    std::string Str(const char* section, const char* key, const char* def = "none",
                    DWORD size = 200) {
        // The real buffer is one byte longer than the size handed to the library and filled with
        // '#', so a write past the limit or a missing terminator shows up in the result.
        std::string buffer(size + 1, '#');
        DWORD n = GetPrivateProfileStringA(section, key, def, buffer.data(), size, "NUV.INI");
        // The count returned must match the terminated string; for example, "ABCDEFGHIJ" read with
        // size 5 gives "ABCD" and a count of 4.
        EXPECT_EQ(n, std::string(buffer.c_str()).size());
        return buffer.c_str();
    }
    // The default of -99 is never stored by any test, so a fallback to the default cannot be
    // mistaken for a parsed value.
    int Int(const char* section, const char* key, int def = -99) {
        return GetPrivateProfileIntA(section, key, def, "NUV.INI");
    }
    bool Write(const char* section, const char* key, const char* value) {
        return WritePrivateProfileStringA(section, key, value, "NUV.INI") != 0;
    }
    // Names left in the configuration directory, sorted (a temporary file must not stay;
    // the writers' lock file does).
    std::vector<std::string> Entries() const {
        // Names starting with '.' are skipped, which drops "." and ".." and leaves only the files
        // the library made.
        std::vector<std::string> names;
        if (DIR* d = opendir(directory.c_str())) {
            while (dirent* e = readdir(d))
                if (e->d_name[0] != '.') names.push_back(e->d_name);
            closedir(d);
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    std::string scratch, directory, file;
};

TEST_F(ProfileTest, AMissingFileGivesTheDefaultsAndIsNotCreatedByReading) {
    EXPECT_EQ(Str("NUV", "Command", "ATZ"), "ATZ");
    // A null default reads as an empty string, not as an error.
    EXPECT_EQ(Str("NUV", "Command", nullptr), "");
    EXPECT_EQ(Int("NUV", "Com", -1), -1);
    struct stat st;
    // Reading a missing profile must not create the configuration directory.
    EXPECT_NE(stat(directory.c_str(), &st), 0);
}

TEST_F(ProfileTest, LookupsIgnoreCaseAndSpacingAndTakeTheFirstOfDuplicates) {
    Put("Wait=1\r\n" // before any section: belongs to none
        "; Wait=2\r\n"
        "[Other]\r\n"
        "Wait=3\r\n"
        "  [ nuv ]  \r\n"
        "  wAIT   =  42  \r\n"
        "Wait=43\r\n"
        "# Command=comment\r\n"
        "Command = AT&F E0 \r\n"
        "Empty=\r\n"
        "garbage line without equals\r\n"
        "[NUV]\r\n"
        "Late=7\r\n"
        "Last=no newline");
    // Section and key names match whatever their case and surrounding blanks, and the first of the
    // duplicates wins (42, not 43). Keys before any section, and lines starting with ';' or '#',
    // never match.
    EXPECT_EQ(Int("NUV", "Wait"), 42);
    EXPECT_EQ(Int("Nuv", "WAIT"), 42);
    EXPECT_EQ(Int("other", "wait"), 3);
    // The value is trimmed at both ends, so " AT&F E0 " reads as "AT&F E0".
    EXPECT_EQ(Str("NUV", "Command"), "AT&F E0");
    EXPECT_EQ(Str("NUV", "Empty"), "");
    EXPECT_EQ(Int("NUV", "Empty"), 0);
    // The lookup goes on into a later section with the same name.
    EXPECT_EQ(Int("NUV", "Late"), 7); // a second section of the same name is searched too
    EXPECT_EQ(Str("NUV", "Last"), "no newline");
    // A line without '=' is not a key, so the default comes back.
    EXPECT_EQ(Str("NUV", "garbage line without equals"), "none");
    EXPECT_EQ(Str("Missing", "Wait"), "none");
}

// The rows show a sign followed directly by digits, parsing that stops at the first non-digit
// ("1.9" gives 1, "0x10" gives 0), and clamping to the 32-bit range instead of wrapping.
TEST_F(ProfileTest, IntegersAreASignAndTheLeadingDigits) {
    const struct {
        const char* text;
        int value;
    } table[] = {
        {"12", 12},
        {"12abc", 12},
        {"abc", 0},
        {"-7", -7},
        {"+3", 3},
        {"- 3", 0},
        {"007", 7},
        {"1.9", 1},
        {"", 0},
        {"2147483647", INT32_MAX},
        {"99999999999", INT32_MAX},
        {"-2147483648", INT32_MIN},
        {"-99999999999", INT32_MIN},
        {"0x10", 0},
    };
    // Each row rewrites the whole file, so no row sees the previous one.
    for (const auto& row : table) {
        Put(std::string("[NUV]\nValue=") + row.text + "\n");
        EXPECT_EQ(Int("NUV", "Value"), row.value) << '"' << row.text << '"';
    }
}

TEST_F(ProfileTest, QuotedValuesLoseTheirQuotesAndAByteOrderMarkIsPassedOver) {
    const std::string bom = "\xEF\xBB\xBF";
    const struct {
        std::string file;
        const char* text; // what the key Value reads as
        int number;       // and as an integer
    } table[] = {
        {"[NUV]\nValue=\"AT&F\"\n", "AT&F", 0},
        {"[NUV]\nValue='AT&F'\n", "AT&F", 0},
        {"[NUV]\nValue = \" AT Z \" \n", " AT Z ", 0}, // blanks inside the quotes stay
        {"[NUV]\nValue=\"45\"\n", "45", 45},
        {"[NUV]\nValue=\"\"\n", "", 0},
        {"[NUV]\nValue=\"\"x\"\"\n", "\"x\"", 0}, // one pair only
        {"[NUV]\nValue=\"AT&F'\n", "\"AT&F'", 0}, // not a matching pair
        {"[NUV]\nValue=\"\n", "\"", 0},
        {"[NUV]\nValue=AT\"&\"F\n", "AT\"&\"F", 0},
        {bom + "[NUV]\nValue=7\n", "7", 7},
        {bom + "[NUV]\r\nValue=8\r\n", "8", 8},
        {bom + "Value=1\n[NUV]\nValue=9", "9", 9},
        {"[A]\n" + bom + "[NUV]\nValue=3\n", "none", -99}, // only at the start of the file
        {bom + bom + "[NUV]\nValue=3\n", "none", -99},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.file);
        Put(row.file);
        // Only one matching pair of quotes around the whole value is removed; blanks inside them
        // stay, and a quote that is unmatched or not at both ends stays as text.
        EXPECT_EQ(Str("NUV", "Value"), row.text);
        // The integer comes from the unquoted text, so "\"45\"" gives 45.
        EXPECT_EQ(Int("NUV", "Value"), row.number);
    }

    // A write keeps the mark; a value in quotes reads back as it was written.
    Put(bom + "[NUV]\r\nWait=7\r\n");
    // Judging by the expected bytes, a value that begins and ends with the same quote is written
    // with that quote doubled, so reading strips one pair and returns it unchanged; "\"555" has no
    // matching end and is written as it is.
    ASSERT_TRUE(Write("NUV", "Wait", "8"));
    ASSERT_TRUE(Write("NUV", "Command", "\"AT&F\""));
    ASSERT_TRUE(Write("NUV", "Line", "'9,'"));
    ASSERT_TRUE(Write("NUV", "Host1", "\"555"));
    EXPECT_EQ(Contents(), bom + "[NUV]\r\nWait=8\r\nCommand=\"\"AT&F\"\"\r\nLine=''9,''\r\n"
                                "Host1=\"555\r\n");
    EXPECT_EQ(Str("NUV", "Command"), "\"AT&F\"");
    EXPECT_EQ(Str("NUV", "Line"), "'9,'");
    EXPECT_EQ(Str("NUV", "Host1"), "\"555");
    // In a file holding only the mark, the new section goes after the mark, with LF line endings.
    Put(bom);
    ASSERT_TRUE(Write("NUV", "Wait", "5"));
    EXPECT_EQ(Contents(), bom + "[NUV]\nWait=5\n");
}

TEST_F(ProfileTest, ALastLineEndingInACarriageReturnIsReadWithoutItAndKeptOnAWrite) {
    Put("[NUV]\nx=1\r");
    EXPECT_EQ(Str("NUV", "x"), "1");
    ASSERT_TRUE(Write("NUV", "New", "2"));
    // The lone CR stays part of the last line, an LF is added after it to end it, and the new key
    // line ends in LF.
    EXPECT_EQ(Contents(), "[NUV]\nx=1\r\nNew=2\n");
    Put("[NUV]\nx=1\r");
    ASSERT_TRUE(Write("NUV", "x", "3"));
    // When only the value is replaced, the line's own CR ending is kept.
    EXPECT_EQ(Contents(), "[NUV]\nx=3\r");
}

TEST_F(ProfileTest, AProfileFileReadsOnceAndWritesEveryChangeInOneReplacement) {
    Put("; kept\n[NUV]\nWait=30\nMine=1\n[Ports]\nCOM1=/dev/ttyUSB0\n");
    ProfileFile profile("NUV.INI");
    ASSERT_TRUE(profile.Readable());
    // The batch reads the file once; lookups in it ignore case like the free functions do.
    EXPECT_EQ(profile.GetInt("nuv", "WAIT", -1), 30);
    // Changes are seen by later lookups and not yet by the file.
    ASSERT_TRUE(profile.WriteString("NUV", "Wait", "45"));
    ASSERT_TRUE(profile.WriteString("NUV", "Com", "2"));
    // A null value removes the key from the pending changes, so the lookup below gives its
    // default.
    ASSERT_TRUE(profile.WriteString("NUV", "Mine", nullptr));
    ASSERT_TRUE(profile.WriteString("New", "k", "v"));
    // A key containing '=' is refused outright, as with the free write function.
    EXPECT_FALSE(profile.WriteString("NUV", "a=b", "1"));
    char value[16];
    profile.GetString("NUV", "Com", "x", value, sizeof value);
    EXPECT_STREQ(value, "2");
    EXPECT_EQ(profile.GetInt("NUV", "Mine", -1), -1);
    // The free function reads the file itself, which still holds 30 until Commit.
    EXPECT_EQ(Int("NUV", "Wait"), 30);

    // Another writer changes the file meanwhile: its key stays, ours are applied over it.
    ASSERT_TRUE(Write("Ports", "COM2", "/dev/ttyS1"));
    ASSERT_TRUE(Write("NUV", "Wait", "60"));
    struct stat before, after;
    ASSERT_EQ(stat(file.c_str(), &before), 0);
    // Commit applies only the batch's own changes over the file as it is now: the other writer's
    // COM2 survives, and our Wait=45 replaces its 60. The inode changes because the file is
    // replaced, not rewritten.
    ASSERT_TRUE(profile.Commit());
    ASSERT_EQ(stat(file.c_str(), &after), 0);
    EXPECT_NE(before.st_ino, after.st_ino);
    EXPECT_EQ(Contents(), "; kept\n[NUV]\nWait=45\nCom=2\n[Ports]\nCOM1=/dev/ttyUSB0\n"
                          "COM2=/dev/ttyS1\n[New]\nk=v\n");
    // Nothing left to write: the file stays the same file.
    ASSERT_TRUE(profile.Commit());
    // With nothing pending, Commit succeeds without replacing the file, so the inode stays the
    // same.
    ASSERT_EQ(stat(file.c_str(), &before), 0);
    EXPECT_EQ(before.st_ino, after.st_ino);

    // A file opened only for writing reads nothing and still keeps what is there.
    ProfileFile writer("NUV.INI", false);
    // Opened with false, the batch reads nothing and lookups give defaults, yet Commit still keeps
    // every key already in the file, such as COM1.
    EXPECT_EQ(writer.GetInt("NUV", "Wait", -1), -1);
    ASSERT_TRUE(writer.WriteString("NUV", "Wait", "5"));
    ASSERT_TRUE(writer.Commit());
    EXPECT_EQ(Int("NUV", "Wait"), 5);
    EXPECT_EQ(Str("Ports", "COM1"), "/dev/ttyUSB0");
}

TEST_F(ProfileTest, StringsAreCutToTheBufferLessOne) {
    Put("[NUV]\nCommand=ABCDEFGHIJ\n");
    // The value is cut to the buffer size less one: 10 characters with size 5 give 4, and with
    // size 1 only the terminator is left.
    EXPECT_EQ(Str("NUV", "Command", "x", 5), "ABCD");
    EXPECT_EQ(Str("NUV", "Command", "x", 1), "");
    // The default is cut the same way: "0123456789" with size 4 gives "012".
    EXPECT_EQ(Str("NUV", "Missing", "0123456789", 4), "012");
    char untouched[2] = {'#', '#'};
    // With a size of zero the buffer is not touched and the count is 0.
    EXPECT_EQ(GetPrivateProfileStringA("NUV", "Command", "x", untouched, 0, "NUV.INI"), 0u);
    EXPECT_EQ(untouched[0], '#');
}

TEST_F(ProfileTest, AWriteCreatesDirectoryFileSectionAndKey) {
    // The first write creates the directory with mode 0700, the file, the section and the key.
    ASSERT_TRUE(Write("NUV", "Com", "2"));
    EXPECT_EQ(Contents(), "[NUV]\nCom=2\n");
    ASSERT_TRUE(Write("NUV", "Baud", "9600"));
    // The existing line keeps its place ahead of Baud but takes the key name as it is written now.
    ASSERT_TRUE(Write("nuv", "COM", "3")); // the existing key, whatever its case
    EXPECT_EQ(Contents(), "[NUV]\nCOM=3\nBaud=9600\n");
    EXPECT_EQ(Int("NUV", "Com"), 3);
    struct stat st;
    ASSERT_EQ(stat(directory.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    // The writers' lock file stays after a write; no temporary file is left.
    EXPECT_EQ(Entries(), (std::vector<std::string>{"NUV.INI", "NUV.INI.lock"}));
}

TEST_F(ProfileTest, AWriteKeepsEveryOtherLineByteForByte) {
    const std::string before = "; Quorvane settings, edited by hand\r\n"
                               "[Ports]\r\n"
                               "COM1=/dev/ttyUSB0\r\n"
                               "TELNET=modem.local:2001\r\n"
                               "\r\n"
                               "[NUV]\r\n"
                               "Unknown = keep me  \r\n"
                               "Wait=30\r\n"
                               "; trailing comment of NUV\r\n"
                               "\r\n"
                               "[After]\r\n"
                               "x=1";
    Put(before);
    ASSERT_TRUE(Write("NUV", "Wait", "45"));
    // A new key goes after the section's last non-blank line (here after the comment) and before
    // its blank lines, using the file's CR LF endings.
    ASSERT_TRUE(Write("NUV", "Interval", "7"));
    // "x=1" had no line ending, so it gets CR LF before the new key is added after it.
    ASSERT_TRUE(Write("After", "y", "2"));
    // A missing section is appended at the end of the file.
    ASSERT_TRUE(Write("New", "z", "3"));
    EXPECT_EQ(Contents(), "; Quorvane settings, edited by hand\r\n"
                          "[Ports]\r\n"
                          "COM1=/dev/ttyUSB0\r\n"
                          "TELNET=modem.local:2001\r\n"
                          "\r\n"
                          "[NUV]\r\n"
                          "Unknown = keep me  \r\n"
                          "Wait=45\r\n"
                          "; trailing comment of NUV\r\n"
                          "Interval=7\r\n"
                          "\r\n"
                          "[After]\r\n"
                          "x=1\r\n"
                          "y=2\r\n"
                          "[New]\r\n"
                          "z=3\r\n");
    EXPECT_EQ(Str("Ports", "COM1"), "/dev/ttyUSB0");
}

TEST_F(ProfileTest, AWriteThatChangesNothingLeavesTheFileAlone) {
    Put("[NUV]\nWait=30\n");
    struct stat before, after;
    ASSERT_EQ(stat(file.c_str(), &before), 0);
    // Writing the value the key already has leaves the file alone, so the inode stays the same.
    ASSERT_TRUE(Write("NUV", "Wait", "30"));
    ASSERT_EQ(stat(file.c_str(), &after), 0);
    EXPECT_EQ(before.st_ino, after.st_ino);
    ASSERT_TRUE(Write("NUV", "Wait", "31"));
    ASSERT_EQ(stat(file.c_str(), &after), 0);
    EXPECT_NE(before.st_ino, after.st_ino); // replaced by rename, not rewritten in place
}

TEST_F(ProfileTest, AReplacedFileKeepsItsMode) {
    Put("[NUV]\nWait=30\n");
    chmod(file.c_str(), 0600);
    // The replacement takes the old file's mode, so 0600 does not widen to a default.
    ASSERT_TRUE(Write("NUV", "Wait", "31"));
    struct stat st;
    ASSERT_EQ(stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(ProfileTest, RemovingKeysAndSections) {
    // Null key and value remove a section; from a missing file this succeeds and creates nothing.
    ASSERT_TRUE(Write("NUV", nullptr, nullptr)); // from a missing file: nothing is created
    struct stat st;
    EXPECT_NE(stat(file.c_str(), &st), 0);
    Put("[A]\na=1\nb=2\n[NUV]\nc=3\n[a]\nd=4\n");
    // Removing a key drops only its line and leaves the section header; removing a missing key is
    // not an error.
    ASSERT_TRUE(Write("NUV", "c", nullptr));
    ASSERT_TRUE(Write("NUV", "missing", nullptr));
    EXPECT_EQ(Contents(), "[A]\na=1\nb=2\n[NUV]\n[a]\nd=4\n");
    // Section names ignore case, so removing "a" drops both [A] and [a] with all their keys.
    ASSERT_TRUE(Write("a", nullptr, nullptr));
    EXPECT_EQ(Contents(), "[NUV]\n");
}

TEST_F(ProfileTest, NamesAndValuesCannotAddLinesOfTheirOwn) {
    Put("[NUV]\nCommand=ATZ\n");
    // A value is cut at its first newline, so it can never start a section or key of its own.
    ASSERT_TRUE(Write("NUV", "Command", "AT&F\n[Evil]\nx=1"));
    EXPECT_EQ(Str("NUV", "Command"), "AT&F");
    EXPECT_EQ(Str("Evil", "x"), "none");
    const std::string kept = Contents();
    // Keys containing '=' or a newline, keys starting with ';' or '[', empty keys, bad or null
    // section names and a null file name are all refused, and the file is not touched.
    EXPECT_FALSE(Write("NUV", "a=b", "1"));
    EXPECT_FALSE(Write("NUV", "a\nb", "1"));
    EXPECT_FALSE(Write("NUV", "; x", "1"));
    EXPECT_FALSE(Write("NUV", "[x", "1"));
    EXPECT_FALSE(Write("NUV", "", "1"));
    EXPECT_FALSE(Write("N]UV", "a", "1"));
    EXPECT_FALSE(Write("", "a", "1"));
    EXPECT_FALSE(Write(nullptr, "a", "1"));
    EXPECT_FALSE(WritePrivateProfileStringA("NUV", "a", "1", nullptr));
    EXPECT_EQ(Contents(), kept);
}

TEST_F(ProfileTest, ABinaryFileIsReadWithoutHarmAndKeptOnAWrite) {
    std::string binary;
    // 4096 bytes of filler that are not text, placed before the section.
    for (int i = 0; i < 4096; ++i)
        binary += static_cast<char>((i * 7919 + 13) & 0xff);
    // The explicit length of 19 keeps the embedded NUL, where a C-string constructor would stop at
    // it.
    binary += std::string("\n[NUV]\nWait=5\0junk\n", 19);
    Put(binary);
    EXPECT_EQ(Int("NUV", "Wait"), 5);
    // The NUL ends the value, so "junk" is not part of it.
    EXPECT_EQ(Str("NUV", "Wait"), "5"); // a NUL byte ends the value
    ASSERT_TRUE(Write("Other", "k", "v"));
    const std::string after = Contents();
    ASSERT_GE(after.size(), binary.size());
    // Every byte of the binary prefix survives the write unchanged.
    EXPECT_EQ(after.substr(0, binary.size()), binary);
    EXPECT_EQ(Str("Other", "k"), "v");
}

TEST_F(ProfileTest, AHugeLineIsCutOnReadingAndKeptOnWriting) {
    const std::string huge(10 * 1024 * 1024, 'x');
    Put("[NUV]\nFont=" + huge + "\nWait=30");
    // A 10 MiB line is cut to the buffer (79 characters for size 80), and the key after it is
    // still found.
    EXPECT_EQ(Str("NUV", "Font", "none", 80), std::string(79, 'x'));
    EXPECT_EQ(Int("NUV", "Wait"), 30);
    ASSERT_TRUE(Write("NUV", "Interval", "7"));
    // The write keeps the huge line whole and appends the new key after Wait, which had no final
    // newline.
    EXPECT_EQ(Contents(), "[NUV]\nFont=" + huge + "\nWait=30\nInterval=7\n");
}

TEST_F(ProfileTest, WhatCannotBeReadGivesDefaultsAndIsNeverOverwritten) {
    // A directory where the file should be.
    mkdir(directory.c_str(), 0700);
    // A directory where the file should be reads as the defaults and refuses a write.
    mkdir(file.c_str(), 0700);
    EXPECT_EQ(Int("NUV", "Wait", 30), 30);
    EXPECT_EQ(Str("NUV", "Command", "ATZ"), "ATZ");
    EXPECT_FALSE(Write("NUV", "Wait", "31"));
    rmdir(file.c_str());

    // A file too large to be a profile (sparse, so it costs no disk).
    Put("[NUV]\nWait=45\n");
    // truncate extends the file to 65 MiB without allocating blocks; the test expects a file this
    // size to read as defaults and refuse a write.
    ASSERT_EQ(truncate(file.c_str(), 65 * 1024 * 1024), 0);
    EXPECT_EQ(Int("NUV", "Wait", 30), 30);
    EXPECT_FALSE(Write("NUV", "Wait", "31"));
    struct stat st;
    ASSERT_EQ(stat(file.c_str(), &st), 0);
    // The refused write leaves the oversized file at its size.
    EXPECT_EQ(st.st_size, 65 * 1024 * 1024);
}

// A name containing a slash is used as a path, so nothing appears in the configuration directory.
TEST_F(ProfileTest, ANameWithASlashIsAPath) {
    const std::string path = scratch + "/elsewhere.ini";
    ASSERT_TRUE(WritePrivateProfileStringA("S", "k", "v", path.c_str()));
    char value[8];
    GetPrivateProfileStringA("S", "k", "", value, sizeof value, path.c_str());
    EXPECT_STREQ(value, "v");
    EXPECT_TRUE(Entries().empty());
}

TEST_F(ProfileTest, WithoutAConfigurationDirectoryNothingIsWritten) {
    // With neither XDG_CONFIG_HOME nor HOME set there is no configuration directory: writes fail
    // and reads give defaults.
    unsetenv("XDG_CONFIG_HOME");
    const char* home = std::getenv("HOME");
    std::string saved = home ? home : "";
    unsetenv("HOME");
    EXPECT_FALSE(Write("NUV", "Wait", "30"));
    EXPECT_EQ(Int("NUV", "Wait", 12), 12);
    // HOME is put back only if it was set and non-empty; XDG_CONFIG_HOME is set again by the next
    // SetUp.
    if (!saved.empty()) setenv("HOME", saved.c_str(), 1);
}

TEST_F(ProfileTest, ThePlatformAnswersAsNt) {
    OSVERSIONINFOA info{};
    info.dwOSVersionInfoSize = 148;
    // The call succeeds with a size field of 148 and reports the NT platform.
    ASSERT_TRUE(GetVersionExA(&info));
    EXPECT_EQ(info.dwPlatformId, VER_PLATFORM_WIN32_NT);
    info.dwOSVersionInfoSize = 100;
    // A size field of 100 is refused.
    EXPECT_FALSE(GetVersionExA(&info));
}

} // namespace
