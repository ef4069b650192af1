// Saving history and log from two threads at once, as the reader thread's run-finished step and
// the window thread's end-of-program save can: every published line reaches DEVO.LOG exactly
// once, a line published while a save is writing stays pending for the next save, and an
// error posted during a save is neither lost nor written twice.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "clock/history.h"
#include "clock/module_directory.h"
#include "clock/settings.h"
#include "engine/engine_state.h"
#include "engine/errors.h"
#include "test_support.h"

namespace {

// Runs `first` and `second` on two threads released at the same instant.
template <typename First, typename Second>
void RunTogether(First first, Second second) {
    std::atomic<int> ready{0};
    std::atomic<bool> go{false};
    auto gated = [&](auto work) {
        return std::thread([&ready, &go, work] {
            ++ready;
            while (!go.load()) {
            }
            work();
        });
    };
    std::thread a = gated(first);
    std::thread b = gated(second);
    while (ready.load() < 2) {
    }
    go = true;
    a.join();
    b.join();
}

// Busy-waits `ns` nanoseconds (a sleep would be far coarser than a save).
void Spin(long ns) {
    auto until = std::chrono::steady_clock::now() + std::chrono::nanoseconds(ns);
    while (std::chrono::steady_clock::now() < until) {
    }
}

class HistorySaveThreadsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        char pattern[] = "/tmp/quorvane-save-threads-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        scratch = pattern;
        setenv("QUORVANE_HOME", scratch.c_str(), 1);
        ASSERT_EQ(FillModuleDirectory(), 1);
        settings = Settings{};
        ClearTendency();
        ResetEngineState();
        ClearAllErrors();
        Errors.LastErrorCode = 0;
        SetLogLine("");
        History.logLinePending = 0;
    }
    void TearDown() override {
        unsetenv("QUORVANE_HOME");
        std::error_code ignored;
        std::filesystem::remove_all(scratch, ignored);
    }

    std::vector<std::string> LogLines() const {
        std::vector<std::string> lines;
        std::ifstream log(scratch + "/" + kLogFileName);
        for (std::string line; std::getline(log, line);)
            lines.push_back(line);
        return lines;
    }

    // The racing thread's wait in round `round`. One round in four it does not wait: it acts
    // while the save still writes the history file, before the log part. The others wait
    // until the save's line is in DEVO.LOG, then up to a microsecond more: they act between
    // the append and the save's clearing of what it wrote, or after it.
    void WaitIntoTheLogPart(std::uintmax_t logSize, int round) const {
        if (round % 4 == 0) return;
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(1);
        while (LogSize() == logSize && std::chrono::steady_clock::now() < giveUp) {
        }
        Spin(300L * (round % 4 - 1));
    }

    std::uintmax_t LogSize() const {
        std::error_code missing;
        const std::uintmax_t size =
            std::filesystem::file_size(scratch + "/" + kLogFileName, missing);
        return missing ? 0 : size;
    }

    std::string scratch;
};

// The same pending line, two savers: one of them writes it, the other finds nothing to log.
TEST_F(HistorySaveThreadsTest, TwoSavesAtOnceWriteAPendingLineOnce) {
    constexpr int kRounds = 300;
    for (int round = 0; round < kRounds; ++round) {
        char text[32];
        std::snprintf(text, sizeof text, "line %d", round);
        PublishLogLine(text);
        std::atomic<int> failures{0};
        auto save = [&] {
            if (SaveHistoryAndLog() != kSaveDone) ++failures;
        };
        RunTogether(save, save);
        ASSERT_EQ(failures, 0);
        ASSERT_EQ(History.logLinePending, 0) << "round " << round;
        const std::vector<std::string> lines = LogLines();
        ASSERT_EQ(lines.size(), static_cast<std::size_t>(round + 1)) << "round " << round;
        ASSERT_EQ(lines.back(), text);
    }
}

// A line published while a save is writing the previous one: it is in the log exactly once
// after the next save, never cleared unwritten with the line before it, never written twice.
TEST_F(HistorySaveThreadsTest, ALinePublishedDuringASaveIsWrittenOnceByTheNextSave) {
    constexpr int kRounds = 300;
    for (int round = 0; round < kRounds; ++round) {
        char before[32];
        char during[32];
        std::snprintf(before, sizeof before, "before %d", round);
        std::snprintf(during, sizeof during, "during %d", round);
        PublishLogLine(before);
        const std::uintmax_t logSize = LogSize();
        RunTogether([] { SaveHistoryAndLog(); },
                    [&] {
                        WaitIntoTheLogPart(logSize, round);
                        PublishLogLine(during);
                    });
        ASSERT_EQ(SaveHistoryAndLog(), kSaveDone); // the quiet save after the race
        int seenBefore = 0;
        int seenDuring = 0;
        for (const std::string& line : LogLines()) {
            seenBefore += line == before;
            seenDuring += line == during;
        }
        // "before" may be replaced before any save took it (the buffer holds one line), but
        // the line published last always reaches the log, and only once.
        ASSERT_LE(seenBefore, 1) << "round " << round;
        ASSERT_EQ(seenDuring, 1) << "round " << round;
        ASSERT_EQ(History.logLinePending, 0);
    }
}

// An error posted while a save writes another one's line: either that save wrote it (its
// message is in the log and the code is gone) or it is still the last error for the next save.
TEST_F(HistorySaveThreadsTest, AnErrorPostedDuringASaveIsWrittenOnceOrKept) {
    char noCarrier[kErrorMessageSize];
    CopyErrorMessage(ErrorNoCarrier, noCarrier, sizeof noCarrier);
    auto endsWith = [](const std::string& line, const char* message) {
        const std::string tail = std::string(" ") + message;
        return line.size() >= tail.size() &&
               line.compare(line.size() - tail.size(), tail.size(), tail) == 0;
    };

    constexpr int kRounds = 300;
    int keptForNextSave = 0;
    for (int round = 0; round < kRounds; ++round) {
        std::filesystem::remove(scratch + "/" + kLogFileName);
        ClearAllErrors();
        Engine.WaitCounter = 1;
        PostError(ErrorNoAnswer);
        const std::uintmax_t logSize = LogSize();
        RunTogether([] { SaveHistoryAndLog(); },
                    [&] {
                        WaitIntoTheLogPart(logSize, round);
                        PostError(ErrorNoCarrier);
                    });
        int written = 0;
        for (const std::string& line : LogLines())
            written += endsWith(line, noCarrier);
        const bool kept = Errors.LastErrorCode == ErrorNoCarrier;
        ASSERT_EQ(written + (kept ? 1 : 0), 1) << "round " << round;
        keptForNextSave += kept;
        Errors.LastErrorCode = 0;
    }
    // Both orders happened, or the test did not race at all.
    EXPECT_GT(keptForNextSave, 0);
    EXPECT_LT(keptForNextSave, kRounds);
}

} // namespace
