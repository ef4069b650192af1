// A colon-separated list of directories (PATH, XDG_DATA_DIRS) as the absolute entries it holds.
#pragma once

#include <string>
#include <vector>

// Every absolute entry of `list`, in order, each ending in '/'; empty and relative entries are
// left out (a relative one would name a place that depends on the current directory).
inline std::vector<std::string> AbsoluteDirectories(const std::string& list) {
    std::vector<std::string> directories;
    std::size_t start = 0;
    while (start <= list.size()) {
        std::size_t end = list.find(':', start);
        if (end == std::string::npos) end = list.size();
        std::string entry = list.substr(start, end - start);
        start = end + 1;
        if (entry.empty() || entry[0] != '/') continue;
        if (entry.back() != '/') entry += '/';
        directories.push_back(std::move(entry));
    }
    return directories;
}
