// Sleeping, the millisecond tick count and the wave sound of the real platform layer.
//
// Sound: DEVO.WAV is looked at (it must be a readable RIFF/WAVE file) but this build has no
// audio output, so sndPlaySoundA is silently nothing and reports that nothing was played.
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <sched.h>

#include "platform/posix/window_thread_wait.h"
#include "platform/window.h"

namespace {

std::atomic<WindowThreadSleep> Sleeper{nullptr};

// Suspends the calling thread for `ms` milliseconds, also across signals.
void SuspendFor(DWORD ms) {
    if (ms == 0) {
        sched_yield();
        return;
    }
    timespec until{};
    clock_gettime(CLOCK_MONOTONIC, &until);
    until.tv_sec += static_cast<time_t>(ms / 1000);
    until.tv_nsec += static_cast<long>(ms % 1000) * 1000000L;
    if (until.tv_nsec >= 1000000000L) {
        until.tv_sec += 1;
        until.tv_nsec -= 1000000000L;
    }
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) {
    }
}

// Whether `path` names a readable RIFF/WAVE file.
bool IsWaveFile(const char* path) {
    std::FILE* file = std::fopen(path, "rb");
    if (file == nullptr) return false;
    char header[12];
    bool wave = std::fread(header, 1, sizeof header, file) == sizeof header &&
                std::memcmp(header, "RIFF", 4) == 0 && std::memcmp(header + 8, "WAVE", 4) == 0;
    std::fclose(file);
    return wave;
}

} // namespace

void SetWindowThreadSleep(WindowThreadSleep sleeper) {
    Sleeper.store(sleeper);
}

void Sleep(DWORD ms) {
    WindowThreadSleep sleeper = Sleeper.load();
    if (sleeper != nullptr && sleeper(ms)) return;
    SuspendFor(ms);
}

DWORD GetTickCount() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    unsigned long long ms = static_cast<unsigned long long>(now.tv_sec) * 1000ULL +
                            static_cast<unsigned long long>(now.tv_nsec / 1000000L);
    return static_cast<DWORD>(ms); // wraps at 2^32 like the original
}

BOOL sndPlaySoundA(const char* path, UINT flags) {
    (void)flags;
    if (path == nullptr || !IsWaveFile(path)) return 0; // no file: silently nothing
    return 0; // no audio device in this build: silently nothing
}
