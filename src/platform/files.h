// Platform layer: plain files. Where the program's own files live (the data directory, the
// read-only files that come with the program, the configuration directory), reading the start
// of a file, replacing a file atomically (temporary file, fsync, rename) and appending text to
// a log. The data and read-only files are opened without following a final symbolic link and
// without blocking, and are used only when they are regular files.
#pragma once

#include <cstddef>

#include "platform/types.h"

// The three directory and path functions below share one convention: they return the length
// written into `buffer` (a '/' ends a directory); when the name does not fit in size - 1
// characters they return the length it needs (>= size) and leave ""; they return 0 when no
// name can be given (the buffer then holds "").

// The directory of the running program itself.
DWORD GetProgramDirectory(char* buffer, DWORD size);
// The running program's own file, its full path.
DWORD GetProgramFilePath(char* buffer, DWORD size);

// Nonzero for an installed copy: one whose <program directory>/../share/quorvane/ exists (a
// build tree or an unpacked copy has none).
BOOL IsInstalledCopy();
// The clock helper (quorvane-clock), the one file that holds the right to set the clock: in an
// installed copy <prefix>/libexec/quorvane/quorvane-clock, else beside the program (a build
// tree). Length as GetProgramDirectory returns it.
DWORD GetClockHelperFile(char* buffer, DWORD size);
// The service without a display (quorvane-headless), which `quorvane --headless` runs in its
// place: <prefix>/libexec/quorvane/quorvane-headless in an installed copy, else beside the
// program. Length as GetProgramDirectory returns it.
DWORD GetHeadlessProgramFile(char* buffer, DWORD size);

// The directory for the files the program writes (DEVO.HIS, DEVO.LOG, ZODAZUZI.LOG):
// 1. QUORVANE_HOME when it is set (not created here);
// 2. else the program's directory, when the user running the program may write to it and it
//    is not an installed copy (a build tree or an unpacked copy: no <dir>/../share/quorvane/);
// 3. else $XDG_STATE_HOME/quorvane/ (an absolute XDG_STATE_HOME), else
//    $HOME/.local/state/quorvane/; created here, mode 0700, when missing (0 when it cannot be).
DWORD GetDataDirectory(char* buffer, DWORD size);

// The path of a read-only file that comes with the program (DEVO.WAV, DEVO.HLP, DEVO.HLD,
// DEVO351.TXT, ZIZODI): the first of QUORVANE_HOME/<name> (when set), <program directory>/<name>
// <program directory>/../share/quorvane/<name> and <program directory>/../lib/quorvane/<name>
// (where an installation keeps its own programs) that exists; the path beside the program when
// none does.
DWORD GetResourcePath(const char* bareName, char* buffer, DWORD size);

// Nonzero when something exists at `path` (a dangling symbolic link counts; it is not followed).
BOOL PathExists(const char* path);

// Fills `buffer` with the configuration directory followed by '/':
// $XDG_CONFIG_HOME/quorvane/, else $HOME/.config/quorvane/. It is not created here.
// Returns the length written, 0 when no directory can be named or it does not fit.
DWORD GetConfigDirectory(char* buffer, DWORD size);

// Creates `directory` and its missing parents (mode 0700 for new ones). Returns nonzero when
// the directory exists afterwards.
BOOL CreateDirectoryPath(const char* directory);

// Opens `path` for reading and reads at most `size` bytes from its start into `buffer`; bytes
// past the end of a short file are left as they were. Returns nonzero when the file could be
// opened and read (also when it was short or empty); zero when it is missing, is a symbolic
// link, is not a regular file, cannot be opened or a read fails. `*bytesRead` (when not null)
// gets the count.
BOOL ReadFileStart(const char* path, void* buffer, std::size_t size, std::size_t* bytesRead);

// Like ReadFileStart, but reads the last `size` bytes of the file (all of a shorter one), as
// long as the file was when it was opened. `*fileSize` (when not null) gets that length, so
// the caller can tell whether the start was left out.
BOOL ReadFileEnd(const char* path, void* buffer, std::size_t size, std::size_t* bytesRead,
                 std::size_t* fileSize);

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

// Appends `size` bytes to `path`, creating it (mode 0644) when absent. A symbolic link (also a
// dangling one), a FIFO or anything else that is not a regular file is refused. Returns nonzero
// when the file could be opened; short writes inside an opened file are not reported.
BOOL AppendToFile(const char* path, const void* data, std::size_t size);
