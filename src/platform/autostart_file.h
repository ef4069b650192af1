// Platform layer: the desktop's autostart entry of the program, the file that has the session
// start it at login ($XDG_CONFIG_HOME/autostart/quorvane.desktop). Only a regular file there is
// read, replaced or removed: a symbolic link, a FIFO or anything else in its place is refused,
// never followed, opened or written through.
#pragma once

#include <string>

#include "platform/types.h"

// What is at the entry's place.
enum class AutostartFileState {
    Absent,  // nothing
    Regular, // a regular file; its text read
    Refused, // something else (a link, a FIFO, a directory...) or a file that cannot be read
};

// $XDG_CONFIG_HOME/autostart/quorvane.desktop (an absolute XDG_CONFIG_HOME), else
// $HOME/.config/autostart/quorvane.desktop; "" when neither names a directory.
std::string GetAutostartFilePath();

// Looks at `path`; for a regular file of at most 64 KiB `*text` gets its contents.
AutostartFileState ReadAutostartFile(const std::string& path, std::string* text);

// Writes `text` as the file at `path` (its directory made when missing), replacing a regular
// file atomically. Refuses (0) when anything but a regular file is in the way.
BOOL WriteAutostartFile(const std::string& path, const std::string& text);

// Removes the regular file at `path`. Nonzero when it is gone; 0 when it could not be removed
// or something other than a regular file is there (left alone).
BOOL RemoveAutostartFile(const std::string& path);
