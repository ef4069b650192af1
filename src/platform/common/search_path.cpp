// Finding a program by its bare name in the directories of PATH: only absolute directories
// count, and the path handed back has its symbolic links resolved, so that the file that is
// checked and started is the file itself.
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/common/directory_list.h"
#include "platform/process.h"

namespace {

DWORD NotFound(char* buffer, DWORD size) {
    if (buffer != nullptr && size > 0) buffer[0] = '\0';
    return 0;
}

// Writes the resolved path of `candidate` into `buffer` when it is an executable regular file.
DWORD Resolved(const std::string& candidate, char* buffer, DWORD size) {
    char resolved[PATH_MAX];
    if (::realpath(candidate.c_str(), resolved) == nullptr) return 0;
    struct stat info {};
    if (::stat(resolved, &info) != 0 || !S_ISREG(info.st_mode) || ::access(resolved, X_OK) != 0)
        return 0;
    const std::size_t length = std::strlen(resolved);
    if (buffer == nullptr || length >= size) return 0;
    std::memcpy(buffer, resolved, length + 1);
    return static_cast<DWORD>(length);
}

} // namespace

DWORD SearchPathA(const char* fileName, char* buffer, DWORD size) {
    if (fileName == nullptr || fileName[0] == '\0') return NotFound(buffer, size);
    if (fileName[0] == '/') {
        const DWORD length = Resolved(fileName, buffer, size);
        return length != 0 ? length : NotFound(buffer, size);
    }
    if (std::strchr(fileName, '/') != nullptr || std::strcmp(fileName, ".") == 0 ||
        std::strcmp(fileName, "..") == 0)
        return NotFound(buffer, size);
    const char* list = std::getenv("PATH");
    if (list == nullptr) return NotFound(buffer, size);
    for (const std::string& directory : AbsoluteDirectories(list)) {
        const DWORD length = Resolved(directory + fileName, buffer, size);
        if (length != 0) return length;
    }
    return NotFound(buffer, size);
}
