// The history file DEVO.HIS (one 36-byte record: nine little-endian 32-bit words) and the
// result log DEVO.LOG (one line per synchronization, correction or reported error).
#include "clock/history.h"

#include <cstdio>
#include <cstring>

#include "clock/calendar.h"
#include "clock/module_directory.h"
#include "clock/settings.h"
#include "clock/tendency.h"
#include "engine/engine_state.h"
#include "engine/errors.h"
#include "platform/clock.h"
#include "platform/files.h"

namespace {

constexpr int kWordCount = 9;
constexpr std::size_t kPathSize = kModuleDirectorySize + 16;

void PutWord(unsigned char* at, int32_t value) {
    uint32_t v = static_cast<uint32_t>(value);
    at[0] = static_cast<unsigned char>(v);
    at[1] = static_cast<unsigned char>(v >> 8);
    at[2] = static_cast<unsigned char>(v >> 16);
    at[3] = static_cast<unsigned char>(v >> 24);
}

int32_t GetWord(const unsigned char* at) {
    uint32_t v = static_cast<uint32_t>(at[0]) | static_cast<uint32_t>(at[1]) << 8 |
                 static_cast<uint32_t>(at[2]) << 16 | static_cast<uint32_t>(at[3]) << 24;
    return static_cast<int32_t>(v);
}

// The record in memory, as the file holds it.
void EncodeRecord(unsigned char* record) {
    const int32_t words[kWordCount] = {
        History.reserved0,      History.reserved4,      History.reserved8,
        Tendency.referenceDate, Tendency.referenceTime, Tendency.appliedSinceReference,
        Tendency.tendency,      Tendency.clockPhase,    History.reserved32,
    };
    for (int i = 0; i < kWordCount; ++i)
        PutWord(record + 4 * i, words[i]);
}

void DecodeRecord(const unsigned char* record) {
    History.reserved0 = GetWord(record + 0);
    History.reserved4 = GetWord(record + 4);
    History.reserved8 = GetWord(record + 8);
    Tendency.referenceDate = GetWord(record + 12);
    Tendency.referenceTime = GetWord(record + 16);
    Tendency.appliedSinceReference = GetWord(record + 20);
    Tendency.tendency = GetWord(record + 24);
    Tendency.clockPhase = GetWord(record + 28);
    History.reserved32 = GetWord(record + 32);
}

// Appends `text` to `line` (a LogLine-sized buffer), cutting at 119 characters.
void AppendCut(char* line, const char* text) {
    std::size_t used = std::strlen(line);
    if (used + 1 >= kLogLineSize) return;
    std::snprintf(line + used, kLogLineSize - used, "%s", text);
}

} // namespace

int LoadHistory() {
    char path[kPathSize];
    unsigned char record[kHistoryRecordSize];
    EncodeRecord(record); // a short file leaves the rest of the record as it was
    std::size_t got = 0;
    const int named = ModuleFilePath(kHistoryFileName, path, sizeof path);
    if (named && ReadFileStart(path, record, sizeof record, &got)) {
        DecodeRecord(record);
        History.historyUnreadable.store(0, std::memory_order_relaxed);
        return 1;
    }
    // Missing: a new history. There but unreadable: a new tendency in memory, the file kept.
    History.historyUnreadable.store(named && PathExists(path) ? 1 : 0, std::memory_order_relaxed);
    Tendency.referenceDate = 0;
    Tendency.referenceTime = 0;
    Tendency.appliedSinceReference = 0;
    Tendency.tendency = 0;
    Tendency.clockPhase = 0;
    return 0;
}

int SaveHistoryAndLog() {
    // The whole save under one lock: the reader thread's run-finished step and the window
    // thread's end-of-program save must not both write the pending line, nor interleave the
    // history file.
    std::lock_guard<std::mutex> saving(History.SaveLock);

    // 1-2. The history record, offset 8 written as 0, replacing the old file atomically.
    History.reserved8 = 0;
    char path[kPathSize];
    unsigned char record[kHistoryRecordSize];
    EncodeRecord(record);
    if (!ModuleFilePath(kHistoryFileName, path, sizeof path)) return kSaveHistoryFailed;
    // A history that could not be read is not replaced by one learned from nothing; once the
    // user has removed it there is nothing left to lose.
    if (History.historyUnreadable.load(std::memory_order_relaxed) != 0) {
        if (PathExists(path)) return kSaveHistoryFailed;
        History.historyUnreadable.store(0, std::memory_order_relaxed);
    }
    if (!ReplaceFileContents(path, record, sizeof record)) return kSaveHistoryFailed;

    // 3. Anything to log? The pending line is taken with its publication count, so a line
    // published while this one is written is not cleared with it.
    if (settings.createLog == 0) return kSaveDone;
    const int32_t lastError = Errors.LastErrorCode.load(std::memory_order_relaxed);
    const int32_t waitCounter = Engine.WaitCounter.load(std::memory_order_relaxed);
    char taken[kLogLineSize];
    std::uint32_t publication = 0;
    const bool pending = TakePendingLogLine(taken, sizeof taken, &publication);
    if (!pending && (lastError == 0 || waitCounter == 0)) return kSaveDone;

    // 5. The line: the pending account (marked when the start was postponed for load more than
    // 20 times), or the local time now.
    char line[kLogLineSize + 64];
    char account[kLogLineSize];
    TimeRecord now{};
    if (pending) {
        std::snprintf(account, sizeof account, "%s", taken);
        if (Engine.LoadDelayCount.load(std::memory_order_relaxed) > 20)
            AppendCut(account, " on high CPU load");
        std::snprintf(line, sizeof line, "%s", account);
    } else {
        GetLocalTime(&now);
        const bool dayFirst = DayFirstDateOrder(settings.country);
        const unsigned first = dayFirst ? now.wDay : now.wMonth;
        const unsigned second = dayFirst ? now.wMonth : now.wDay;
        std::snprintf(line, sizeof line, "%02u/%02u/%02u %02u:%02u:%02u", first, second,
                      static_cast<unsigned>(now.wYear % 100), static_cast<unsigned>(now.wHour),
                      static_cast<unsigned>(now.wMinute), static_cast<unsigned>(now.wSecond));
    }
    // 6. The error's message while the run still counted (not after a synchronization).
    std::size_t used = std::strlen(line);
    if (lastError != 0 && waitCounter != 0) {
        char message[kErrorMessageSize];
        CopyErrorMessage(lastError, message, sizeof message);
        std::snprintf(line + used, sizeof line - used, " %s\n", message);
    } else {
        std::snprintf(line + used, sizeof line - used, "\n");
    }

    // 4. Append; the line stays pending when the log cannot be opened.
    if (!ModuleFilePath(kLogFileName, path, sizeof path) ||
        !AppendToFile(path, line, std::strlen(line)))
        return kSaveLogFailed;

    // 7. Clear what was written, and only that: a line published or an error posted by another
    // thread since the scan stays for the next save.
    if (pending) {
        FinishPendingLogLine(publication, taken, account);
    } else {
        Engine.NowSample.Store(now);
    }
    int32_t written = lastError;
    Errors.LastErrorCode.compare_exchange_strong(written, 0, std::memory_order_relaxed);
    if (void (*listener)() = History.LogAppended.load(std::memory_order_acquire)) listener();
    return kSaveDone;
}
