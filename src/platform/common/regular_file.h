// Opening the program's own files so that nothing planted in their place can take over: a
// final symbolic link is not followed, a FIFO or a device cannot block the open, and only a
// regular file (of a sane size, where the caller names one) is handed back.
#pragma once

#include <cstddef>
#include <sys/types.h>

// Opens `path` with `flags` (O_CREAT with `mode` allowed) plus O_NOFOLLOW, O_NONBLOCK,
// O_NOCTTY and O_CLOEXEC, and keeps it only when fstat says it is a regular file of at most
// `maxSize` bytes (0: any size). O_TRUNC is applied only after that check, by ftruncate, so a
// file that is refused is never emptied. The descriptor is returned in blocking mode; -1 with
// errno set when the file is missing, a link (ELOOP), not a regular file (EINVAL), too large
// (EFBIG) or cannot be opened.
int OpenRegularFile(const char* path, int flags, mode_t mode, off_t maxSize);

// Reads up to `count` bytes at `offset` of `fd` into `buffer`, past interruptions, until that
// many came or the file ended; `*done` is what came. False on a read error.
bool ReadAt(int fd, void* buffer, std::size_t count, off_t offset, std::size_t* done);
