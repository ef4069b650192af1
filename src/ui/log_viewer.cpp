// The two log commands: DEVO.LOG or ZODAZUZI.LOG from the data directory, shown in the plain
// read-only viewer.
#include "ui/log_viewer.h"

#include "clock/module_directory.h"
#include "platform/files.h"
#include "platform/main_window.h"

int OpenLogFile(const char* bareName) {
    char path[kModuleDirectorySize + 32];
    char probe[1];
    // Only a regular file that can be read counts as there.
    if (!ModuleFilePath(bareName, path, sizeof path) ||
        !ReadFileStart(path, probe, sizeof probe, nullptr))
        return 1;
    return ShowTextFile(path, bareName) ? 0 : 2;
}
