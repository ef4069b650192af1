// The fake platform's plain text viewer: ShowTextFile records the file it was asked to show
// and "shows" it when the viewer is available (the default) and the file can be read.
// Thread-safe; Reset() between tests.
#pragma once

#include <string>
#include <vector>

#include "platform/main_window.h"

namespace FakeViewer {

struct Shown {
    std::string path;
    std::string title;
    BOOL result = 0;
};

void Reset();                      // available, nothing shown
void SetAvailable(bool available); // false: every ShowTextFile fails
std::vector<Shown> Calls();        // every ShowTextFile, in order

} // namespace FakeViewer
