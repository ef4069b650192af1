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
