// The history state's one instance and the pending log line, read and written under its lock
// by the clock setter, the tendency model, the time-code handling, the log writer and the
// message of a run's result. A pending line is published and consumed under the same lock.
#include <cstdio>
#include <cstring>

#include "clock/history.h"

HistoryState History;

namespace {

void AppendCut(char* line, const char* text) {
    std::size_t used = std::strlen(line);
    if (used + 1 >= kLogLineSize) return;
    std::snprintf(line + used, kLogLineSize - used, "%s", text);
}

// The caller holds LogLineLock.
void ReplaceLocked(const char* text) {
    std::snprintf(History.LogLine, kLogLineSize, "%s", text != nullptr ? text : "");
}

void AppendLocked(const char* text) {
    AppendCut(History.LogLine, text != nullptr ? text : "");
}

} // namespace

void SetLogLine(const char* text) {
    std::lock_guard<std::mutex> hold(History.LogLineLock);
    ReplaceLocked(text);
}

void AppendLogLine(const char* text) {
    std::lock_guard<std::mutex> hold(History.LogLineLock);
    AppendLocked(text);
}

void PublishLogLine(const char* text) {
    std::lock_guard<std::mutex> hold(History.LogLineLock);
    ReplaceLocked(text);
    ++History.LogLinePublications;
    History.logLinePending.store(1, std::memory_order_release);
}

void AppendAndPublishLogLine(const char* text) {
    std::lock_guard<std::mutex> hold(History.LogLineLock);
    AppendLocked(text);
    ++History.LogLinePublications;
    History.logLinePending.store(1, std::memory_order_release);
}

bool TakePendingLogLine(char* buffer, std::size_t size, std::uint32_t* publication) {
    if (History.logLinePending.load(std::memory_order_acquire) == 0) return false;
    std::lock_guard<std::mutex> hold(History.LogLineLock);
    if (History.logLinePending.load(std::memory_order_relaxed) == 0) return false;
    std::snprintf(buffer, size, "%s", History.LogLine);
    *publication = History.LogLinePublications;
    return true;
}

void FinishPendingLogLine(std::uint32_t publication, const char* taken, const char* written) {
    std::lock_guard<std::mutex> hold(History.LogLineLock);
    if (History.LogLinePublications != publication) return; // a newer line waits for its save
    History.logLinePending.store(0, std::memory_order_relaxed);
    // The line keeps what the log got (the load mark), unless a writer has begun a new one.
    if (std::strcmp(History.LogLine, taken) == 0) ReplaceLocked(written);
}

std::size_t CopyLogLine(char* buffer, std::size_t size) {
    if (buffer == nullptr || size == 0) return 0;
    std::lock_guard<std::mutex> hold(History.LogLineLock);
    std::snprintf(buffer, size, "%s", History.LogLine);
    return std::strlen(buffer);
}

bool IsLogLineEmpty() {
    std::lock_guard<std::mutex> hold(History.LogLineLock);
    return History.LogLine[0] == '\0';
}
