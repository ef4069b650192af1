// Plain files for the platform layer: the program's, the data and the configuration
// directories, the read-only files that come with the program, reading the start of a file,
// atomic replacement (temporary file, fsync, rename) and appending to a log.
#include "platform/files.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <string>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/common/regular_file.h"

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

// The running program's own file, or "" when it cannot be found.
std::string ProgramFile() {
    char exe[PATH_MAX];
    ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n <= 0 || n >= static_cast<ssize_t>(sizeof exe - 1)) return ""; // unknown or cut
    exe[n] = '\0';
    return exe;
}

std::string ShareDirectory(const std::string& program);
bool IsDirectory(const std::string& path);

// The running program's directory with its '/', or "" when it cannot be found. The service
// without a display (quorvane-headless) is installed in <prefix>/libexec/quorvane/ and is the
// same program as <prefix>/bin/quorvane: it counts as living there, so it finds the same
// read-only files, data directory and clock helper.
std::string ProgramDirectory() {
    std::string path = ProgramFile();
    std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return "";
    std::string directory = path.substr(0, slash + 1);
    const std::string libexec = "/libexec/quorvane/";
    if (directory.size() > libexec.size() &&
        directory.compare(directory.size() - libexec.size(), libexec.size(), libexec) == 0) {
        const std::string bin = directory.substr(0, directory.size() - libexec.size()) + "/bin/";
        if (IsDirectory(ShareDirectory(bin))) return bin;
    }
    return directory;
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

// <program directory>/../lib/quorvane/, where an installation keeps the programs of its own.
std::string LibDirectory(const std::string& program) {
    const std::string share = ShareDirectory(program);
    return share.empty() ? "" : share.substr(0, share.size() - 15) + "lib/quorvane/";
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

// Temporary files of a replacement are named "<name>.tmp-<pid>-<random>" beside the target.
constexpr const char* kTempTag = ".tmp-";

// A temporary file older than this whose writer's process id is alive again (reused) is
// taken for a leftover too.
constexpr time_t kStaleTemporaryAge = 3600;

// Removes what killed saves of `base` left in `directory`: a temporary file whose
// writing process is gone (or that is an hour old) and whose lock nobody holds. A writer
// holds an flock on its temporary file from creation to rename.
void RemoveStaleTemporaries(const std::string& directory, const std::string& base) {
    DIR* dir = ::opendir(directory.c_str());
    if (dir == nullptr) return;
    const std::string prefix = base + kTempTag;
    const time_t now = ::time(nullptr);
    while (dirent* entry = ::readdir(dir)) {
        const char* name = entry->d_name;
        if (std::strncmp(name, prefix.c_str(), prefix.size()) != 0) continue;
        const char* digits = name + prefix.size();
        char* end = nullptr;
        errno = 0;
        long pid = std::strtol(digits, &end, 10);
        if (end == digits || *end != '-' || errno != 0 || pid <= 0 || pid > INT_MAX) continue;
        int fd = ::openat(::dirfd(dir), name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) continue;
        struct stat st;
        bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
        bool writerGone = ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
        bool old = now - st.st_mtime > kStaleTemporaryAge;
        if (regular && (writerGone || old) && ::flock(fd, LOCK_EX | LOCK_NB) == 0)
            ::unlinkat(::dirfd(dir), name, 0);
        ::close(fd);
    }
    ::closedir(dir);
}

// Creates a new temporary file beside `target` with `mode` (less the umask); -1 with errno
// when the directory refuses it.
int CreateTemporary(const std::string& target, mode_t mode, std::string& temp) {
    static std::atomic<unsigned> counter{0};
    for (int attempt = 0; attempt < 100; ++attempt) {
        unsigned random = 0;
        if (::getrandom(&random, sizeof random, GRND_NONBLOCK) != sizeof random)
            random = static_cast<unsigned>(::time(nullptr)) * 2654435761u;
        random ^= counter.fetch_add(1) * 40503u;
        char suffix[48];
        std::snprintf(suffix, sizeof suffix, "%s%ld-%08x", kTempTag, static_cast<long>(::getpid()),
                      random);
        temp = target + suffix;
        int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    errno = EEXIST;
    return -1;
}

// Rewrites an existing regular file in its place: for a directory that refuses new files.
// Not atomic: a crash in the middle can leave the file short.
BOOL WriteInPlace(const char* path, const void* data, std::size_t size) {
    int fd = ::open(path, O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return kFalse;
    struct stat st;
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    // The kernel drops set-id bits when an unprivileged writer writes; drop them for anyone.
    if (ok && (st.st_mode & 07000) != 0) static_cast<void>(::fchmod(fd, st.st_mode & 0777));
    ok = ok && ::ftruncate(fd, 0) == 0 && WriteAll(fd, data, size) && ::fsync(fd) == 0;
    if (::close(fd) != 0) ok = false;
    return ok ? kTrue : kFalse;
}

} // namespace

DWORD GetProgramDirectory(char* buffer, DWORD size) {
    return Fit(ProgramDirectory(), buffer, size);
}

DWORD GetProgramFilePath(char* buffer, DWORD size) {
    return Fit(ProgramFile(), buffer, size);
}

DWORD GetClockHelperFile(char* buffer, DWORD size) {
    const std::string program = ProgramDirectory();
    if (program.empty()) return Fit("", buffer, size);
    if (!IsDirectory(ShareDirectory(program))) return Fit(program + "quorvane-clock", buffer, size);
    const std::string share = ShareDirectory(program); // <prefix>/share/quorvane/
    return Fit(share.substr(0, share.size() - 15) + "libexec/quorvane/quorvane-clock", buffer,
               size);
}

DWORD GetHeadlessProgramFile(char* buffer, DWORD size) {
    const std::string program = ProgramDirectory();
    if (program.empty()) return Fit("", buffer, size);
    if (!IsDirectory(ShareDirectory(program)))
        return Fit(program + "quorvane-headless", buffer, size);
    const std::string share = ShareDirectory(program); // <prefix>/share/quorvane/
    return Fit(share.substr(0, share.size() - 15) + "libexec/quorvane/quorvane-headless", buffer,
               size);
}

BOOL IsInstalledCopy() {
    const std::string program = ProgramDirectory();
    return !program.empty() && IsDirectory(ShareDirectory(program)) ? kTrue : kFalse;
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
    std::string places[4];
    const char* home = std::getenv("QUORVANE_HOME");
    if (home != nullptr && home[0] != '\0') places[0] = WithSlash(home);
    places[1] = program;
    places[2] = ShareDirectory(program);
    places[3] = LibDirectory(program);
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
    const bool failed = !ReadAt(fd, buffer, size, 0, &done);
    ::close(fd);
    if (bytesRead != nullptr) *bytesRead = done;
    return failed ? kFalse : kTrue;
}

BOOL ReplaceFileContents(const char* path, const void* data, std::size_t size) {
    if (path == nullptr || path[0] == '\0') return kFalse;
    std::string target(path);
    std::string directory = DirectoryOf(target);
    std::size_t slash = target.find_last_of('/');
    std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
    if (base.empty()) return kFalse;

    struct stat old;
    bool exists = ::lstat(path, &old) == 0;
    if (exists && S_ISDIR(old.st_mode)) return kFalse;
    bool oldIsFile = exists && S_ISREG(old.st_mode);

    RemoveStaleTemporaries(directory, base);

    // Created with the old file's permission bits (the umask applies; fchmod restores them
    // below), a new file with 0644 less the umask. Never a set-id or sticky bit.
    const mode_t mode = oldIsFile ? (old.st_mode & 0777) : 0644;
    std::string temp;
    int fd = CreateTemporary(target, mode, temp);
    if (fd < 0) {
        // A directory that refuses new files may still hold a file we may write.
        if ((errno == EACCES || errno == EPERM || errno == EROFS) && oldIsFile)
            return WriteInPlace(path, data, size);
        return kFalse;
    }
    // Held until the file is renamed or removed: the sweep of another save leaves it alone.
    ::flock(fd, LOCK_EX);
    bool ok = true;
    if (oldIsFile) {
        // Keep the old owner where we may (root saving another user's file); keep its group
        // when we belong to it. Failing that, the file is ours, still without set-id bits.
        int owned = 0; // a refusal leaves the file ours, which is the fallback
        if (::geteuid() == 0)
            owned = ::fchown(fd, old.st_uid, old.st_gid);
        else if (old.st_gid != ::getegid())
            owned = ::fchown(fd, static_cast<uid_t>(-1), old.st_gid);
        static_cast<void>(owned);
        ok = ::fchmod(fd, mode) == 0;
    }
    ok = ok && WriteAll(fd, data, size) && ::fsync(fd) == 0;
    if (ok && ::rename(temp.c_str(), path) != 0) ok = false;
    if (!ok) ::unlink(temp.c_str());
    ::close(fd); // written and flushed already: its lock goes with it
    if (!ok) return kFalse;
    // Make the rename itself durable.
    int dirFd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        ::fsync(dirFd);
        ::close(dirFd);
    }
    return kTrue;
}

void RemoveReplacementLeftovers(const char* path) {
    if (path == nullptr || path[0] == '\0') return;
    std::string target(path);
    std::size_t slash = target.find_last_of('/');
    std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
    if (!base.empty()) RemoveStaleTemporaries(DirectoryOf(target), base);
}

BOOL AppendToFile(const char* path, const void* data, std::size_t size) {
    if (path == nullptr || path[0] == '\0') return kFalse;
    int fd = OpenRegularFile(path, O_WRONLY | O_CREAT | O_APPEND, 0644, 0);
    if (fd < 0) return kFalse;
    WriteAll(fd, data, size); // write errors inside an opened file are not reported
    ::close(fd);
    return kTrue;
}
