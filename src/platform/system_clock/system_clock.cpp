// The machine's clock as a clock source. Reading: clock_gettime(CLOCK_REALTIME). Setting:
// clock_settime, only while the program holds the clock privilege enabled. The privilege is
// CAP_SYS_TIME: it must be in the permitted set (root, or `setcap cap_sys_time=p` on the
// binary); enabling raises it into the effective set, disabling drops it. Linux keeps
// capabilities per thread while the program's privilege is one per process, so the enabled
// state is also kept process-wide and every set raises the capability on its own thread for
// just that call. The battery clock is /dev/rtc0: RTC mode reads it (see SystemReadRtc), and
// while it is the clock in use a set of the system clock writes it too (see WriteRtc).
#include "platform/system_clock/system_clock.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <linux/rtc.h>
#include <sys/capability.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include "platform/clock.h"
#include "platform/common/time_fields.h"
#include "platform/machine_clock/clock_capability.h"
#include "platform/posix/clock_source.h"

namespace {

// The program holds the clock privilege enabled (between enabling and disabling it).
std::atomic<bool> privilegeEnabled{false};

// Whether CAP_SYS_TIME is in the calling thread's `which` set.
bool HasCapability(cap_flag_t which) {
    cap_t caps = cap_get_proc();
    if (caps == nullptr) return false;
    cap_flag_value_t value = CAP_CLEAR;
    const bool ok = cap_get_flag(caps, CAP_SYS_TIME, which, &value) == 0;
    cap_free(caps);
    return ok && value == CAP_SET;
}

void WriteRtc(std::int64_t secondsSinceEpoch);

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

// The set takes effect as of the call: the time from the call to clock_settime (converting,
// the time-zone code's lock, raising the capability) is added to the asked time, so the clock
// shows the asked time at the instant the call was made.
BOOL SystemSetLocalTime(const TimeRecord* time) {
    timespec called{};
    clock_gettime(CLOCK_MONOTONIC, &called);
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    std::int64_t seconds = 0;
    if (!LocalInstant(*time, static_cast<std::int64_t>(now.tv_sec), &seconds)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return kFalse;
    }
    if (!privilegeEnabled.load(std::memory_order_relaxed)) {
        SetLastError(ERROR_PRIVILEGE_NOT_HELD);
        return kFalse;
    }
    const bool wasEffective = HasCapability(CAP_EFFECTIVE);
    if (!wasEffective && !SetClockCapabilityEffective(true)) {
        SetLastError(ERROR_PRIVILEGE_NOT_HELD);
        return kFalse;
    }
    timespec setting{};
    clock_gettime(CLOCK_MONOTONIC, &setting);
    const std::int64_t spentNs =
        (static_cast<std::int64_t>(setting.tv_sec) - called.tv_sec) * 1'000'000'000 +
        (setting.tv_nsec - called.tv_nsec);
    const std::int64_t targetNs = seconds * 1'000'000'000 +
                                  static_cast<std::int64_t>(time->wMilliseconds) * 1'000'000 +
                                  spentNs;
    timespec ts{};
    ts.tv_sec = static_cast<time_t>(targetNs / 1'000'000'000);
    ts.tv_nsec = static_cast<long>(targetNs % 1'000'000'000);
    const int result = clock_settime(CLOCK_REALTIME, &ts);
    const int error = errno;
    if (result == 0) WriteRtc(seconds);
    if (!wasEffective) SetClockCapabilityEffective(false);
    if (result != 0) {
        SetLastError(error == EPERM ? ERROR_PRIVILEGE_NOT_HELD : ERROR_INVALID_PARAMETER);
        return kFalse;
    }
    SetLastError(ERROR_SUCCESS);
    return kTrue;
}

BOOL SystemAdjustPrivilege(BOOL enable) {
    if (!enable) {
        privilegeEnabled.store(false, std::memory_order_relaxed);
        if (HasCapability(CAP_EFFECTIVE) && !SetClockCapabilityEffective(false)) {
            SetLastError(ERROR_ACCESS_DENIED);
            return kFalse;
        }
        SetLastError(ERROR_SUCCESS);
        return kTrue;
    }
    if (!HasCapability(CAP_PERMITTED)) {
        // Not ours to take: the call is made, but not everything asked for was granted.
        SetLastError(ERROR_NOT_ALL_ASSIGNED);
        return kTrue;
    }
    if (!SetClockCapabilityEffective(true)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return kFalse;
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

// In RTC mode the program samples the battery clock, and setting the local time set the
// battery clock too on the platform the program was designed for: without this write the
// battery clock would keep its own stale time and every correction in RTC mode would put the
// system clock back to it. Outside RTC mode nothing is written: the kernel and the
// distribution keep the battery clock, with their drift bookkeeping in /etc/adjtime, and a
// write here would spoil it. Whole seconds, in UTC or local time as /etc/adjtime says;
// without /dev/rtc0 there is nothing to write.
void WriteRtc(std::int64_t secondsSinceEpoch) {
    TimeRecord fields{};
    if (!BatteryClockFieldsForSet(BatteryClockInUse(), RtcKeepsLocalTime(), secondsSinceEpoch,
                                  &fields))
        return;
    const int fd = open("/dev/rtc0", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    const rtc_time rtc = RtcTimeOf(TmOf(fields));
    ioctl(fd, RTC_SET_TIME, &rtc);
    close(fd);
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

const ClockSource kSystemSource = {
    "system",           SystemGetLocalTime,    SystemGetSystemTime,
    SystemSetLocalTime, SystemAdjustPrivilege, SystemReadRtc,
};

} // namespace

void InstallSystemClock() {
    RegisterSystemClockSource(&kSystemSource);
}
