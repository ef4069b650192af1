// The history file DEVO.HIS and the result log DEVO.LOG. The history is one 36-byte record of
// nine little-endian 32-bit words that carries the error tendency across restarts; the log
// gets one line per synchronization, correction or reported error.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>

inline constexpr std::size_t kHistoryRecordSize = 36;
inline constexpr std::size_t kLogLineSize = 120; // 119 characters and the NUL
inline constexpr const char* kHistoryFileName = "DEVO.HIS";
inline constexpr const char* kLogFileName = "DEVO.LOG";

// The return codes of SaveHistoryAndLog.
inline constexpr int kSaveDone = 0;
inline constexpr int kSaveHistoryFailed = 1; // history not written (or kept); nothing else touched
inline constexpr int kSaveLogFailed = 3;     // log could not be opened; the line stays pending

struct HistoryState {
    // The four reserved words of the history record (offsets 0, 4, 8 and 32), kept beside the
    // tendency state: read from the file and written back as read, except offset 8, which is
    // written as 0. The tendency words (offsets 12 to 28) live in Tendency.
    int32_t reserved0 = 0;
    int32_t reserved4 = 0;
    int32_t reserved8 = 0;
    int32_t reserved32 = 0;
    // The one-line account of the last run (date, time, offset, Synchronization or
    // Correction); also the text of message 0. Written by the clock setter, the tendency model
    // and the time-code handling, possibly on different threads: touch it only under
    // LogLineLock, or through the LogLine functions below.
    char LogLine[kLogLineSize] = {};
    std::mutex LogLineLock;
    // Counts the lines published for the log (under LogLineLock), so that the log writer can
    // tell whether a new line was published while it wrote the one it took.
    std::uint32_t LogLinePublications = 0;
    // Set when LogLine holds a line not yet written to the log. It goes with LogLine: a writer
    // sets it with release after the line is in place, under LogLineLock (PublishLogLine,
    // AppendAndPublishLogLine); the log writer loads it with acquire before it takes the line
    // and clears it only when no line was published since it took one.
    std::atomic<int> logLinePending{0};
    // One SaveHistoryAndLog at a time: the reader thread's run-finished step and the window
    // thread's end-of-program save may overlap. Also guards the reserved words while saving.
    std::mutex SaveLock;
    // Set by LoadHistory when DEVO.HIS exists but could not be read (no permission, a link,
    // not a regular file, a read error): SaveHistoryAndLog then leaves that file alone and
    // reports failure instead of replacing what may be the learned tendency with zeros. Cleared
    // by the next successful load, or by a save that finds the file gone.
    std::atomic<int> historyUnreadable{0};
    // Told after each line appended to DEVO.LOG, on the thread that appended it (the window
    // thread or the serial reader thread); null while nothing shows the log. A listener only
    // hands the news on to its own thread: it runs under SaveLock.
    std::atomic<void (*)()> LogAppended{nullptr};
};

extern HistoryState History;

// Reads DEVO.HIS into the reserved words and the tendency state. Returns 1 when the record
// was read (a short file fills it from its start and leaves the rest as it was), else 0 with
// the tendency fields set to 0 (and historyUnreadable set when the file is there all the same).
int LoadHistory();

// Rewrites DEVO.HIS and, with createLog on, appends the pending line (or the error line) to
// DEVO.LOG. Returns kSaveDone, kSaveHistoryFailed or kSaveLogFailed. A history file that
// exists but could not be read at load is never overwritten: kSaveHistoryFailed, nothing else
// touched, until that file is removed or a later load reads it.
int SaveHistoryAndLog();

// LogLine under its lock. Text longer than the buffer is cut to 119 characters.
void SetLogLine(const char* text);                       // replace
void AppendLogLine(const char* text);                    // extend
std::size_t CopyLogLine(char* buffer, std::size_t size); // read; returns the length copied
bool IsLogLineEmpty();
// Replace or extend the line and mark it pending for the log, in one step under the lock.
void PublishLogLine(const char* text);
void AppendAndPublishLogLine(const char* text);

// For the log writer. TakePendingLogLine copies the pending line (into `size` bytes, size > 0)
// with its publication count and returns true, or returns false when no line is pending.
// FinishPendingLogLine, once the line is written, clears the pending mark and gives the
// buffer the line as written (`written`: `taken` with the load mark) — but only when no line
// was published since it was taken: such a line stays pending for the next save.
bool TakePendingLogLine(char* buffer, std::size_t size, std::uint32_t* publication);
void FinishPendingLogLine(std::uint32_t publication, const char* taken, const char* written);
