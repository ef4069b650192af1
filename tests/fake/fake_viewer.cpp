// The fake plain text viewer: records what it was asked to show.
#include "fake_viewer.h"

#include <mutex>

#include "platform/files.h"

namespace {

// Lock guards Available and Recorded; ShowTextFile does its file probe before taking it.
std::mutex Lock;
bool Available = true;
std::vector<FakeViewer::Shown> Recorded;

} // namespace

namespace FakeViewer {

void Reset() {
    std::lock_guard<std::mutex> hold(Lock);
    Available = true;
    Recorded.clear();
}

void SetAvailable(bool available) {
    std::lock_guard<std::mutex> hold(Lock);
    Available = available;
}

std::vector<Shown> Calls() {
    std::lock_guard<std::mutex> hold(Lock);
    return Recorded;
}

} // namespace FakeViewer

BOOL ShowTextFile(const char* path, const char* title) {
    char probe[1];
    // The file counts as readable only when ReadFileStart accepts a one-byte read; a null path is
    // never probed.
    const bool readable = path != nullptr && ReadFileStart(path, probe, sizeof probe, nullptr);
    std::lock_guard<std::mutex> hold(Lock);
    // Failing calls are recorded too, null path or title as empty; the result is true only when
    // the viewer is available and the probe succeeded.
    FakeViewer::Shown shown{path != nullptr ? path : "", title != nullptr ? title : "",
                            Available && readable ? kTrue : kFalse};
    Recorded.push_back(shown);
    return shown.result;
}
