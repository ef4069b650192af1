// Opening the program's own files: no final symbolic link, no waiting on a FIFO or a device,
// only regular files of a sane size.
#include "platform/common/regular_file.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

int OpenRegularFile(const char* path, int flags, mode_t mode, off_t maxSize) {
    if (path == nullptr || path[0] == '\0') {
        errno = ENOENT;
        return -1;
    }
    const bool truncate = (flags & O_TRUNC) != 0;
    int fd =
        ::open(path, (flags & ~O_TRUNC) | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, mode);
    if (fd < 0) return -1;
    struct stat st;
    int fault = 0;
    if (::fstat(fd, &st) != 0)
        fault = errno;
    else if (!S_ISREG(st.st_mode))
        fault = EINVAL;
    else if (maxSize > 0 && st.st_size > maxSize)
        fault = EFBIG;
    else if (truncate && ::ftruncate(fd, 0) != 0)
        fault = errno;
    else {
        // Reads and writes of a regular file do not block anyway; clearing the flag keeps
        // later users of the descriptor from seeing EAGAIN on odd file systems.
        int status = ::fcntl(fd, F_GETFL);
        if (status == -1 || ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK) == -1) fault = errno;
    }
    if (fault != 0) {
        ::close(fd);
        errno = fault;
        return -1;
    }
    return fd;
}

bool ReadAt(int fd, void* buffer, std::size_t count, off_t offset, std::size_t* done) {
    *done = 0;
    char* p = static_cast<char*>(buffer);
    while (*done < count) {
        ssize_t n = ::pread(fd, p + *done, count - *done, offset + static_cast<off_t>(*done));
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (n == 0) break;
        *done += static_cast<std::size_t>(n);
    }
    return true;
}
