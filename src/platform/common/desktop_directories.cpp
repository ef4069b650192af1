// The desktop's applications directories from the XDG base-directory variables.
#include <cstdlib>
#include <string>

#include "platform/common/directory_list.h"
#include "platform/desktop.h"

namespace {

// Callers pass only text that starts with '/', so back() always has a character to look at.
std::string WithSlash(std::string directory) {
    if (directory.back() != '/') directory += '/';
    return directory;
}

} // namespace

// The user's data directory comes first, then every absolute entry of XDG_DATA_DIRS in order, each
// ending in "applications/".
std::vector<std::string> GetApplicationDirectories() {
    std::vector<std::string> directories;
    const char* dataHome = std::getenv("XDG_DATA_HOME");
    const char* home = std::getenv("HOME");
    // A relative or empty XDG_DATA_HOME falls back to HOME; when neither is absolute, no user
    // directory is listed.
    if (dataHome != nullptr && dataHome[0] == '/')
        directories.push_back(WithSlash(dataHome) + "applications/");
    else if (home != nullptr && home[0] == '/')
        directories.push_back(WithSlash(home) + ".local/share/applications/");
    const char* dataDirs = std::getenv("XDG_DATA_DIRS");
    // Unset or empty, the default list gives "/usr/local/share/applications/" and then
    // "/usr/share/applications/".
    const std::string list =
        dataDirs != nullptr && dataDirs[0] != '\0' ? dataDirs : "/usr/local/share/:/usr/share/";
    for (const std::string& entry : AbsoluteDirectories(list))
        directories.push_back(entry + "applications/");
    return directories;
}
