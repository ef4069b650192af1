// Reading the desktop's application entries (.desktop files): which file holds an entry, what
// its [Desktop Entry] group says, and turning its Exec line into the argument list that starts
// the program on one file. Pure text work: the files are read by the caller.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// What an entry says about starting its program.
struct DesktopEntry {
    std::string exec;      // the Exec value, its string escapes (\s \n \t \r \\) undone
    bool terminal = false; // Terminal=true: the program needs a terminal
    bool hidden = false;   // Hidden=true: the entry counts as deleted
};

// Reads the [Desktop Entry] group of the file's `text`. False when there is no such group.
bool ReadDesktopEntry(std::string_view text, DesktopEntry* entry);

// The argument list of `exec` (an Exec value) for the one file `file`: split at blanks, double
// quotes keep blanks (inside them \" \` \$ \\ stand for the character), a backslash outside
// quotes keeps the next character; %f %F %u %U give the file, a code standing alone as one
// whole argument whatever characters the file name holds; %% gives %; every other code (%i %c
// %k and the old ones) is dropped, and an argument that held only dropped codes goes with them.
// Without any file code the file is added as the last argument. False for a line that cannot
// be read (an open quote, no program, a program named by a file code).
bool ExpandExecLine(std::string_view exec, const std::string& file, std::vector<std::string>* argv);

// The files below the applications directory `directory` (ending in '/') that may hold the
// entry with the desktop id `id`: <directory><id>, then the ids with their dashes read as
// subdirectories from the left ("kde-foo.desktop" is also "kde/foo.desktop"). Empty for an id
// that is not a plain "<name>.desktop" file name.
std::vector<std::string> DesktopFileCandidates(const std::string& directory, std::string_view id);
