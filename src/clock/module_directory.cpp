// The program's own directory and the paths of the files beside the program.
#include "clock/module_directory.h"

#include <cstdio>
#include <cstring>

#include "platform/files.h"

char ModuleDirectory[kModuleDirectorySize] = {};

int FillModuleDirectory() {
    if (GetModuleDirectory(ModuleDirectory, kModuleDirectorySize) == 0) {
        ModuleDirectory[0] = '\0';
        return 0;
    }
    return 1;
}

int ModuleFilePath(const char* bareName, char* path, std::size_t size) {
    if (path == nullptr || size == 0) return 0;
    int length =
        std::snprintf(path, size, "%s%s", ModuleDirectory, bareName != nullptr ? bareName : "");
    if (length < 0 || static_cast<std::size_t>(length) >= size) {
        path[0] = '\0';
        return 0;
    }
    return 1;
}
