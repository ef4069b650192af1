// Reading the end of one of the program's files (a log that may have grown long), opened as
// every data file is: no final symbolic link, no FIFO or device, only a regular file.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/common/regular_file.h"
#include "platform/files.h"

BOOL ReadFileEnd(const char* path, void* buffer, std::size_t size, std::size_t* bytesRead,
                 std::size_t* fileSize) {
    if (bytesRead != nullptr) *bytesRead = 0;
    if (fileSize != nullptr) *fileSize = 0;
    if (path == nullptr) return kFalse;
    int fd = OpenRegularFile(path, O_RDONLY, 0, 0);
    if (fd < 0) return kFalse;
    struct stat status;
    if (::fstat(fd, &status) != 0) {
        ::close(fd);
        return kFalse;
    }
    const std::size_t length = static_cast<std::size_t>(status.st_size);
    const std::size_t start = length > size ? length - size : 0;
    std::size_t done = 0;
    // Only what the file held when it was opened: a line appended meanwhile waits for the
    // next read.
    const bool failed = !ReadAt(fd, buffer, length - start, static_cast<off_t>(start), &done);
    ::close(fd);
    if (bytesRead != nullptr) *bytesRead = done;
    if (fileSize != nullptr) *fileSize = length;
    return failed ? kFalse : kTrue;
}
