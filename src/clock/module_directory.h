// The program's own directory: every file that lives beside the program (DEVO.HIS, DEVO.LOG,
// ZODAZUZI.LOG, the help files, ZIZODI) is named by appending its bare name to it.
#pragma once

#include <cstddef>

inline constexpr std::size_t kModuleDirectorySize = 499; // 498 characters and the NUL

// The directory with its trailing '/'. Filled once by start-up before any other thread runs
// (FillModuleDirectory); tests may fill it themselves. Empty until then.
extern char ModuleDirectory[kModuleDirectorySize];

// Fills ModuleDirectory from the platform (QUORVANE_HOME overrides the executable's
// directory). Returns 1 when a directory was found, else 0 (ModuleDirectory is then "").
int FillModuleDirectory();

// Writes ModuleDirectory + `bareName` into `path`. Returns 1, or 0 when it does not fit in
// size - 1 characters (path is then "").
int ModuleFilePath(const char* bareName, char* path, std::size_t size);
