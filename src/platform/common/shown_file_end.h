// What a viewer shows of a long file of which only the end was read (ReadFileEnd): the lines
// that begin within what was read, after a line that says how much of the start was left out.
#pragma once

#include <cstddef>
#include <string>

// `data` holds the last `size` bytes of a file that was `fileSize` bytes long. When that is
// the whole file, the text is `data` as it stands. Otherwise the piece of a line it starts
// with is dropped (unless no line begins within it), and a line saying how many bytes of
// the start are not shown comes first.
std::string ShownFileEnd(const char* data, std::size_t size, std::size_t fileSize);
