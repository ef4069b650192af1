// Plain files for the platform layer: the program's, the data and the configuration
// directories, the read-only files that come with the program, reading the start of a file,
// atomic replacement (temporary file, fsync, rename) and appending to a log.
#include "platform/files.h"

#include "platform/common/regular_file.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Copies `text` into `buffer` when it fits in size - 1 characters; else leaves "".
DWORD CopyOut(const std::string& text, char* buffer, DWORD size) {
    if (buffer == nullptr || size == 0) return 0;
    buffer[0] = '\0';
    if (text.empty() || text.size() >= size) return 0;
    std::memcpy(buffer, text.c_str(), text.size() + 1);
    return static_cast<DWORD>(text.size());
}

// Copies `text` into `buffer` when it fits in size - 1 characters and returns its length;
// else leaves "" and returns the length it needs (0 for an empty text).
DWORD Fit(const std::string& text, char* buffer, DWORD size) {
    if (buffer != nullptr && size > 0) buffer[0] = '\0';
    if (text.empty()) return 0;
    if (buffer == nullptr || text.size() >= size) return static_cast<DWORD>(text.size() + 1);
    std::memcpy(buffer, text.c_str(), text.size() + 1);
    return static_cast<DWORD>(text.size());
}

// The running program's directory with its '/', or "" when it cannot be found.
std::string ProgramDirectory() {
    char exe[PATH_MAX];
    ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n <= 0 || n >= static_cast<ssize_t>(sizeof exe - 1)) return ""; // unknown or cut
    exe[n] = '\0';
    std::string path(exe);
    std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return "";
    return path.substr(0, slash + 1);
}

// <program directory>/../share/quorvane/, written without the "..": "/usr/bin/" gives
// "/usr/share/quorvane/".
std::string ShareDirectory(const std::string& program) {
    if (program.empty()) return "";
    std::string parent = program.substr(0, program.size() - 1);
    std::size_t slash = parent.find_last_of('/');
    parent = slash == std::string::npos ? "/" : parent.substr(0, slash + 1);
    return parent + "share/quorvane/";
}

bool IsDirectory(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string WithSlash(std::string directory) {
    if (!directory.empty() && directory.back() != '/') directory += '/';
    return directory;
}

// Writes all of `size` bytes, retrying short writes and interruptions.
bool WriteAll(int fd, const void* data, std::size_t size) {
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        ssize_t n = ::write(fd, p, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

std::string DirectoryOf(const std::string& path) {
    std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

} // namespace

DWORD GetProgramDirectory(char* buffer, DWORD size) {
    return Fit(ProgramDirectory(), buffer, size);
}

DWORD GetDataDirectory(char* buffer, DWORD size) {
    const char* home = std::getenv("QUORVANE_HOME");
    if (home != nullptr && home[0] != '\0') return Fit(WithSlash(home), buffer, size);
    // A build tree or an unpacked copy keeps its data beside the program; an installed copy
    // (its prefix has share/quorvane/) never does, not even for root, who may write anywhere.
    std::string program = ProgramDirectory();
    if (!program.empty() && ::access(program.c_str(), W_OK) == 0 &&
        !IsDirectory(ShareDirectory(program)))
        return Fit(program, buffer, size);
    // An XDG_STATE_HOME that is not absolute is to be ignored.
    std::string state;
    const char* xdg = std::getenv("XDG_STATE_HOME");
    const char* user = std::getenv("HOME");
    if (xdg != nullptr && xdg[0] == '/')
        state = WithSlash(xdg) + "quorvane/";
    else if (user != nullptr && user[0] == '/')
        state = WithSlash(user) + ".local/state/quorvane/";
    else
        return Fit("", buffer, size);
    DWORD length = Fit(state, buffer, size);
    if (length >= size) return length; // too long: nothing is created
    if (!CreateDirectoryPath(state.c_str())) return Fit("", buffer, size);
    return length;
}

DWORD GetResourcePath(const char* bareName, char* buffer, DWORD size) {
    if (bareName == nullptr || bareName[0] == '\0') return Fit("", buffer, size);
    std::string program = ProgramDirectory();
    std::string places[3];
    const char* home = std::getenv("QUORVANE_HOME");
    if (home != nullptr && home[0] != '\0') places[0] = WithSlash(home);
    places[1] = program;
    places[2] = ShareDirectory(program);
    for (const std::string& place : places) {
        if (place.empty()) continue;
        std::string path = place + bareName;
        if (PathExists(path.c_str())) return Fit(path, buffer, size);
    }
    return program.empty() ? Fit("", buffer, size) : Fit(program + bareName, buffer, size);
}

BOOL PathExists(const char* path) {
    struct stat st;
    return path != nullptr && path[0] != '\0' && ::lstat(path, &st) == 0 ? kTrue : kFalse;
}

DWORD GetConfigDirectory(char* buffer, DWORD size) {
    // An XDG_CONFIG_HOME that is not absolute is to be ignored.
    const char* config = std::getenv("XDG_CONFIG_HOME");
    if (config != nullptr && config[0] == '/')
        return CopyOut(WithSlash(config) + "quorvane/", buffer, size);
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] == '/')
        return CopyOut(WithSlash(home) + ".config/quorvane/", buffer, size);
    return CopyOut("", buffer, size);
}

BOOL CreateDirectoryPath(const char* directory) {
    if (directory == nullptr || directory[0] == '\0') return kFalse;
    std::string path(directory);
    for (std::size_t i = 1; i <= path.size(); ++i) {
        if (i < path.size() && path[i] != '/') continue;
        std::string part = path.substr(0, i);
        if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return kFalse;
    }
    struct stat st;
    return (::stat(directory, &st) == 0 && S_ISDIR(st.st_mode)) ? kTrue : kFalse;
}

BOOL ReadFileStart(const char* path, void* buffer, std::size_t size, std::size_t* bytesRead) {
    if (bytesRead != nullptr) *bytesRead = 0;
    if (path == nullptr) return kFalse;
    int fd = OpenRegularFile(path, O_RDONLY, 0, 0);
    if (fd < 0) return kFalse;
    std::size_t done = 0;
    char* p = static_cast<char*>(buffer);
    bool failed = false;
    while (done < size) {
        ssize_t n = ::read(fd, p + done, size - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            failed = true;
            break;
        }
        if (n == 0) break;
        done += static_cast<std::size_t>(n);
    }
    ::close(fd);
    if (bytesRead != nullptr) *bytesRead = done;
    return failed ? kFalse : kTrue;
}

BOOL ReplaceFileContents(const char* path, const void* data, std::size_t size) {
    if (path == nullptr || path[0] == '\0') return kFalse;
    std::string target(path);
    std::string directory = DirectoryOf(target);
    std::string pattern = target + ".XXXXXX";
    std::string temp = pattern;
    int fd = ::mkstemp(temp.data());
    if (fd < 0) return kFalse;
    // A new file gets 0644 (less the umask's denials); an old one keeps its mode.
    struct stat st;
    mode_t mode = 0644;
    if (::stat(path, &st) == 0) {
        mode = st.st_mode & 07777;
    } else {
        mode_t mask = ::umask(0);
        ::umask(mask);
        mode &= ~mask;
    }
    bool ok = ::fchmod(fd, mode) == 0 && WriteAll(fd, data, size) && ::fsync(fd) == 0;
    if (::close(fd) != 0) ok = false;
    if (ok && ::rename(temp.c_str(), path) != 0) ok = false;
    if (!ok) {
        ::unlink(temp.c_str());
        return kFalse;
    }
    // Make the rename itself durable.
    int dirFd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        ::fsync(dirFd);
        ::close(dirFd);
    }
    return kTrue;
}

BOOL AppendToFile(const char* path, const void* data, std::size_t size) {
    if (path == nullptr || path[0] == '\0') return kFalse;
    int fd = OpenRegularFile(path, O_WRONLY | O_CREAT | O_APPEND, 0644, 0);
    if (fd < 0) return kFalse;
    WriteAll(fd, data, size); // write errors inside an opened file are not reported
    ::close(fd);
    return kTrue;
}
