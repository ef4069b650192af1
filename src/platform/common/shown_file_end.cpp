// The text a viewer shows of the end of a long file: whole lines only, and a first line that
// says that the start is left out.
#include "platform/common/shown_file_end.h"

#include <cstring>

std::string ShownFileEnd(const char* data, std::size_t size, std::size_t fileSize) {
    if (data == nullptr) size = 0;
    if (fileSize <= size) return std::string(data != nullptr ? data : "", size);
    std::size_t start = 0;
    // What was read may begin inside a line: up to its first newline it is dropped (a line that
    // happened to begin exactly there goes with it).
    if (const void* newline = std::memchr(data, '\n', size)) {
        const std::size_t after = static_cast<const char*>(newline) - data + 1;
        if (after < size) start = after; // a line begins within what was read
    }
    const std::size_t leftOut = fileSize - size + start;
    std::string text = "[Only the end is shown: the first " + std::to_string(leftOut) + " of " +
                       std::to_string(fileSize) + " bytes are left out.]\n\n";
    text.append(data + start, size - start);
    return text;
}
