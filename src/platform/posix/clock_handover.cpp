// The describer of the clock in use, for programs this process starts (see clock_handover.h).
#include "platform/posix/clock_handover.h"

#include <atomic>
#include <cstring>

namespace {

std::atomic<ClockDescriber> Describer{nullptr}; // set by the clock source when it starts

} // namespace

void SetClockDescriber(ClockDescriber describer) {
    Describer.store(describer);
}

ClockDescriber GetClockDescriber() {
    return Describer.load();
}

bool ClockTextIsVirtual(const char* text) {
    return text != nullptr && std::strncmp(text, "virtual", 7) == 0 &&
           (text[7] == '\0' || text[7] == ':');
}
