// The history record DEVO.HIS (byte for byte, reserved words kept, short files) and the lines
// of DEVO.LOG (synchronization, correction, error only, high CPU load, date order, createLog
// off), with the return codes when a file cannot be written; a history that cannot be read is
// kept, and links, FIFOs and directories planted in place of either file are left alone.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <sys/stat.h>

#include "clock/history.h"
#include "clock/module_directory.h"
#include "clock/settings.h"
#include "clock/tendency.h"
#include "engine/engine_state.h"
#include "engine/errors.h"
#include "fake/fake_clock.h"
#include "file_test_support.h"

namespace {

// Sets all five tendency fields in one call, so a test can either clear them or seed values that a
// load must overwrite.
void SetTendency(int32_t date, int32_t time, int32_t applied, int32_t tendency, int32_t phase) {
    Tendency.referenceDate = date;
    Tendency.referenceTime = time;
    Tendency.appliedSinceReference = applied;
    Tendency.tendency = tendency;
    Tendency.clockPhase = phase;
}

// Packs each 32-bit word low byte first, so 0x01020304 becomes the bytes 04 03 02 01; nine words
// give the 36-byte record whose offsets the tests use: 0 reserved0, 4 reserved4, 8 reserved8, 12
// referenceDate, 16 referenceTime, 20 appliedSinceReference, 24 tendency, 28 clockPhase, 32
// reserved32.
std::string Words(std::initializer_list<uint32_t> words) {
    std::string bytes;
    for (uint32_t w : words)
        for (int i = 0; i < 4; ++i)
            bytes += static_cast<char>((w >> (8 * i)) & 0xff);
    return bytes;
}

class HistoryTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp replaces the trailing XXXXXX in place, which is why the pattern is a writable
        // array and not a string literal.
        char pattern[] = "/tmp/quorvane-history-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        scratch = pattern;
        // The trailing slash matters because file names are appended directly to ModuleDirectory.
        std::snprintf(ModuleDirectory, kModuleDirectorySize, "%s/", scratch.c_str());
        // Default settings leave the log enabled; the tests that expect DEVO.LOG never turn
        // createLog on themselves.
        settings = Settings{};
        SetTendency(0, 0, 0, 0, 0);
        History.reserved0 = History.reserved4 = History.reserved8 = History.reserved32 = 0;
        History.logLinePending = 0;
        SetLogLine("");
        Errors.LastErrorCode = 0;
        ClearAllErrors();
        // A nonzero WaitCounter lets an error with no result line be logged; the tests that need
        // the opposite case set it to 0.
        Engine.WaitCounter = 1;
        Engine.LoadDelayCount = 0;
        FakeClock::Reset();
        // The fake time 2000-02-03 04:05:06 is what appears as 02/03/00 04:05:06 (month first) in
        // the expected error lines.
        FakeClock::Set(FakeClock::Time(2000, 2, 3, 4, 5, 6));
    }
    void TearDown() override {
        // Cleared before the directory is removed so that nothing that runs later can name files
        // in a directory that no longer exists.
        ModuleDirectory[0] = '\0';
        std::system(("rm -rf '" + scratch + "'").c_str());
    }

    std::string Read(const char* name) const {
        // A missing file opens as a failed stream and reads back as an empty string, so comparing
        // against "" also covers absence.
        std::ifstream in(scratch + "/" + name, std::ios::binary);
        std::stringstream all;
        all << in.rdbuf();
        return all.str();
    }
    void Put(const char* name, const std::string& bytes) {
        // The temporary stream truncates any existing file and is flushed and closed at the end of
        // the statement.
        std::ofstream(scratch + "/" + name, std::ios::binary) << bytes;
    }
    bool Exists(const char* name) const {
        struct stat st;
        // stat follows links, so a dangling link counts as absent; the checks that a link target
        // was never created depend on this.
        return stat((scratch + "/" + name).c_str(), &st) == 0;
    }
    std::vector<std::string> Entries() const {
        std::vector<std::string> names;
        if (DIR* d = opendir(scratch.c_str())) {
            while (dirent* e = readdir(d))
                if (e->d_name[0] != '.') names.push_back(e->d_name);
            closedir(d);
        }
        // Sorting makes the listing comparable with a fixed vector whatever order readdir returns.
        std::sort(names.begin(), names.end());
        return names;
    }

    std::string scratch;
};

TEST_F(HistoryTest, TheRecordRoundTripsByteForByteExceptOffsetEight) {
    // 0xfffffff6 must load as -10 and 0x80000000 must come back unchanged, so the sign bit
    // survives in both directions.
    const std::string file = Words({0xdeadbeef, 0x01020304, 0x7fffffff, 20000203, 123456,
                                    0xfffffff6 /* -10 */, 3600, 37, 0x80000000});
    Put("DEVO.HIS", file);
    ASSERT_EQ(LoadHistory(), 1);
    EXPECT_EQ(Tendency.referenceDate, 20000203);
    EXPECT_EQ(Tendency.referenceTime, 123456);
    EXPECT_EQ(Tendency.appliedSinceReference, -10);
    EXPECT_EQ(Tendency.tendency, 3600);
    EXPECT_EQ(Tendency.clockPhase, 37);
    EXPECT_EQ(History.reserved0, static_cast<int32_t>(0xdeadbeef));

    settings.createLog = 0;
    ASSERT_EQ(SaveHistoryAndLog(), kSaveDone);
    std::string expected = file;
    // The save writes zero at offset 8 whatever was loaded there; the other 32 bytes come back
    // exactly as they were read.
    std::memset(expected.data() + 8, 0, 4);
    EXPECT_EQ(Read("DEVO.HIS"), expected);
    EXPECT_EQ(Entries(), std::vector<std::string>{"DEVO.HIS"}); // no temporary file left

    // A second save replaces the file rather than appending, so offset 20 holds the new value 250.
    Tendency.appliedSinceReference = 250;
    ASSERT_EQ(SaveHistoryAndLog(), kSaveDone);
    EXPECT_EQ(Read("DEVO.HIS").substr(20, 4), Words({250}));
}

TEST_F(HistoryTest, AShortFileFillsTheRecordFromItsStart) {
    // Twelve bytes fill reserved0 to reserved8; every later field stays zero instead of keeping an
    // earlier value.
    Put("DEVO.HIS", Words({1, 2, 3}));
    ASSERT_EQ(LoadHistory(), 1);
    EXPECT_EQ(History.reserved0, 1);
    EXPECT_EQ(History.reserved4, 2);
    EXPECT_EQ(History.reserved8, 3);
    EXPECT_EQ(Tendency.referenceDate, 0);
    EXPECT_EQ(Tendency.tendency, 0);
    EXPECT_EQ(History.reserved32, 0);
    settings.createLog = 0;
    ASSERT_EQ(SaveHistoryAndLog(), kSaveDone);
    // The short file is written back at full length, with offset 8 zeroed as in any other save.
    EXPECT_EQ(Read("DEVO.HIS"), Words({1, 2, 0, 0, 0, 0, 0, 0, 0}));
}

TEST_F(HistoryTest, AMissingHistoryStartsTheTendencyFromNothing) {
    SetTendency(20000101, 5, 6, 7, 8);
    History.reserved0 = 9;
    // A missing file returns 0 and resets the tendency, but the reserved words keep their values
    // in memory.
    EXPECT_EQ(LoadHistory(), 0);
    EXPECT_EQ(Tendency.referenceDate, 0);
    EXPECT_EQ(Tendency.referenceTime, 0);
    EXPECT_EQ(Tendency.appliedSinceReference, 0);
    EXPECT_EQ(Tendency.tendency, 0);
    EXPECT_EQ(Tendency.clockPhase, 0);
    EXPECT_EQ(History.reserved0, 9);
}

TEST_F(HistoryTest, ASynchronizationLineIsWrittenAsBuilt) {
    SetLogLine("12/31/99 23:59:58  +1.23 Synchronization");
    History.logLinePending = 1;
    Engine.WaitCounter = 0; // the clock was set
    // This error code is cleared by the save even though the line has no error text, because here
    // the clock was set.
    Errors.LastErrorCode = 10;
    ASSERT_EQ(SaveHistoryAndLog(), kSaveDone);
    EXPECT_EQ(Read("DEVO.LOG"), "12/31/99 23:59:58  +1.23 Synchronization\n");
    EXPECT_EQ(History.logLinePending.load(), 0);
    EXPECT_EQ(Errors.LastErrorCode.load(), 0);
    EXPECT_TRUE(Exists("DEVO.HIS"));
}

TEST_F(HistoryTest, ACorrectionLineCarriesThePendingErrorsMessage) {
    SetLogLine("03/02/00 04:05:06  -0.42 Correction");
    History.logLinePending = 1;
    // The abort message is added to the pending line's text, and only to the first line written
    // while error 13 is pending.
    FormatAbortCorrection(70);
    Errors.LastErrorCode = 13;
    Engine.WaitCounter = 1;
    ASSERT_EQ(SaveHistoryAndLog(), kSaveDone);
    SetLogLine("03/02/00 05:05:06  +0.10 Correction");
    History.logLinePending = 1;
    // The log is opened for appending; once the error has been written, the code is cleared, so
    // the second line has no message.
    ASSERT_EQ(SaveHistoryAndLog(), kSaveDone); // appended, error already logged
    EXPECT_EQ(Read("DEVO.LOG"), "03/02/00 04:05:06  -0.42 Correction Abort 70ms correction.\n"
                                "03/02/00 05:05:06  +0.10 Correction\n");
}

TEST_F(HistoryTest, AnErrorWithoutAResultIsLoggedWithTheTimeInTheCountrysOrder) {
    const struct {
        uint16_t country;
        const char* line;
    } table[] = {
        {0, "02/03/00 04:05:06 No carrier.\n"},
        {2, "03/02/00 04:05:06 No carrier.\n"},
        {4, "03/02/00 04:05:06 No carrier.\n"},
    };
    for (const auto& row : table) {
        // Each row starts from an empty log because saves append to it.
        std::remove((scratch + "/DEVO.LOG").c_str());
        // Country 0 writes month/day/year; 2 and 4 write day/month/year, so 2000-02-03 becomes
        // 02/03/00 or 03/02/00.
        settings.country = row.country;
        Errors.LastErrorCode = 4;
        Engine.WaitCounter = 3;
        Engine.LoadDelayCount = 25; // marks only a result's line
        ASSERT_EQ(SaveHistoryAndLog(), kSaveDone);
        EXPECT_EQ(Read("DEVO.LOG"), row.line) << "country " << row.country;
        // The save also stores the time it used in NowSample, which must match the fake clock.
        TimeRecord sample = Engine.NowSample.Load();
        EXPECT_EQ(sample.wHour, 4);
        EXPECT_EQ(sample.wSecond, 6);
    }
}

TEST_F(HistoryTest, NothingIsLoggedWithoutALineOrACountedError) {
    Errors.LastErrorCode = 0;
    ASSERT_EQ(SaveHistoryAndLog(), kSaveDone);
    Errors.LastErrorCode = 4;
    Engine.WaitCounter = 0;
    // With WaitCounter 0, an error with no line writes nothing to the log and stays pending, but
    // the history is still saved.
    ASSERT_EQ(SaveHistoryAndLog(), kSaveDone);
    EXPECT_FALSE(Exists("DEVO.LOG"));
    EXPECT_TRUE(Exists("DEVO.HIS"));
    EXPECT_EQ(Errors.LastErrorCode.load(), 4);
}

TEST_F(HistoryTest, OnlyMoreThanTwentyPostponementsMarkHighCpuLoad) {
    SetLogLine("02/03/00 04:05:06  +0.05 Correction");
    History.logLinePending = 1;
    // Exactly 20 postponements is not enough for the mark; 21 is the first count that adds it.
    Engine.LoadDelayCount = 20;
    ASSERT_EQ(SaveHistoryAndLog(), kSaveDone);
    SetLogLine("02/03/00 04:05:07  +0.06 Correction");
    History.logLinePending = 1;
    Engine.LoadDelayCount = 21;
    ASSERT_EQ(SaveHistoryAndLog(), kSaveDone);
    EXPECT_EQ(Read("DEVO.LOG"), "02/03/00 04:05:06  +0.05 Correction\n"
                                "02/03/00 04:05:07  +0.06 Correction on high CPU load\n");
    char line[kLogLineSize];
    // The mark is written into the stored line and not only into the file.
    CopyLogLine(line, sizeof line); // the mark stays in LogLine itself
    EXPECT_STREQ(line, "02/03/00 04:05:07  +0.06 Correction on high CPU load");
}

TEST_F(HistoryTest, WithCreateLogOffTheHistoryIsWrittenAndTheLineStaysPending) {
    settings.createLog = 0;
    Tendency.tendency = 42;
    SetLogLine("02/03/00 04:05:06  +0.05 Correction");
    History.logLinePending = 1;
    Errors.LastErrorCode = 12;
    ASSERT_EQ(SaveHistoryAndLog(), kSaveDone);
    // Offset 24 holds the tendency, which proves the history was saved even though the log was
    // skipped.
    EXPECT_EQ(Read("DEVO.HIS").substr(24, 4), Words({42}));
    EXPECT_FALSE(Exists("DEVO.LOG"));
    EXPECT_EQ(History.logLinePending.load(), 1);
    EXPECT_EQ(Errors.LastErrorCode.load(), 12);
}

TEST_F(HistoryTest, AHistoryThatCannotBeWrittenTouchesNothingElse) {
    // A subdirectory that does not exist makes the history impossible to create, and then the log
    // is not attempted at all.
    std::snprintf(ModuleDirectory, kModuleDirectorySize, "%s/missing/", scratch.c_str());
    SetLogLine("02/03/00 04:05:06  +0.05 Correction");
    History.logLinePending = 1;
    EXPECT_EQ(SaveHistoryAndLog(), kSaveHistoryFailed);
    EXPECT_EQ(History.logLinePending.load(), 1);
    // An empty listing shows that neither file nor any temporary file was left in the scratch
    // directory.
    EXPECT_TRUE(Entries().empty());
}

TEST_F(HistoryTest, ALogThatCannotBeOpenedKeepsTheLineAndTheErrorPending) {
    // A directory named DEVO.LOG cannot be opened as a file, while the history beside it can still
    // be written.
    ASSERT_EQ(mkdir((scratch + "/DEVO.LOG").c_str(), 0700), 0);
    SetLogLine("02/03/00 04:05:06  +0.05 Correction");
    History.logLinePending = 1;
    // Above 20 postponements, so the line would be marked if it were written; the check below
    // shows that a failed write leaves it unmarked, so a retry cannot add the mark twice.
    Engine.LoadDelayCount = 30;
    Errors.LastErrorCode = 12;
    EXPECT_EQ(SaveHistoryAndLog(), kSaveLogFailed);
    EXPECT_TRUE(Exists("DEVO.HIS"));
    EXPECT_EQ(History.logLinePending.load(), 1);
    EXPECT_EQ(Errors.LastErrorCode.load(), 12);
    char line[kLogLineSize];
    CopyLogLine(line, sizeof line);
    EXPECT_STREQ(line, "02/03/00 04:05:06  +0.05 Correction"); // not marked twice later
}

TEST_F(HistoryTest, TheLogLineIsCutToItsBuffer) {
    SetLogLine(std::string(200, 'a').c_str());
    char line[kLogLineSize + 10];
    // The destination is larger than the stored line, so the 199 characters reflect the line's own
    // buffer (kLogLineSize minus one for the terminator).
    EXPECT_EQ(CopyLogLine(line, sizeof line), kLogLineSize - 1);
    SetLogLine(std::string(110, 'b').c_str());
    // Appending to 110 characters would go past the buffer, so the result is cut to the same
    // limit.
    AppendLogLine(" on high CPU load");
    EXPECT_EQ(CopyLogLine(line, sizeof line), kLogLineSize - 1);
    EXPECT_FALSE(IsLogLineEmpty());
    SetLogLine("");
    EXPECT_TRUE(IsLogLineEmpty());
}

// What a neighbour may plant in place of a file, in the scratch directory beside it.
enum class Plant { LinkToOwnFile, DanglingLink, Fifo, FifoWithReader, Directory, NoPermission };

// Pairs a plant kind with the text that SCOPED_TRACE shows for that case.
struct Planted {
    Plant kind;
    const char* name;
};

// Adds helpers that put something other than a regular file at DEVO.HIS or DEVO.LOG and hold a
// reading end of a FIFO open when a case needs one.
class HostileHistoryTest : public HistoryTest {
  protected:
    // Plants `kind` at `name`; a link points at scratch/target (holding `targetText` unless the
    // link is to dangle). Returns false when the kind cannot be shown here (no permission means
    // nothing to root).
    bool PlantAt(Plant kind, const char* name, const std::string& targetText) {
        const std::string at = scratch + "/" + name;
        switch (kind) {
        case Plant::LinkToOwnFile:
            Put("target", targetText);
            // The link is absolute and points at "target" in the same directory, which lets the
            // test check afterwards that its contents were not changed.
            return symlink((scratch + "/target").c_str(), at.c_str()) == 0;
        case Plant::DanglingLink:
            return symlink((scratch + "/target").c_str(), at.c_str()) == 0;
        case Plant::Fifo:
            return mkfifo(at.c_str(), 0600) == 0;
        case Plant::FifoWithReader:
            if (mkfifo(at.c_str(), 0600) != 0) return false;
            // O_NONBLOCK lets this open return without a writer; holding this reader open means a
            // later open of the FIFO for writing does not wait for one.
            reader = open(at.c_str(), O_RDONLY | O_NONBLOCK);
            return reader >= 0;
        case Plant::Directory:
            return mkdir(at.c_str(), 0700) == 0;
        case Plant::NoPermission:
            // Permission bits do not stop root, so the case is skipped rather than giving a result
            // that means nothing.
            if (geteuid() == 0) return false;
            Put(name, targetText);
            return chmod(at.c_str(), 0) == 0;
        }
        return false;
    }
    void TearDown() override {
        // The reader is closed before the parent class removes the directory, so no descriptor
        // outlives the test.
        if (reader >= 0) close(reader);
        reader = -1;
        HistoryTest::TearDown();
    }
    // What lstat says is at `name` now: its type, and for a regular file its bytes.
    std::string Kind(const char* name) const {
        struct stat st;
        // lstat does not follow links, so a link is reported as "link" whatever it points at; any
        // type not listed below is reported as "file".
        if (lstat((scratch + "/" + name).c_str(), &st) != 0) return "missing";
        if (S_ISLNK(st.st_mode)) return "link";
        if (S_ISFIFO(st.st_mode)) return "fifo";
        if (S_ISDIR(st.st_mode)) return "directory";
        return "file";
    }
    // Bytes a reader of the planted FIFO would get.
    std::string Drain() const {
        char buffer[256];
        // The reader is non-blocking, so an empty FIFO gives -1 or 0 right away, and both become
        // "".
        ssize_t n = reader >= 0 ? read(reader, buffer, sizeof buffer) : -1;
        return n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : "";
    }

    int reader = -1;
};

TEST_F(HostileHistoryTest, AHistoryThatCannotBeReadIsKeptAndTheSaveReportsFailure) {
    // A record with a nonzero tendency, so that any overwrite of the planted file would show.
    const std::string learned = Words({1, 2, 0, 20000203, 7200, 15, 3600, 4, 5});
    const Planted cases[] = {
        {Plant::LinkToOwnFile, "a link to a readable history"},
        {Plant::DanglingLink, "a dangling link"},
        {Plant::Fifo, "a FIFO without a writer"},
        {Plant::Directory, "a directory"},
        {Plant::NoPermission, "a history the user may not read"},
    };
    for (const Planted& c : cases) {
        SCOPED_TRACE(c.name);
        // The shell glob empties the scratch directory between cases while keeping the directory
        // itself.
        std::system(("rm -rf '" + scratch + "'/*").c_str());
        if (!PlantAt(c.kind, "DEVO.HIS", learned)) continue;
        const std::string before = Kind("DEVO.HIS");
        SetTendency(20000101, 5, 6, 7, 8);
        int loaded = -1;
        // A FIFO with no writer could block the open, so the load runs under a five-second limit
        // with a release callback for the planted path.
        FinishesWithin(
            std::chrono::seconds(5), [&] { loaded = LoadHistory(); },
            [&] { ReleaseFifo(scratch + "/DEVO.HIS"); });
        EXPECT_EQ(loaded, 0);
        EXPECT_EQ(Tendency.tendency, 0); // a new tendency in memory...
        EXPECT_EQ(Tendency.referenceDate, 0);

        Tendency.tendency = 99; // ...learned from nothing, never written over the old file
        SetLogLine("02/03/00 04:05:06  +0.05 Correction");
        History.logLinePending = 1;
        EXPECT_EQ(SaveHistoryAndLog(), kSaveHistoryFailed);
        // The refusal holds on every save, not only the first one after the failed load.
        EXPECT_EQ(SaveHistoryAndLog(), kSaveHistoryFailed); // every save, not only the first
        EXPECT_EQ(Kind("DEVO.HIS"), before);
        if (c.kind == Plant::LinkToOwnFile) {
            EXPECT_EQ(Read("target"), learned);
        }
        if (c.kind == Plant::DanglingLink) {
            EXPECT_FALSE(Exists("target"));
        }
        if (c.kind == Plant::NoPermission) {
            // Read permission is restored only here, so the bytes can be compared and the
            // directory can be removed.
            chmod((scratch + "/DEVO.HIS").c_str(), 0600);
            EXPECT_EQ(Read("DEVO.HIS"), learned);
        }
        // A refused history returns before the log is touched, so DEVO.LOG is never created and
        // the line stays pending.
        EXPECT_FALSE(Exists("DEVO.LOG")); // nothing else touched; the line stays pending
        EXPECT_EQ(History.logLinePending.load(), 1);

        // Once the user has removed it, the next save writes the history anew.
        std::system(("rm -rf '" + scratch + "/DEVO.HIS'").c_str());
        // With nothing left at the path, the save succeeds without a new load and writes the
        // tendency learned since.
        EXPECT_EQ(SaveHistoryAndLog(), kSaveDone);
        EXPECT_EQ(Kind("DEVO.HIS"), "file");
        EXPECT_EQ(Read("DEVO.HIS").substr(24, 4), Words({99}));
    }
}

TEST_F(HostileHistoryTest, AMissingOrReadableHistoryIsSavedAsBefore) {
    // A missing file is no reason to refuse, and a good load clears an earlier refusal.
    History.historyUnreadable = 1;
    EXPECT_EQ(LoadHistory(), 0);
    EXPECT_EQ(History.historyUnreadable.load(), 0);
    settings.createLog = 0;
    EXPECT_EQ(SaveHistoryAndLog(), kSaveDone);

    History.historyUnreadable = 1;
    EXPECT_EQ(LoadHistory(), 1);
    EXPECT_EQ(SaveHistoryAndLog(), kSaveDone);
    // Zero bytes load like a short file: every field becomes zero and the save writes a full
    // record.
    Put("DEVO.HIS", ""); // an empty file reads as a short one: zeros, and it is written back
    EXPECT_EQ(LoadHistory(), 1);
    EXPECT_EQ(SaveHistoryAndLog(), kSaveDone);
    EXPECT_EQ(Read("DEVO.HIS").size(), kHistoryRecordSize);
}

TEST_F(HostileHistoryTest, ALogPlantedAsALinkFifoOrDirectoryIsNotWritten) {
    const Planted cases[] = {
        {Plant::LinkToOwnFile, "a link to a file of the user"},
        {Plant::DanglingLink, "a dangling link (its target would be created)"},
        {Plant::Fifo, "a FIFO nobody reads"},
        {Plant::FifoWithReader, "a FIFO somebody reads"},
        {Plant::Directory, "a directory"},
    };
    for (const Planted& c : cases) {
        SCOPED_TRACE(c.name);
        std::system(("rm -rf '" + scratch + "'/*").c_str());
        // Removing a FIFO's name does not close a reader left open from an earlier case, so that
        // reader is closed here.
        if (reader >= 0) close(reader);
        reader = -1;
        // Each kind here can be planted without root, so a failure to plant is a test error rather
        // than a skip.
        ASSERT_TRUE(PlantAt(c.kind, "DEVO.LOG", "precious\n"));
        SetLogLine("02/03/00 04:05:06  +0.05 Correction");
        History.logLinePending = 1;
        Errors.LastErrorCode = 12;
        int result = -1;
        FinishesWithin(
            std::chrono::seconds(5), [&] { result = SaveHistoryAndLog(); },
            [&] { ReleaseFifo(scratch + "/DEVO.LOG"); });
        EXPECT_EQ(result, kSaveLogFailed);
        // The history is written before the log is tried, so it exists as a regular file even when
        // the log fails.
        EXPECT_EQ(Kind("DEVO.HIS"), "file");
        EXPECT_EQ(History.logLinePending.load(), 1);
        EXPECT_EQ(Errors.LastErrorCode.load(), 12);
        if (c.kind == Plant::LinkToOwnFile) {
            EXPECT_EQ(Read("target"), "precious\n");
        }
        if (c.kind == Plant::DanglingLink) {
            EXPECT_FALSE(Exists("target"));
        }
        if (c.kind == Plant::FifoWithReader) {
            // Nothing written into the FIFO shows that the save did not write the line to a reader
            // that was waiting.
            EXPECT_EQ(Drain(), "");
        }
    }
}

} // namespace
