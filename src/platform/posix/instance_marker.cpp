// The single-instance marker: a lock file named like the marker, held with an exclusive flock
// while a copy runs. Taking the lock is the test: one non-blocking LOCK_EX either succeeds
// (this copy runs) or finds another copy's lock, so two copies started at once never both
// pass; the lock ends with the process, so a crashed copy leaves nothing that blocks the next.
// Where the file lies follows the clock in use (see MarkerPathFor): on the machine's clock the
// group's runtime directory /run/quorvane, made by the installed layout, where only root and
// the group quorvane may create files; /run/lock without it. The file is opened read-only
// (a lock needs no more), never through a link, never a FIFO or device; it is made readable by
// all who may reach its directory, so every member of the group can lock the one file.
#include "platform/instance_marker.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/clock.h"
#include "platform/posix/clock_handover.h"

namespace {

constexpr ATOM kMarkerAtom = 0xC001; // the one atom number this layer hands out

// The machine-wide places of the marker for the machine's clock.
constexpr const char* kGroupDirectory = "/run/quorvane";
constexpr const char* kSharedDirectory = "/run/lock";

struct MarkerGlobals {
    std::mutex lock;     // guards the two fields below
    int descriptor = -1; // the marker file this process holds locked, -1 none
    std::string path;    // its path
};
MarkerGlobals Marker;

bool IsDirectory(const char* path) {
    struct stat info {};
    return path != nullptr && path[0] == '/' && stat(path, &info) == 0 && S_ISDIR(info.st_mode);
}

// A directory only root and its group may write (and no link in its place).
bool IsGroupDirectory(const char* path) {
    struct stat info {};
    return path != nullptr && path[0] == '/' && lstat(path, &info) == 0 && S_ISDIR(info.st_mode) &&
           info.st_uid == 0 && (info.st_mode & S_IWOTH) == 0;
}

// Opens the marker file, making it when missing: a regular file (of this user unless
// `anyOwner`), or -1 with errno set.
int OpenMarker(const std::string& path, bool anyOwner) {
    constexpr int kFlags = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
    int fd = -1;
    // First an existing file, then a new one: an O_CREAT open of another user's file in a
    // sticky world-writable directory may be refused where a plain open is not.
    for (int attempt = 0; attempt < 3 && fd < 0; ++attempt) {
        fd = open(path.c_str(), kFlags);
        if (fd >= 0 || errno != ENOENT) break;
        fd = open(path.c_str(), kFlags | O_CREAT | O_EXCL, 0644);
        if (fd >= 0) {
            fchmod(fd, 0644); // readable by every copy that may reach it, whatever the umask
        } else if (errno != EEXIST) {
            break;
        }
    }
    if (fd < 0) return -1;
    struct stat info {};
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || (!anyOwner && info.st_uid != getuid())) {
        close(fd);
        errno = EACCES;
        return -1;
    }
    return fd;
}

// The marker file of `name` for the clock in use.
std::string MarkerPath(const char* name, bool* anyOwner) {
    // QUORVANE_CLOCK chooses the clock once for the process, by this same rule.
    const bool machineClock = !ClockTextIsVirtual(std::getenv("QUORVANE_CLOCK"));
    return MarkerPathFor(name, machineClock, kGroupDirectory, kSharedDirectory,
                         std::getenv("XDG_RUNTIME_DIR"), anyOwner);
}

} // namespace

std::string MarkerPathFor(const char* name, bool machineClock, const char* groupDirectory,
                          const char* sharedDirectory, const char* runtimeDirectory,
                          bool* anyOwner) {
    *anyOwner = machineClock;
    if (name == nullptr || *name == '\0' || std::strchr(name, '/') != nullptr) return {};
    if (machineClock)
        return std::string(IsGroupDirectory(groupDirectory) ? groupDirectory : sharedDirectory) +
               "/" + name;
    if (IsDirectory(runtimeDirectory)) return std::string(runtimeDirectory) + "/" + name;
    return "/tmp/" + std::string(name) + "." + std::to_string(getuid());
}

ATOM GlobalFindAtomA(const char* name) {
    bool anyOwner = false;
    const std::string path = MarkerPath(name, &anyOwner);
    std::lock_guard<std::mutex> hold(Marker.lock);
    return !path.empty() && Marker.descriptor >= 0 && Marker.path == path ? kMarkerAtom : 0;
}

ATOM TakeMarkerAtom(const char* name) {
    bool anyOwner = false;
    const std::string path = MarkerPath(name, &anyOwner);
    std::lock_guard<std::mutex> hold(Marker.lock);
    if (Marker.descriptor >= 0 && Marker.path == path && !path.empty()) {
        SetLastError(ERROR_SUCCESS);
        return kMarkerAtom;
    }
    if (path.empty() || Marker.descriptor >= 0) {
        SetLastError(ERROR_ACCESS_DENIED);
        return 0;
    }
    const int fd = OpenMarker(path, anyOwner);
    if (fd < 0) {
        SetLastError(ERROR_ACCESS_DENIED);
        return 0;
    }
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        close(fd);
        SetLastError(error == EWOULDBLOCK ? ERROR_ALREADY_EXISTS : ERROR_ACCESS_DENIED);
        return 0;
    }
    Marker.descriptor = fd;
    Marker.path = path;
    SetLastError(ERROR_SUCCESS);
    return kMarkerAtom;
}

ATOM GlobalDeleteAtom(ATOM atom) {
    std::lock_guard<std::mutex> hold(Marker.lock);
    if (atom != kMarkerAtom || Marker.descriptor < 0) return 0;
    // The file stays: removing it could let a copy lock a name no later copy can see.
    close(Marker.descriptor);
    Marker.descriptor = -1;
    Marker.path.clear();
    return 0;
}
