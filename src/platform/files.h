// Platform layer: plain files. Where the program's own files live (the module directory and
// the configuration directory), reading the start of a file, replacing a file atomically
// (temporary file, fsync, rename) and appending text to a log.
#pragma once

#include <cstddef>

#include "platform/types.h"

// Fills `buffer` with the directory of the running program followed by '/', or with the
// value of the environment variable QUORVANE_HOME (a '/' is added when it lacks one).
// Returns the length written, 0 when the directory is unknown or does not fit in size - 1
// characters (the buffer then holds "").
DWORD GetModuleDirectory(char* buffer, DWORD size);

// Fills `buffer` with the configuration directory followed by '/':
// $XDG_CONFIG_HOME/quorvane/, else $HOME/.config/quorvane/. It is not created here.
// Returns the length written, 0 when no directory can be named or it does not fit.
DWORD GetConfigDirectory(char* buffer, DWORD size);

// Creates `directory` and its missing parents (mode 0700 for new ones). Returns nonzero when
// the directory exists afterwards.
BOOL CreateDirectoryPath(const char* directory);

// Opens `path` for reading and reads at most `size` bytes from its start into `buffer`; bytes
// past the end of a short file are left as they were. Returns nonzero when the file could be
// opened (also when it was short or empty); `*bytesRead` (when not null) gets the count.
BOOL ReadFileStart(const char* path, void* buffer, std::size_t size, std::size_t* bytesRead);

// Replaces `path` with exactly `size` bytes: written to a temporary file beside it
// ("<name>.tmp-<pid>-<random>", locked while it is written), flushed to disk and renamed over
// the old file, so a crash leaves either the old or the new contents. A new file gets 0644
// less the umask; an old one keeps its permission bits but never a set-user-id, set-group-id
// or sticky bit, and, when root replaces another user's file, its owner and group. A final
// symbolic link at `path` is replaced, never written through. Temporary files that killed
// replacements left behind are removed first. Where the directory refuses a new file but the
// old regular file is writable, the file is rewritten in place (truncated and written: not
// atomic). Returns nonzero on success; on failure the old file is untouched (in place: may
// be short).
BOOL ReplaceFileContents(const char* path, const void* data, std::size_t size);

// Removes the temporary files that killed replacements of `path` left beside it (as
// ReplaceFileContents does before it writes): for a caller that finds nothing to replace.
void RemoveReplacementLeftovers(const char* path);

// Appends `size` bytes to `path`, creating it (mode 0644) when absent. Returns nonzero when
// the file could be opened; short writes inside an opened file are not reported.
BOOL AppendToFile(const char* path, const void* data, std::size_t size);
