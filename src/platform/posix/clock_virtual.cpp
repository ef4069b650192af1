// The virtual clock source: real elapsed time from CLOCK_MONOTONIC, plus an offset, with an
// optional drift in parts per million. Setting the time moves only the offset; the machine's
// clock is read once, at the start, and never changed. The offset lives in a sealed memory file
// that the program hands to its clock helper, so a set steps it as the helper steps the
// machine's clock (by an offset, in another process); a process without a helper (a test, a
// tool, ZIZODI) steps it itself. The privilege calls succeed and the
// battery clock reads the virtual time in whole seconds, or, with rtc=<file>, the battery
// clock kept in that file (its distance from the machine's clock, written by
// VirtualSetBatteryClock, by ZIZODI G in another process). With QUORVANE_CLOCK_TRACE naming a
// file, every set appends one line to it: the CLOCK_MONOTONIC instant at which the set took
// effect and the virtual time it gave the clock then, both in nanoseconds ("<mono> <virtual>").
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <new>
#include <string>

#include "platform/clock.h"
#include "platform/clock_helper/clock_helper_client.h"
#include "platform/common/regular_file.h"
#include "platform/files.h"
#include "platform/posix/clock_handover.h"
#include "platform/posix/clock_source.h"

namespace {

constexpr std::int64_t kNanosPerSecond = 1'000'000'000;

struct VirtualClock {
    std::mutex lock;                               // guards the bases, the drift and the last set
    std::mutex setLock;                            // one set at a time, from its step to its record
    std::int64_t monotonicBaseNs;                  // CLOCK_MONOTONIC when the clock was started
    std::int64_t realBaseNs;                       // the virtual time then, before the offset
    std::atomic<std::int64_t>* offsetNs = nullptr; // stepped by every set; in the shared page
    int offsetFd = -1;               // the sealed memory file of the page, -1 when it is our own
    std::int32_t driftPpm;           // gain in parts per million
    bool wasSet;                     // SetLocalTime has moved it since it was started
    std::int64_t lastSetMonotonicNs; // CLOCK_MONOTONIC at the instant of the last set
    std::int64_t lastSetVirtualNs;   // the virtual time that set gave it then
    std::atomic<bool> noPrivilege{false}; // raising the right to set the clock is refused
    int traceFd = -1;    // QUORVANE_CLOCK_TRACE opened for appending when the clock started, or -1
    std::string rtcFile; // the file of the battery clock (rtc=), "" none; set when started
};

// Never destroyed: a helper thread may still describe the clock to a program it starts while
// the process exits.
VirtualClock& virtualClock = *new VirtualClock;

static_assert(std::atomic<std::int64_t>::is_always_lock_free,
              "the offset is shared with another process: it must be a plain atomic word");

// The page of the offset, made once: a memory file sealed against shrinking (the helper maps it
// and must never fault on it), mapped here. Without one the offset lives in our memory and no
// helper can step it. Caller holds virtualClock.lock.
void MakeOffsetPageLocked() {
    if (virtualClock.offsetNs != nullptr) return;
    constexpr std::size_t kPage = 4096;
    const int fd = memfd_create("quorvane-virtual-clock", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    void* page = MAP_FAILED;
    if (fd >= 0 && ftruncate(fd, kPage) == 0 &&
        fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_SEAL) == 0)
        page = mmap(nullptr, kPage, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (page == MAP_FAILED) {
        if (fd >= 0) close(fd);
        virtualClock.offsetNs = new std::atomic<std::int64_t>(0);
        return;
    }
    virtualClock.offsetNs = new (page) std::atomic<std::int64_t>(0);
    virtualClock.offsetFd = fd;
}

std::int64_t Nanoseconds(clockid_t id) {
    timespec ts{};
    clock_gettime(id, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * kNanosPerSecond + ts.tv_nsec;
}

// The virtual time at the monotonic instant monotonicNs, in nanoseconds since the epoch.
// Caller holds virtualClock.lock.
std::int64_t VirtualNsAt(std::int64_t monotonicNs) {
    const std::int64_t elapsed = monotonicNs - virtualClock.monotonicBaseNs;
    const __int128 gained = static_cast<__int128>(elapsed) * virtualClock.driftPpm / 1'000'000;
    return virtualClock.realBaseNs + virtualClock.offsetNs->load() + elapsed +
           static_cast<std::int64_t>(gained);
}

// The virtual time now. Caller holds virtualClock.lock.
std::int64_t NowNs() {
    return VirtualNsAt(Nanoseconds(CLOCK_MONOTONIC));
}

void SplitNs(std::int64_t ns, std::int64_t* seconds, std::int32_t* nanos) {
    std::int64_t s = ns / kNanosPerSecond;
    std::int64_t r = ns % kNanosPerSecond;
    if (r < 0) {
        r += kNanosPerSecond;
        --s;
    }
    *seconds = s;
    *nanos = static_cast<std::int32_t>(r);
}

// The virtual clock's reading in the calendar of `convert` (local time or UTC).
void VirtualRead(void (*convert)(std::int64_t, std::int32_t, TimeRecord*), TimeRecord* time) {
    std::int64_t ns;
    {
        std::lock_guard<std::mutex> guard(virtualClock.lock);
        ns = NowNs();
    }
    std::int64_t s;
    std::int32_t n;
    SplitNs(ns, &s, &n);
    convert(s, n, time);
    SetLastError(ERROR_SUCCESS);
}

void VirtualGetLocalTime(TimeRecord* time) {
    VirtualRead(LocalTimeOf, time);
}

void VirtualGetSystemTime(TimeRecord* time) {
    VirtualRead(UtcTimeOf, time);
}

// The set takes effect as of asOfNs: the clock shows the asked time at that monotonic instant.
// The step is the asked time less the clock's time at that instant, added to the offset
// whenever it gets there (by the helper, or here without one), so neither the time since the
// instant, the time spent converting nor the trip to the helper puts the clock behind. The last
// set (and the trace) records the instant it was made as of and the time the clock shows for it,
// read back from the stepped offset (so a step the helper got wrong shows there).
BOOL VirtualSetLocalTime(const TimeRecord* time, std::int64_t asOfNs) {
    std::int64_t nowSeconds;
    std::int32_t nowNanos;
    {
        std::lock_guard<std::mutex> guard(virtualClock.lock);
        SplitNs(VirtualNsAt(asOfNs), &nowSeconds, &nowNanos);
    }
    std::int64_t seconds = 0;
    if (!LocalInstant(*time, nowSeconds, &seconds)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return kFalse;
    }
    const std::int64_t target = seconds * kNanosPerSecond + time->wMilliseconds * 1'000'000LL;
    std::lock_guard<std::mutex> setting(virtualClock.setLock);
    std::int64_t stepNs;
    {
        std::lock_guard<std::mutex> guard(virtualClock.lock);
        stepNs = target - VirtualNsAt(asOfNs);
    }
    if (ClockHelperStarted()) {
        const int error = ClockHelperSetByOffset(stepNs, false, nullptr);
        if (error != 0) {
            SetLastError(ClockHelperError(error));
            return kFalse;
        }
    } else {
        virtualClock.offsetNs->fetch_add(stepNs);
    }
    std::lock_guard<std::mutex> guard(virtualClock.lock);
    const std::int64_t shown = VirtualNsAt(asOfNs);
    virtualClock.wasSet = true;
    virtualClock.lastSetMonotonicNs = asOfNs;
    virtualClock.lastSetVirtualNs = shown;
    if (virtualClock.traceFd >= 0) {
        // One write of a whole line, under the lock: lines of two sets never mix.
        char line[64];
        const int length =
            std::snprintf(line, sizeof line, "%" PRId64 " %" PRId64 "\n", asOfNs, shown);
        if (length > 0) (void)!write(virtualClock.traceFd, line, static_cast<size_t>(length));
    }
    SetLastError(ERROR_SUCCESS);
    return kTrue;
}

BOOL VirtualAdjustPrivilege(BOOL enable) {
    // Without the right, raising it is refused as the system refuses it; dropping it succeeds.
    // With a helper, the helper says whether it holds the right (privilege=none: it does not).
    const bool refused = enable && (ClockHelperStarted() ? ClockHelperHoldsRight() != 0
                                                         : virtualClock.noPrivilege.load());
    SetLastError(refused ? ERROR_NOT_ALL_ASSIGNED : ERROR_SUCCESS);
    return kTrue;
}

// The file of the battery clock, "" none.
std::string BatteryClockFile() {
    std::lock_guard<std::mutex> guard(virtualClock.lock);
    return virtualClock.rtcFile;
}

// The battery clock's distance from the machine's clock, from its file. 1 when read, 0 when
// the file does not exist (the battery clock was never set), -1 when it cannot be read or
// holds no such number.
int ReadBatteryOffset(const std::string& file, std::int64_t* offsetNs) {
    char text[64] = {};
    std::size_t got = 0;
    if (!ReadFileStart(file.c_str(), text, sizeof text - 1, &got))
        return PathExists(file.c_str()) ? -1 : 0;
    text[got] = '\0';
    char* end = nullptr;
    errno = 0;
    const long long value = std::strtoll(text, &end, 10);
    if (end == text || errno != 0 || (*end != '\n' && *end != '\0')) return -1;
    *offsetNs = value;
    return 1;
}

BOOL VirtualReadRtc(TimeRecord* time) {
    std::int64_t offsetNs = 0;
    const std::string file = BatteryClockFile();
    const int kept = file.empty() ? 0 : ReadBatteryOffset(file, &offsetNs);
    if (kept < 0) {
        SetLastError(ERROR_INVALID_DATA);
        return kFalse;
    }
    if (kept == 0) {
        VirtualGetLocalTime(time);
        time->wMilliseconds = 0;
        return kTrue;
    }
    std::int64_t seconds;
    std::int32_t nanos;
    SplitNs(Nanoseconds(CLOCK_REALTIME) + offsetNs, &seconds, &nanos);
    LocalTimeOf(seconds, 0, time);
    SetLastError(ERROR_SUCCESS);
    return kTrue;
}

// The machine's clock is read between two readings of the monotonic clock, and the virtual
// time taken at their middle: the two readings are then of one instant within a microsecond.
void VirtualReadInstant(ClockInstant* instant, const std::int64_t* asOfNs) {
    std::int64_t ns;
    std::int64_t machineNs;
    std::int64_t monotonic;
    {
        std::lock_guard<std::mutex> guard(virtualClock.lock);
        const std::int64_t before = Nanoseconds(CLOCK_MONOTONIC);
        machineNs = Nanoseconds(CLOCK_REALTIME);
        const std::int64_t after = Nanoseconds(CLOCK_MONOTONIC);
        monotonic = before + (after - before) / 2;
        if (asOfNs != nullptr) {
            machineNs -= monotonic - *asOfNs;
            monotonic = *asOfNs;
        }
        ns = VirtualNsAt(monotonic);
    }
    std::int64_t s;
    std::int32_t n;
    SplitNs(ns, &s, &n);
    LocalTimeOf(s, n, &instant->local);
    instant->nanoseconds = n;
    SplitNs(machineNs, &instant->machineSeconds, &instant->machineNanoseconds);
    instant->monotonicNs = monotonic;
    SetLastError(ERROR_SUCCESS);
}

const ClockSource kVirtualSource = {
    "virtual",           VirtualGetLocalTime,    VirtualGetSystemTime,
    VirtualSetLocalTime, VirtualAdjustPrivilege, VirtualReadRtc,
    VirtualReadInstant,
};

} // namespace

const ClockSource* VirtualClockSource(const ClockChoice& choice) {
    const std::int64_t realNs = Nanoseconds(CLOCK_REALTIME);
    std::int64_t startNs = 0;
    if (choice.hasStart) {
        std::int64_t seconds = 0;
        if (!LocalInstant(choice.start, realNs / kNanosPerSecond, &seconds)) return nullptr;
        startNs = seconds * kNanosPerSecond;
    }
    std::lock_guard<std::mutex> guard(virtualClock.lock);
    virtualClock.monotonicBaseNs = Nanoseconds(CLOCK_MONOTONIC);
    virtualClock.realBaseNs = choice.hasStart ? startNs : realNs;
    MakeOffsetPageLocked();
    virtualClock.offsetNs->store(choice.offsetMs * 1'000'000);
    virtualClock.driftPpm = choice.driftPpm;
    virtualClock.wasSet = false;
    virtualClock.noPrivilege.store(choice.noPrivilege);
    virtualClock.rtcFile = choice.rtcFile;      // under the lock taken above
    SetClockDescriber(VirtualClockDescription); // programs we start read this clock
    // The trace named when the clock starts: a regular file only (never through a planted
    // link or into a FIFO), appended to.
    if (virtualClock.traceFd >= 0) close(virtualClock.traceFd);
    virtualClock.traceFd = -1;
    const char* trace = std::getenv("QUORVANE_CLOCK_TRACE");
    if (trace != nullptr && *trace != '\0')
        virtualClock.traceFd = OpenRegularFile(trace, O_WRONLY | O_APPEND | O_CREAT, 0600, 0);
    return &kVirtualSource;
}

bool VirtualClockLastSet(std::int64_t* monotonicNs, std::int64_t* virtualNs) {
    std::lock_guard<std::mutex> guard(virtualClock.lock);
    if (!virtualClock.wasSet) return false;
    *monotonicNs = virtualClock.lastSetMonotonicNs;
    *virtualNs = virtualClock.lastSetVirtualNs;
    return true;
}

std::string VirtualClockDescription() {
    std::int64_t distanceNs;
    std::int32_t driftPpm;
    std::string rtcFile;
    {
        std::lock_guard<std::mutex> guard(virtualClock.lock);
        distanceNs = NowNs() - Nanoseconds(CLOCK_REALTIME);
        driftPpm = virtualClock.driftPpm;
        rtcFile = virtualClock.rtcFile;
    }
    // Rounded to the nearest millisecond.
    const std::int64_t distanceMs =
        (distanceNs >= 0 ? distanceNs + 500'000 : distanceNs - 500'000) / 1'000'000;
    char text[96];
    std::snprintf(text, sizeof text, "virtual:offset=%" PRId64 "ms,drift=%dppm", distanceMs,
                  static_cast<int>(driftPpm));
    std::string description = text;
    if (virtualClock.noPrivilege.load()) description += ",privilege=none";
    if (!rtcFile.empty()) description += ",rtc=" + rtcFile;
    return description;
}

bool VirtualSetBatteryClock(std::int64_t secondsSinceEpoch, std::string* error) {
    const std::string file = BatteryClockFile();
    if (file.empty()) {
        *error = "the virtual clock keeps no battery clock of its own (no rtc=<file> in "
                 "QUORVANE_CLOCK): its battery clock reads the virtual time itself";
        return false;
    }
    if (virtualClock.noPrivilege.load()) {
        *error = "no right to set the clock (privilege=none)";
        return false;
    }
    char line[32];
    const int length =
        std::snprintf(line, sizeof line, "%" PRId64 "\n",
                      secondsSinceEpoch * kNanosPerSecond - Nanoseconds(CLOCK_REALTIME));
    if (!ReplaceFileContents(file.c_str(), line, static_cast<std::size_t>(length))) {
        *error = "cannot write " + file;
        return false;
    }
    return true;
}

int VirtualClockOffsetFd() {
    std::lock_guard<std::mutex> guard(virtualClock.lock);
    return virtualClock.offsetFd;
}

bool VirtualClockHoldsRight() {
    return !virtualClock.noPrivilege.load();
}
