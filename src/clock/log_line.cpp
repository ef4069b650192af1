// The history state's one instance and the pending log line, read and written under its lock
// by the clock setter, the tendency model, the time-code handling, the log writer and the
// message of a run's result.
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

} // namespace

void SetLogLine(const char* text) {
    std::lock_guard<std::mutex> hold(History.LogLineLock);
    std::snprintf(History.LogLine, kLogLineSize, "%s", text != nullptr ? text : "");
}

void AppendLogLine(const char* text) {
    std::lock_guard<std::mutex> hold(History.LogLineLock);
    AppendCut(History.LogLine, text != nullptr ? text : "");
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
