// Where the program's files live. ModuleDirectory is the data directory: the files the
// program writes (DEVO.HIS, DEVO.LOG, ZODAZUZI.LOG) are named by appending their bare name to
// it (ModuleFilePath). The read-only files that come with the program (DEVO.WAV, DEVO.HLP,
// DEVO.HLD, DEVO351.TXT, ZIZODI) are looked up beside the program, then in the installation's
// share/quorvane/ (ResourceFilePath). The settings file NUV.INI is neither.
#pragma once

#include <cstddef>

inline constexpr std::size_t kModuleDirectorySize = 499; // 498 characters and the NUL

// The data directory with its trailing '/'. Filled once by start-up before any other thread
// runs (FillModuleDirectory); tests may fill it themselves. Empty until then, and when start-up
// refused the directory: every data file then fails to open, none lands in the current
// directory.
extern char ModuleDirectory[kModuleDirectorySize];

// Fills ModuleDirectory from the platform (QUORVANE_HOME; a writable, not installed, program
// directory; the user's state directory) and checks that the program's own directory fits
// too. Returns 1 when both do; else 0 with ModuleDirectory "" and, when `message` is not null,
// a sentence for the user in it (for instance that the name is too long, with its length).
// Start-up does not go on after a 0.
int FillModuleDirectory(char* message = nullptr, std::size_t messageSize = 0);

// Writes ModuleDirectory + `bareName` into `path`. Returns 1, or 0 when ModuleDirectory is
// empty or the result does not fit in size - 1 characters (path is then "").
int ModuleFilePath(const char* bareName, char* path, std::size_t size);

// Writes the path of the read-only file `bareName` into `path`. Returns 1, or 0 when no path
// can be named or it does not fit (path is then "").
int ResourceFilePath(const char* bareName, char* path, std::size_t size);
