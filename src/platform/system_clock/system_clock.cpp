// The machine's clock as a clock source. Reading: clock_gettime(CLOCK_REALTIME). Setting:
// clock_settime, only while the program holds the clock privilege enabled. The privilege is
// CAP_SYS_TIME: it must be in the permitted set (root, or `setcap cap_sys_time=p` on the
// binary); enabling raises it into the effective set, disabling drops it. Linux keeps
// capabilities per thread while the program's privilege is one per process, so the enabled
// state is also kept process-wide and every set raises the capability on its own thread for
// just that call. The battery clock is read as the system clock in whole seconds (see
// SystemReadRtc).
#include "platform/system_clock/system_clock.h"

#include <atomic>
#include <cerrno>
#include <ctime>
#include <sys/capability.h>

#include "platform/clock.h"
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

// Raise CAP_SYS_TIME into, or drop it from, the calling thread's effective set.
bool SetEffective(bool raise) {
    cap_t caps = cap_get_proc();
    if (caps == nullptr) return false;
    const cap_value_t list[1] = {CAP_SYS_TIME};
    bool ok = cap_set_flag(caps, CAP_EFFECTIVE, 1, list, raise ? CAP_SET : CAP_CLEAR) == 0 &&
              cap_set_proc(caps) == 0;
    cap_free(caps);
    return ok;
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

BOOL SystemSetLocalTime(const TimeRecord* time) {
    std::int64_t seconds = 0;
    if (!LocalInstant(*time, &seconds)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return kFalse;
    }
    if (!privilegeEnabled.load(std::memory_order_relaxed)) {
        SetLastError(ERROR_PRIVILEGE_NOT_HELD);
        return kFalse;
    }
    const bool wasEffective = HasCapability(CAP_EFFECTIVE);
    if (!wasEffective && !SetEffective(true)) {
        SetLastError(ERROR_PRIVILEGE_NOT_HELD);
        return kFalse;
    }
    timespec ts{};
    ts.tv_sec = static_cast<time_t>(seconds);
    ts.tv_nsec = static_cast<long>(time->wMilliseconds) * 1000000L;
    const int result = clock_settime(CLOCK_REALTIME, &ts);
    const int error = errno;
    if (!wasEffective) SetEffective(false);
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
        if (HasCapability(CAP_EFFECTIVE) && !SetEffective(false)) {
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
    if (!SetEffective(true)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return kFalse;
    }
    privilegeEnabled.store(true, std::memory_order_relaxed);
    SetLastError(ERROR_SUCCESS);
    return kTrue;
}

// The battery clock as RTC mode reads it. On the platform the program was designed for,
// setting the local time set the battery clock too, so what RTC mode samples always followed
// the last set: a synchronization measures the clock it then corrects. Here clock_settime
// moves only the system clock and the hardware clock keeps its own, stale time, so reading
// /dev/rtc0 would make every correction put the system clock back to it. The battery clock is
// therefore read as the system clock in whole seconds, the substitute that keeps a set visible
// to the next reading; the hardware clock is never read or written.
BOOL SystemReadRtc(TimeRecord* time) {
    SystemGetLocalTime(time);
    time->wMilliseconds = 0;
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
