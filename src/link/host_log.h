// The host log ZODAZUZI.LOG beside the program: the text the modem and the time service sent
// during the most recent opening of the port. Created empty and held exclusively when the port
// opens, filled in memory while the reader runs, written once and closed when the reader ends.
// Control characters other than CR and LF are written as blanks.
#pragma once

#include <cstdint>

#include "platform/types.h"

struct ConnectionRecord;

inline constexpr const char* kHostLogName = "ZODAZUZI.LOG";
inline constexpr std::int32_t kHostLogCapacity = 2000; // bytes kept; one more for the NUL

// The received text since it was last emptied. Written by the reader thread only, except that
// OpenPort empties it before the reader runs.
struct HostLogText {
    char HostLogBuffer[kHostLogCapacity + 1] = {}; // the text, NUL-terminated
    std::int32_t HostLogCount = 0;                 // bytes appended since it was last emptied
};

extern HostLogText HostLog;

// Creates ZODAZUZI.LOG in ModuleDirectory, empty and held exclusively, and empties the buffer.
// On failure the main window is brought to the front and "Can't Create 'ZODAZUZI.LOG'." is
// shown; HostLogHandle is then none and the port stays usable. 1 when created, else 0.
std::int32_t CreateHostLog(HWND window, ConnectionRecord* record);

// Appends a received chunk of `count` bytes (cut at its first NUL). When it would not fit,
// the buffer is emptied first.
void AppendHostLog(const char* chunk, std::int32_t count);

// Writes the sanitized buffer at the end of the file, closes it and sets HostLogHandle to
// none. Nothing is written when there is no file.
void WriteHostLog(ConnectionRecord* record);

// Closes the host log without writing (OpenPort failed after creating it).
void CloseHostLog(ConnectionRecord* record);

// Replaces in place every byte 1-31 other than LF and CR by a blank; returns the length.
std::int32_t SanitizeForLog(char* text);
