// A file held exclusively while it is open (the host log): flock(LOCK_EX) taken without
// waiting before the file is emptied, so a second opener fails and truncates nothing. Only a
// regular file is used: a symbolic link in its place is not followed and a FIFO does not block.
#include "platform/exclusive_file.h"

#include "platform/common/regular_file.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

struct ExclusiveFile {
    int fd; // open for writing, flock(LOCK_EX) held
};

HXFILE CreateExclusiveFile(const char* path) {
    if (path == nullptr || path[0] == '\0') return nullptr;
    // No O_TRUNC here: the file is emptied only once it is known to be a regular file we hold.
    int fd = OpenRegularFile(path, O_WRONLY | O_CREAT, 0644, 0);
    if (fd < 0) return nullptr;
    if (flock(fd, LOCK_EX | LOCK_NB) != 0 || ftruncate(fd, 0) != 0) {
        close(fd);
        return nullptr;
    }
    return new ExclusiveFile{fd};
}

DWORD SetFilePointer(HXFILE file, LONG distance, DWORD method) {
    if (file == nullptr) return INVALID_SET_FILE_POINTER;
    int whence = method == FILE_BEGIN ? SEEK_SET : method == FILE_CURRENT ? SEEK_CUR : SEEK_END;
    off_t position = lseek(file->fd, distance, whence);
    if (position < 0 || position >= static_cast<off_t>(INVALID_SET_FILE_POINTER))
        return INVALID_SET_FILE_POINTER;
    return static_cast<DWORD>(position);
}

BOOL LockFile(HXFILE file, DWORD, DWORD) {
    return file != nullptr ? kTrue : kFalse;
}

BOOL UnlockFile(HXFILE file, DWORD, DWORD) {
    return file != nullptr ? kTrue : kFalse;
}

BOOL WriteFile(HXFILE file, const void* buffer, DWORD count, DWORD* bytesWritten) {
    DWORD done = 0;
    BOOL ok = file != nullptr ? kTrue : kFalse;
    const char* bytes = static_cast<const char*>(buffer);
    while (ok && done < count) {
        ssize_t n = write(file->fd, bytes + done, count - done);
        if (n > 0)
            done += static_cast<DWORD>(n);
        else if (n < 0 && errno == EINTR)
            continue;
        else
            ok = kFalse;
    }
    if (bytesWritten != nullptr) *bytesWritten = done;
    return ok;
}

BOOL CloseHandle(HXFILE file) {
    if (file == nullptr) return kFalse;
    int result = close(file->fd); // releases the flock with the last descriptor
    delete file;
    return result == 0 ? kTrue : kFalse;
}

BOOL IsFileHeldExclusively(const char* path) {
    if (path == nullptr) return kFalse;
    int fd = OpenRegularFile(path, O_RDONLY, 0, 0);
    if (fd < 0) return kFalse;
    // A shared lock is refused exactly while someone holds the exclusive one.
    BOOL held = flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK ? kTrue : kFalse;
    close(fd);
    return held;
}
