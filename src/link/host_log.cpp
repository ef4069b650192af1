// The host log ZODAZUZI.LOG: created empty and held exclusively when the port opens, the
// received text collected in HostLogBuffer by the reader, written once when the reader ends.
#include "link/host_log.h"

#include <cstring>

#include "clock/module_directory.h"
#include "engine/run_notices.h"
#include "link/serial_port.h"
#include "platform/exclusive_file.h"
#include "platform/message_box.h"

HostLogText HostLog;

std::int32_t CreateHostLog(HWND window, ConnectionRecord* record) {
    // 1. Path = the program's directory followed by the file name.
    char path[kModuleDirectorySize + 16] = {};
    int named = ModuleFilePath(kHostLogName, path, sizeof path);
    // 2. Empty the buffer.
    HostLog.HostLogBuffer[0] = '\0';
    HostLog.HostLogCount = 0;
    // 3. Create it empty, held exclusively; an existing file is truncated.
    record->HostLogHandle = named ? CreateExclusiveFile(path) : nullptr;
    if (record->HostLogHandle != nullptr) return 1;
    // 4. The port stays usable without a host log, and the run goes on while the box is open.
    SetForegroundWindow(window);
    SetFocus(window);
    ShowRunNotice(window, RunNotice::HostLogNotCreated);
    return 0;
}

void AppendHostLog(const char* chunk, std::int32_t count) {
    if (chunk == nullptr || count <= 0) return;
    // 1. The chunk ends after its bytes, or at its first NUL. The reader hands over at most 80
    // bytes; a longer chunk keeps only what the buffer can hold.
    std::size_t length = strnlen(chunk, static_cast<std::size_t>(count));
    if (length > static_cast<std::size_t>(kHostLogCapacity))
        length = static_cast<std::size_t>(kHostLogCapacity);
    // 2. When it would overflow the buffer, the buffer is emptied first.
    if (static_cast<std::int64_t>(HostLog.HostLogCount) + count > kHostLogCapacity) {
        HostLog.HostLogBuffer[0] = '\0';
        HostLog.HostLogCount = 0;
    }
    // 3. Append it as text; the count grows by the whole chunk. The count bounds the text,
    // so a chunk that is accepted always fits.
    std::size_t end = std::strlen(HostLog.HostLogBuffer);
    std::memcpy(HostLog.HostLogBuffer + end, chunk, length);
    HostLog.HostLogBuffer[end + length] = '\0';
    HostLog.HostLogCount += count;
}

void WriteHostLog(ConnectionRecord* record) {
    // 3. Without a file nothing is written.
    if (record->HostLogHandle == nullptr) return;
    // 1. Blanks for the control characters.
    std::int32_t n = SanitizeForLog(HostLog.HostLogBuffer);
    // 2. Append at the end of the (empty) file under a lock, then close it. Write errors are
    // not reported.
    HXFILE file = record->HostLogHandle;
    DWORD position = SetFilePointer(file, 0, FILE_END);
    if (position == INVALID_SET_FILE_POINTER) position = 0;
    LockFile(file, position, static_cast<DWORD>(n));
    DWORD written = 0;
    WriteFile(file, HostLog.HostLogBuffer, static_cast<DWORD>(n), &written);
    UnlockFile(file, position, static_cast<DWORD>(n));
    CloseHandle(file);
    record->HostLogHandle = nullptr;
}

void CloseHostLog(ConnectionRecord* record) {
    if (record->HostLogHandle == nullptr) return;
    CloseHandle(record->HostLogHandle);
    record->HostLogHandle = nullptr;
}

std::int32_t SanitizeForLog(char* text) {
    std::int32_t length = 0;
    for (; text[length] != '\0'; ++length) {
        unsigned char c = static_cast<unsigned char>(text[length]);
        if (c < 32 && c != 10 && c != 13) text[length] = ' ';
    }
    return length;
}
