// Finding a program by its bare name in the directories of PATH: only absolute directories
// count, and the path handed back has its symbolic links resolved, so that the file that is
// checked and started is the file itself.
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/process.h"

namespace {

DWORD NotFound(char* buffer, DWORD size) {
    if (buffer != nullptr && size > 0) buffer[0] = '\0';
    return 0;
}

} // namespace

DWORD SearchPathA(const char* fileName, char* buffer, DWORD size) {
    if (fileName == nullptr || fileName[0] == '\0' || std::strchr(fileName, '/') != nullptr ||
        std::strcmp(fileName, ".") == 0 || std::strcmp(fileName, "..") == 0)
        return NotFound(buffer, size);
    const char* list = std::getenv("PATH");
    if (list == nullptr) return NotFound(buffer, size);
    std::string entries(list);
    std::size_t start = 0;
    while (start <= entries.size()) {
        std::size_t end = entries.find(':', start);
        if (end == std::string::npos) end = entries.size();
        std::string directory = entries.substr(start, end - start);
        start = end + 1;
        if (directory.empty() || directory[0] != '/') continue; // relative: never searched
        std::string candidate = directory + (directory.back() == '/' ? "" : "/") + fileName;
        char resolved[PATH_MAX];
        if (::realpath(candidate.c_str(), resolved) == nullptr) continue;
        struct stat info {};
        if (::stat(resolved, &info) != 0 || !S_ISREG(info.st_mode) || ::access(resolved, X_OK) != 0)
            continue;
        const std::size_t length = std::strlen(resolved);
        if (buffer == nullptr || length >= size) return NotFound(buffer, size);
        std::memcpy(buffer, resolved, length + 1);
        return static_cast<DWORD>(length);
    }
    return NotFound(buffer, size);
}
