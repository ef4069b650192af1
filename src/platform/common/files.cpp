// Plain files for the platform layer: the program's and the configuration's directories,
// reading the start of a file, atomic replacement (temporary file, fsync, rename) and
// appending to a log.
#include "platform/files.h"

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

DWORD GetModuleDirectory(char* buffer, DWORD size) {
    const char* home = std::getenv("QUORVANE_HOME");
    if (home != nullptr && home[0] != '\0') return CopyOut(WithSlash(home), buffer, size);
    char exe[PATH_MAX];
    ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n <= 0) return CopyOut("", buffer, size);
    exe[n] = '\0';
    std::string path(exe);
    std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return CopyOut("", buffer, size);
    return CopyOut(path.substr(0, slash + 1), buffer, size);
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
    // Non-blocking, so that a FIFO in the file's place cannot hang the caller.
    int fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return kFalse;
    struct stat st;
    if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        ::close(fd);
        return kFalse;
    }
    std::size_t done = 0;
    char* p = static_cast<char*>(buffer);
    while (done < size) {
        ssize_t n = ::read(fd, p + done, size - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (n == 0) break;
        done += static_cast<std::size_t>(n);
    }
    ::close(fd);
    if (bytesRead != nullptr) *bytesRead = done;
    return kTrue;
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
    int fd = ::open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NONBLOCK, 0644);
    if (fd < 0) return kFalse;
    WriteAll(fd, data, size); // write errors inside an opened file are not reported
    ::close(fd);
    return kTrue;
}
