// The machine's clock as a clock source. Reading: clock_gettime(CLOCK_REALTIME). Setting: the
// program holds no right over the clock itself; its clock helper (quorvane-clock, the one file
// with cap_sys_time) steps the clock by the offset taken here at the instant of the call, so the
// result does not depend on how late the request reaches it. The privilege is the helper's:
// enabling asks whether it holds the right, and a set is only sent while it is enabled. The
// battery clock is /dev/rtc0: RTC mode reads it here (see SystemReadRtc), and while it is the
// clock in use the helper writes it after a set of the system clock.
#include "platform/system_clock/system_clock.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <linux/rtc.h>
#include <mutex>
#include <sys/ioctl.h>
#include <unistd.h>

#include "platform/clock.h"
#include "platform/clock_helper/clock_helper_client.h"
#include "platform/common/time_fields.h"
#include "platform/posix/clock_source.h"

namespace {

// The program holds the clock privilege enabled (between enabling and disabling it).
std::atomic<bool> privilegeEnabled{false};

// One set at a time, from the reading its step is taken against to the helper's answer: two
// steps taken against the same reading (the reader thread's set and the timer thread's
// correction at once) would otherwise add up.
std::mutex setLock;

// Whole seconds of a nanosecond count, rounded down (before 1970 too).
std::int64_t FloorSeconds(std::int64_t ns) {
    return ns >= 0 ? ns / 1'000'000'000 : -((-ns + 999'999'999) / 1'000'000'000);
}

void SystemGetLocalTime(TimeRecord* time) {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    LocalTimeOf(ts.tv_sec, static_cast<std::int32_t>(ts.tv_nsec), time);
    SetLastError(ERROR_SUCCESS);
}

void SystemGetSystemTime(TimeRecord* time) {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    UtcTimeOf(ts.tv_sec, static_cast<std::int32_t>(ts.tv_nsec), time);
    SetLastError(ERROR_SUCCESS);
}

// The set takes effect as of asOfNs: the step is the asked time less the clock's reading at
// that instant (one paired reading of the machine's clock and the monotonic clock, less the
// time since asOfNs), and the helper adds it to the clock whenever the request gets there, so
// neither the delay before the call nor the trip to the helper enters.
BOOL SystemSetLocalTime(const TimeRecord* time, std::int64_t asOfNs) {
    std::lock_guard<std::mutex> setting(setLock);
    std::int64_t realNs = 0;
    std::int64_t monotonicNs = 0;
    PairedRealtime(&realNs, &monotonicNs);
    const std::int64_t nowNs = realNs - (monotonicNs - asOfNs); // the clock at asOfNs
    std::int64_t seconds = 0;
    if (!LocalInstant(*time, FloorSeconds(nowNs), &seconds)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return kFalse;
    }
    if (!privilegeEnabled.load(std::memory_order_relaxed)) {
        SetLastError(ERROR_PRIVILEGE_NOT_HELD);
        return kFalse;
    }
    const std::int64_t targetNs =
        seconds * 1'000'000'000 + static_cast<std::int64_t>(time->wMilliseconds) * 1'000'000;
    // In RTC mode the battery clock follows the set: the program samples it, and without the
    // write every later correction would put the system clock back to its stale time. Outside
    // RTC mode the kernel and the distribution keep it (with hwclock's bookkeeping).
    const int error = ClockHelperSetByOffset(targetNs - nowNs, BatteryClockInUse(), nullptr);
    if (error != 0) {
        SetLastError(ClockHelperError(error));
        return kFalse;
    }
    SetLastError(ERROR_SUCCESS);
    return kTrue;
}

BOOL SystemAdjustPrivilege(BOOL enable) {
    if (!enable) {
        privilegeEnabled.store(false, std::memory_order_relaxed);
        SetLastError(ERROR_SUCCESS);
        return kTrue;
    }
    if (ClockHelperHoldsRight() != 0) {
        // Not ours to take: the call is made, but not everything asked for was granted.
        SetLastError(ERROR_NOT_ALL_ASSIGNED);
        return kTrue;
    }
    privilegeEnabled.store(true, std::memory_order_relaxed);
    SetLastError(ERROR_SUCCESS);
    return kTrue;
}

// True when /etc/adjtime says the battery clock keeps local time (see AdjtimeSaysLocal).
bool RtcKeepsLocalTime() {
    std::FILE* f = std::fopen("/etc/adjtime", "re");
    if (f == nullptr) return false;
    char contents[512];
    const std::size_t length = std::fread(contents, 1, sizeof contents - 1, f);
    std::fclose(f);
    contents[length] = '\0';
    return AdjtimeSaysLocal(contents);
}

// The battery clock as RTC mode reads it: /dev/rtc0, converted to local time unless
// /etc/adjtime says it keeps local time already. Without a readable /dev/rtc0 (absent, or
// opened by someone else) the clock in use stands in, in whole seconds.
BOOL SystemReadRtc(TimeRecord* time) {
    const int fd = open("/dev/rtc0", O_RDONLY | O_CLOEXEC);
    rtc_time rtc{};
    const bool read = fd >= 0 && ioctl(fd, RTC_RD_TIME, &rtc) == 0;
    if (fd >= 0) close(fd);
    if (!read) {
        SystemGetLocalTime(time);
        time->wMilliseconds = 0;
        return kTrue;
    }
    if (RtcKeepsLocalTime()) {
        const std::uint16_t dayOfWeek = time->wDayOfWeek;
        *time = TimeRecord{static_cast<std::uint16_t>(rtc.tm_year + 1900),
                           static_cast<std::uint16_t>(rtc.tm_mon + 1),
                           dayOfWeek,
                           static_cast<std::uint16_t>(rtc.tm_mday),
                           static_cast<std::uint16_t>(rtc.tm_hour),
                           static_cast<std::uint16_t>(rtc.tm_min),
                           static_cast<std::uint16_t>(rtc.tm_sec),
                           0};
    } else {
        const std::int64_t days = DaysFromCivil(rtc.tm_year + 1900, rtc.tm_mon + 1, rtc.tm_mday);
        LocalTimeOf(days * 86400 + rtc.tm_hour * 3600 + rtc.tm_min * 60 + rtc.tm_sec, 0, time);
    }
    SetLastError(ERROR_SUCCESS);
    return kTrue;
}

// One reading of the machine's clock serves both sides.
void SystemReadInstant(ClockInstant* instant, const std::int64_t* asOfNs) {
    std::int64_t realNs = 0;
    std::int64_t monotonicNs = 0;
    PairedRealtime(&realNs, &monotonicNs);
    if (asOfNs != nullptr) {
        realNs -= monotonicNs - *asOfNs;
        monotonicNs = *asOfNs;
    }
    const std::int64_t seconds = FloorSeconds(realNs);
    const auto nanoseconds = static_cast<std::int32_t>(realNs - seconds * 1'000'000'000);
    LocalTimeOf(seconds, nanoseconds, &instant->local);
    instant->nanoseconds = nanoseconds;
    instant->machineSeconds = seconds;
    instant->machineNanoseconds = nanoseconds;
    instant->monotonicNs = monotonicNs;
    SetLastError(ERROR_SUCCESS);
}

const ClockSource kSystemSource = {
    "system",           SystemGetLocalTime,    SystemGetSystemTime,
    SystemSetLocalTime, SystemAdjustPrivilege, SystemReadRtc,
    SystemReadInstant,
};

} // namespace

void InstallSystemClock() {
    RegisterSystemClockSource(&kSystemSource);
}
