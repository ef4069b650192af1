// Platform layer: profile (INI) files. Our own reader and writer with the behaviour the
// settings code relies on:
//  - section and key names compare case-insensitively; the first of duplicated keys wins;
//  - a key that is absent yields the default;
//  - a value enclosed in a matching pair of quotes (" or ') is read without them;
//  - a UTF-8 byte-order mark at the start of the file is passed over (and kept on a write);
//  - a string is cut to size - 1 characters and always terminated;
//  - an integer is an optional sign and the leading digits ("12abc" is 12, "abc" is 0),
//    saturated to the 32-bit range;
//  - a write creates the file, the section or the key as needed and keeps every other line
//    (other sections, comments, unknown keys) byte for byte; the file is replaced atomically
//    (see ReplaceFileContents) and only under the writers' lock, an flock on "<name>.lock"
//    beside it taken by every writer, thread or process, for at most five seconds; the file
//    is read afresh under the lock, so two writers of different keys both keep theirs.
// A bare file name ("NUV.INI") lives in the configuration directory (see files.h); a name
// holding a '/' is taken as a path. A symbolic link in the file's place is followed only
// when the link and the file it leads to belong to the user running the program. Only
// regular files are read, never blocking; anything else, like an unreadable or oversized
// file, gives the defaults and is never written over.
#pragma once

#include <memory>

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
// whole section. The value is cut at its first line break so it cannot add lines of its own;
// one that would read back without its enclosing quotes is written inside another pair.
// Returns nonzero on success, 0 when the name is unusable, the file cannot be read, the lock
// cannot be had in time or the file could not be replaced.
BOOL WritePrivateProfileStringA(const char* section, const char* key, const char* value,
                                const char* fileName);

// A profile file read once and looked up many times, changed in memory and written once:
// for a caller that reads or writes many keys. Lookups and changes behave as the functions
// above; a lookup sees the changes made before it.
class ProfileFile {
  public:
    // Reads `fileName` (named as above). With `readNow` false nothing is read: lookups give
    // the defaults until changes are made, for a caller that only writes.
    explicit ProfileFile(const char* fileName, bool readNow = true);
    ~ProfileFile();
    ProfileFile(const ProfileFile&) = delete;
    ProfileFile& operator=(const ProfileFile&) = delete;

    // True when the file was read or does not exist; false when something is in its place
    // that cannot be read (lookups then give the defaults and Commit refuses).
    bool Readable() const;

    int GetInt(const char* section, const char* key, int defaultValue) const;
    DWORD GetString(const char* section, const char* key, const char* defaultValue, char* buffer,
                    DWORD size) const;

    // Records a change in memory; false when a name is unusable (nothing is recorded).
    bool WriteString(const char* section, const char* key, const char* value);

    // Writes the recorded changes in one replacement of the file: under the writers' lock the
    // file is read afresh and the changes applied to it in order, so keys other writers set
    // meanwhile stay. True on success (also when nothing changes); false, with the file as it
    // was, when it was unreadable when read or now, the lock was not had in time or the
    // replacement failed.
    bool Commit();

  private:
    struct State;
    std::unique_ptr<State> state;
};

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
