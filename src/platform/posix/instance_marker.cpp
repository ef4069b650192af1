// The single-instance marker: a lock file named like the marker in $XDG_RUNTIME_DIR (in /tmp,
// with the user's id appended, when that is not set). A running copy holds it with flock;
// the lock ends with the process, so a crashed copy leaves nothing that blocks the next one.
// The file is never followed through a link, never a FIFO or device, and only a regular file
// of this user counts; anything else planted there makes the marker unusable (not found, not
// added) instead of redirecting a write.
#include "platform/instance_marker.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr ATOM kMarkerAtom = 0xC001; // the one atom number this layer hands out

std::mutex Lock;
int HeldDescriptor = -1; // the marker file this process holds locked, -1 none
std::string HeldPath;

// The marker file of `name`, or "" when the name cannot be used as a file name.
std::string MarkerPath(const char* name) {
    if (name == nullptr || *name == '\0' || std::strchr(name, '/') != nullptr) return {};
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    struct stat info {};
    if (runtime != nullptr && runtime[0] == '/' && stat(runtime, &info) == 0 &&
        S_ISDIR(info.st_mode))
        return std::string(runtime) + "/" + name;
    return "/tmp/" + std::string(name) + "." + std::to_string(getuid());
}

// Opens the marker file (creating it when `create`): a regular file of this user, or -1.
int OpenMarker(const std::string& path, bool create) {
    int flags = O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | (create ? O_CREAT : 0);
    int fd = open(path.c_str(), flags, 0600);
    if (fd < 0 && !create) fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return -1;
    struct stat info {};
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != getuid()) {
        close(fd);
        return -1;
    }
    return fd;
}

} // namespace

ATOM GlobalFindAtomA(const char* name) {
    const std::string path = MarkerPath(name);
    if (path.empty()) return 0;
    std::lock_guard<std::mutex> hold(Lock);
    if (HeldDescriptor >= 0 && HeldPath == path) return kMarkerAtom;
    int fd = OpenMarker(path, false);
    if (fd < 0) return 0;
    // A running copy holds it exclusively: a shared lock is refused.
    bool held = flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    close(fd); // also gives up the shared lock when it was taken
    return held ? kMarkerAtom : 0;
}

ATOM GlobalAddAtomA(const char* name) {
    const std::string path = MarkerPath(name);
    if (path.empty()) return 0;
    std::lock_guard<std::mutex> hold(Lock);
    if (HeldDescriptor >= 0) return HeldPath == path ? kMarkerAtom : 0;
    int fd = OpenMarker(path, true);
    if (fd < 0) return 0;
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        close(fd);
        return 0;
    }
    HeldDescriptor = fd;
    HeldPath = path;
    return kMarkerAtom;
}

ATOM GlobalDeleteAtom(ATOM atom) {
    std::lock_guard<std::mutex> hold(Lock);
    if (atom != kMarkerAtom || HeldDescriptor < 0) return 0;
    // The file stays: removing it could let a copy lock a name no later copy can see.
    close(HeldDescriptor);
    HeldDescriptor = -1;
    HeldPath.clear();
    return 0;
}
