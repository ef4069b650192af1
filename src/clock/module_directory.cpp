// Where the program's files live: the data directory and the paths of the data files and of
// the read-only files that come with the program.
#include "clock/module_directory.h"

#include <cstdio>
#include <cstring>

#include "platform/files.h"

// Every failing branch of FillModuleDirectory clears this to "", so a name that was only partly
// checked is never left behind for ModuleFilePath.
char ModuleDirectory[kModuleDirectorySize] = {};

namespace {

// `text` is the format, so only a sentence with %lu uses `length`; callers pass 0 when it has
// none. Nothing is written when there is no buffer.
void Say(char* message, std::size_t size, const char* text, unsigned long length) {
    if (message != nullptr && size > 0) std::snprintf(message, size, text, length);
}

} // namespace

int FillModuleDirectory(char* message, std::size_t messageSize) {
    // Cleared first, so a call that succeeds leaves an empty message rather than an older one.
    if (message != nullptr && messageSize > 0) message[0] = '\0';
    DWORD length = GetDataDirectory(ModuleDirectory, kModuleDirectorySize);
    if (length == 0) {
        ModuleDirectory[0] = '\0';
        Say(message, messageSize,
            "No directory for the program's data could be found or created; set QUORVANE_HOME "
            "or HOME.",
            0);
        return 0;
    }
    // A length of at least kModuleDirectorySize (499) means the name did not fit the buffer.
    if (length >= kModuleDirectorySize) {
        ModuleDirectory[0] = '\0';
        Say(message, messageSize,
            "The name of the program's data directory is too long (%lu characters, at most "
            "497): set QUORVANE_HOME to a shorter one.",
            static_cast<unsigned long>(length - 2)); // without the '/' that ends it
        return 0;
    }
    // Only the returned length is checked here; the directory name itself is not kept.
    char program[kModuleDirectorySize];
    length = GetProgramDirectory(program, kModuleDirectorySize);
    if (length >= kModuleDirectorySize) {
        ModuleDirectory[0] = '\0';
        Say(message, messageSize,
            "The name of the program's directory is too long (%lu characters, at most 497): "
            "install the program in a shorter one.",
            static_cast<unsigned long>(length - 2));
        return 0;
    }
    return 1;
}

int ModuleFilePath(const char* bareName, char* path, std::size_t size) {
    if (path == nullptr || size == 0) return 0;
    path[0] = '\0';
    if (ModuleDirectory[0] == '\0') return 0; // never a bare name in the current directory
    // snprintf returns the full length it wanted, so with size 10 and a 12-character result it
    // returns 12, and the truncated path is cleared.
    int length =
        std::snprintf(path, size, "%s%s", ModuleDirectory, bareName != nullptr ? bareName : "");
    if (length < 0 || static_cast<std::size_t>(length) >= size) {
        path[0] = '\0';
        return 0;
    }
    return 1;
}

int ResourceFilePath(const char* bareName, char* path, std::size_t size) {
    if (path == nullptr || size == 0) return 0;
    DWORD length = GetResourcePath(bareName, path, static_cast<DWORD>(size));
    // Either a length of 0 or a length that reaches `size` fails, and `path` is cleared in both
    // cases.
    if (length == 0 || length >= size) {
        path[0] = '\0';
        return 0;
    }
    return 1;
}
