// Platform layer: where the desktop keeps the entries (.desktop files) that say how to start
// its applications.
#pragma once

#include <string>
#include <vector>

// The applications directories, most important first, each ending in '/':
// $XDG_DATA_HOME/applications/ (an absolute XDG_DATA_HOME, else
// $HOME/.local/share/applications/), then <dir>/applications/ for each absolute entry of
// $XDG_DATA_DIRS (/usr/local/share/ and /usr/share/ when it is unset or empty). Entries that
// are not absolute are skipped.
std::vector<std::string> GetApplicationDirectories();
