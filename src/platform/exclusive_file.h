// Platform layer: a file held exclusively while it is open, as the host log needs it. Creating
// it takes an exclusive lock (flock) without waiting and only then empties it, so a second
// opener fails and never truncates what the first one holds. Readers that must respect the
// hold (the log viewer) ask IsFileHeldExclusively first. Plain file work: the real and the fake
// platform share it (platform/common).
#pragma once

#include "platform/types.h"

struct ExclusiveFile; // an open, exclusively held file
using HXFILE = ExclusiveFile*;

inline constexpr DWORD FILE_BEGIN = 0;
inline constexpr DWORD FILE_CURRENT = 1;
inline constexpr DWORD FILE_END = 2;
inline constexpr DWORD INVALID_SET_FILE_POINTER = 0xFFFFFFFF;

// Opens or creates `path` for writing (mode 0644 for a new file), held exclusively, and empties
// it. nullptr when it cannot be created or someone else holds it (then the file is unchanged).
HXFILE CreateExclusiveFile(const char* path);

// Moves the write position `distance` bytes from the start, the current position or the end.
// Returns the new position, or INVALID_SET_FILE_POINTER on failure.
DWORD SetFilePointer(HXFILE file, LONG distance, DWORD method);

// Locks / unlocks a byte range for writing. The whole file is already held exclusively, so a
// range of an open file always locks; 0 only for a null handle.
BOOL LockFile(HXFILE file, DWORD offset, DWORD length);
BOOL UnlockFile(HXFILE file, DWORD offset, DWORD length);

// Writes `count` bytes at the write position, all of them (short writes are retried).
// Nonzero on success; *bytesWritten (when not null) gets the count written.
BOOL WriteFile(HXFILE file, const void* buffer, DWORD count, DWORD* bytesWritten);

// Closes the file and releases the hold. Nonzero on success.
BOOL CloseHandle(HXFILE file);

// 1 when some open handle, of this process or another, holds `path` exclusively; 0 when it
// is free or absent.
BOOL IsFileHeldExclusively(const char* path);
