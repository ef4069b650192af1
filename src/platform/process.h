// Platform layer: starting another program and waiting for it. The program is an executable
// file started directly with an argument list (never through a shell), hidden, in the
// caller's environment and current directory. Waiting for it is bounded; a program still
// running when its handle is given back runs on by itself.
#pragma once

#include "platform/clock.h"  // ERROR_ACCESS_DENIED, the last error
#include "platform/serial.h" // WAIT_OBJECT_0, WAIT_TIMEOUT, ERROR_FILE_NOT_FOUND
#include "platform/types.h"

struct ProcessRecord; // a started program; only the platform knows it
using HPROCESS = ProcessRecord*;

inline constexpr DWORD WAIT_FAILED = 0xFFFFFFFF;

// Starts the executable file `path` with the arguments `argv` (argv[0] first, then the
// arguments, ended by a null pointer). Only a regular file that is not a symbolic link, that
// the caller may execute, that carries no set-user-id or set-group-id bit and that nobody but
// its owner (the caller or root) can write is started. Returns the process, or nullptr with
// the last error set (ERROR_FILE_NOT_FOUND when there is no such file, ERROR_ACCESS_DENIED
// when it may not be started).
HPROCESS CreateProcessA(const char* path, const char* const* argv);

// Waits until the program has ended or `timeoutMs` have passed: WAIT_OBJECT_0, WAIT_TIMEOUT,
// or WAIT_FAILED for a null handle. On the window thread, requests that other threads hand to
// the window thread (message boxes) are still served meanwhile.
DWORD WaitForProcess(HPROCESS process, DWORD timeoutMs);

// Gives the handle back; a program that has not ended runs on by itself (and is reaped when
// it ends). Nonzero on success.
BOOL CloseHandle(HPROCESS process);

// The exit code of a program a wait saw end: its exit status, or 128 + the signal that ended
// it (255 when its status was lost); STILL_ACTIVE while no wait has seen it end. Nonzero on success (zero for a null handle).
inline constexpr DWORD STILL_ACTIVE = 259;
BOOL GetExitCodeProcess(HPROCESS process, DWORD* exitCode);

// Starts `path` with `argv` as CreateProcessA does, with its standard output going to us, and
// waits at most `timeoutMs` for its end, collecting at most size - 1 bytes of that output into
// `output` (NUL-terminated; more is read and dropped). Returns WAIT_OBJECT_0 when it ended
// (`*exitCode` as GetExitCodeProcess gives it), WAIT_TIMEOUT when it had not ended in time (it
// runs on by itself; what it wrote so far is in `output`), WAIT_FAILED when it could not be
// started (the last error as CreateProcessA sets it). The wait serves the window thread's
// requests as WaitForProcess does.
DWORD RunForOutput(const char* path, const char* const* argv, DWORD timeoutMs, char* output,
                   DWORD size, DWORD* exitCode);

// Looks for the program `fileName` (a bare name, no '/') in the directories of PATH, in order:
// the first executable regular file of that name (symbolic links followed) is the one. An
// absolute path is taken as it stands when it names such a file; any other name with a '/'
// is never found.
// Directories that are not absolute (an empty entry, ".", "bin") are skipped, so a program
// planted in the current directory is never found. Writes the file's full path with every
// symbolic link resolved into `buffer` and returns its length; returns 0 (with "" in `buffer`)
// when there is none or it does not fit in size - 1.
DWORD SearchPathA(const char* fileName, char* buffer, DWORD size);
