// The program's autostart entry on disk: found from XDG_CONFIG_HOME, and only ever a regular
// file that is read, replaced or removed; whatever else is planted in its place is refused.
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/autostart_file.h"
#include "platform/files.h"

namespace {

constexpr std::size_t kMostEntryBytes = 64 * 1024; // far more than an entry ever holds

// What lstat says is at `path`: -1 nothing, 1 a regular file, 0 anything else (or unknown).
int KindAt(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return errno == ENOENT ? -1 : 0;
    return S_ISREG(st.st_mode) ? 1 : 0;
}

} // namespace

std::string GetAutostartFilePath() {
    const char* configHome = std::getenv("XDG_CONFIG_HOME");
    const char* home = std::getenv("HOME");
    std::string directory;
    if (configHome != nullptr && configHome[0] == '/')
        directory = configHome;
    else if (home != nullptr && home[0] == '/')
        directory = std::string(home) + "/.config";
    else
        return "";
    if (directory.back() != '/') directory += '/';
    return directory + "autostart/quorvane.desktop";
}

AutostartFileState ReadAutostartFile(const std::string& path, std::string* text) {
    if (text != nullptr) text->clear();
    const int kind = KindAt(path);
    if (kind < 0) return AutostartFileState::Absent;
    if (kind == 0) return AutostartFileState::Refused;
    // Opened without following a link and without blocking, and read only when it still is a
    // regular file: a swap after the look above is refused too.
    std::string contents(kMostEntryBytes + 1, '\0');
    std::size_t read = 0;
    if (!ReadFileStart(path.c_str(), contents.data(), contents.size(), &read) ||
        read > kMostEntryBytes)
        return AutostartFileState::Refused;
    contents.resize(read);
    if (text != nullptr) *text = std::move(contents);
    return AutostartFileState::Regular;
}

BOOL WriteAutostartFile(const std::string& path, const std::string& text) {
    const std::size_t slash = path.find_last_of('/');
    if (path.empty() || slash == std::string::npos || slash == 0) return kFalse;
    if (!CreateDirectoryPath(path.substr(0, slash).c_str())) return kFalse;
    if (KindAt(path) == 0) return kFalse;
    // A temporary file renamed into place: a link or FIFO planted after the look above is
    // replaced, never written through.
    return ReplaceFileContents(path.c_str(), text.data(), text.size());
}

BOOL RemoveAutostartFile(const std::string& path) {
    const int kind = KindAt(path);
    if (kind < 0) return kTrue;
    if (kind == 0) return kFalse;
    return ::unlink(path.c_str()) == 0 || errno == ENOENT ? kTrue : kFalse;
}
