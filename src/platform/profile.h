// Platform layer: profile (INI) files. Our own reader and writer with the behaviour the
// settings code relies on:
//  - section and key names compare case-insensitively; the first of duplicated keys wins;
//  - a key that is absent yields the default;
//  - a string is cut to size - 1 characters and always terminated;
//  - an integer is an optional sign and the leading digits ("12abc" is 12, "abc" is 0),
//    saturated to the 32-bit range;
//  - a write creates the file, the section or the key as needed and keeps every other line
//    (other sections, comments, unknown keys) byte for byte; the file is replaced atomically.
// A bare file name ("NUV.INI") lives in the configuration directory (see files.h); a name
// holding a '/' is taken as a path. Unreadable or odd files never crash a reader: they give
// the defaults. A file too large to rewrite safely is left as it is and the write fails.
#pragma once

#include "platform/types.h"

// The value of `key` in `section` of `fileName`, or `defaultValue` when the key is absent
// or the file cannot be read.
int GetPrivateProfileIntA(const char* section, const char* key, int defaultValue,
                          const char* fileName);

// Copies the value of `key` (or `defaultValue` when it is absent; "" when that is null) into
// `buffer`, at most size - 1 characters and a terminating NUL. Returns the number of
// characters copied, without the NUL. Nothing is written when `size` is 0.
DWORD GetPrivateProfileStringA(const char* section, const char* key, const char* defaultValue,
                               char* buffer, DWORD size, const char* fileName);

// Sets `key` = `value` in `section`. A null `value` removes the key; a null `key` removes the
// whole section. The value is cut at its first line break so it cannot add lines of its own.
// Returns nonzero on success, 0 when the name is unusable or the file could not be replaced.
BOOL WritePrivateProfileStringA(const char* section, const char* key, const char* value,
                                const char* fileName);

// ---- The platform's version, which the settings ask when OS is not set --------------------

inline constexpr DWORD VER_PLATFORM_WIN32s = 0;
inline constexpr DWORD VER_PLATFORM_WIN32_WINDOWS = 1;
inline constexpr DWORD VER_PLATFORM_WIN32_NT = 2;

struct OSVERSIONINFOA {
    DWORD dwOSVersionInfoSize; // the caller sets 148, the size of this structure
    DWORD dwMajorVersion;
    DWORD dwMinorVersion;
    DWORD dwBuildNumber;
    DWORD dwPlatformId; // VER_PLATFORM_*; this platform answers VER_PLATFORM_WIN32_NT
    char szCSDVersion[128];
};
static_assert(sizeof(OSVERSIONINFOA) == 148, "OSVERSIONINFOA keeps its size of 148");

// Fills `info`; 0 when the structure size it carries is not 148.
BOOL GetVersionExA(OSVERSIONINFOA* info);
