// The machine's clock for the clock helper. The system clock is stepped with clock_adjtime
// (ADJ_SETOFFSET | ADJ_NANO), so a request that arrives late still moves the clock by what was
// asked; the battery clock is /dev/rtc0, written with RTC_SET_TIME, opened without following a
// link and used only when it is a character device. The caller holds CAP_SYS_TIME effective
// around these calls; nothing here raises it.
#include "platform/clock_helper/machine_backend.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <linux/rtc.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/timex.h>
#include <unistd.h>

#include "platform/clock_helper/helper_rights.h"
#include "platform/common/regular_file.h"
#include "platform/posix/clock_source.h"
#include "zizodi/zizodi.h"

namespace {

constexpr const char* kRtcDevice = "/dev/rtc0";
constexpr const char* kAdjtime = "/etc/adjtime";
constexpr std::int64_t kNsPerSecond = 1'000'000'000;

// Whether /etc/adjtime says the battery clock keeps local time (else UTC, as hwclock assumes).
bool BatteryClockKeepsLocalTime() {
    const int fd = OpenRegularFile(kAdjtime, O_RDONLY, 0, 4096);
    if (fd < 0) return false;
    char text[4097] = {};
    std::size_t got = 0;
    const bool read = ReadAt(fd, text, sizeof text - 1, 0, &got);
    close(fd);
    return read && AdjtimeSaysLocal(text);
}

std::int64_t MonotonicNs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::int64_t>(now.tv_sec) * kNsPerSecond + now.tv_nsec;
}

int MachineHoldsRight() {
    return ClockRightPermitted() ? 0 : EPERM;
}

int MachineSetByOffset(std::int64_t offsetNs, bool alsoWriteBatteryClock,
                       std::int64_t* appliedMonotonicNs) {
    timex request{};
    request.modes = ADJ_SETOFFSET | ADJ_NANO;
    // Whole seconds toward minus infinity, so that the nanoseconds are in [0, 1e9).
    std::int64_t seconds = offsetNs / kNsPerSecond;
    std::int64_t nanoseconds = offsetNs % kNsPerSecond;
    if (nanoseconds < 0) {
        nanoseconds += kNsPerSecond;
        seconds -= 1;
    }
    request.time.tv_sec = static_cast<time_t>(seconds);
    request.time.tv_usec = static_cast<suseconds_t>(nanoseconds); // nanoseconds with ADJ_NANO
    const int result = clock_adjtime(CLOCK_REALTIME, &request);
    const int error = errno;
    *appliedMonotonicNs = MonotonicNs();
    if (result < 0) return error == EPERM ? EPERM : EIO;
    // The step stands whatever the battery clock does: the answer is the step's.
    if (alsoWriteBatteryClock) {
        std::string ignored;
        WriteMachineBatteryClock(false, &ignored);
    }
    return 0;
}

int MachineWriteBatteryClock(bool atNextSecond) {
    std::string ignored;
    return WriteMachineBatteryClock(atNextSecond, &ignored);
}

int MachineAttachVirtual(int fd) {
    close(fd);
    return EINVAL;
}

} // namespace

ClockBackend MachineClockBackend() {
    return ClockBackend{MachineHoldsRight, MachineSetByOffset, MachineWriteBatteryClock,
                        MachineAttachVirtual};
}

int WriteMachineBatteryClock(bool atNextSecond, std::string* message) {
    const int fd = open(kRtcDevice, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        const int error = errno;
        *message = std::string("ZIZODI G: cannot open ") + kRtcDevice + ": " + std::strerror(error);
        return error == ENOENT || error == ENXIO || error == ENODEV ? ENODEV : EIO;
    }
    struct stat info {};
    if (fstat(fd, &info) != 0 || !S_ISCHR(info.st_mode)) {
        close(fd);
        *message = std::string("ZIZODI G: ") + kRtcDevice + " is no device";
        return ENODEV;
    }
    const bool local = BatteryClockKeepsLocalTime();
    // The battery clock counts whole seconds: it is set either to the second now running or at
    // the start of the next one.
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    std::time_t second = now.tv_sec;
    if (atNextSecond) {
        const timespec next{now.tv_sec + 1, 0};
        while (clock_nanosleep(CLOCK_REALTIME, TIMER_ABSTIME, &next, nullptr) == EINTR) {
        }
        second = next.tv_sec;
    }
    std::tm tm{};
    if (local)
        localtime_r(&second, &tm);
    else
        gmtime_r(&second, &tm);
    const rtc_time fields = RtcTimeOf(tm);
    const int result = ioctl(fd, RTC_SET_TIME, &fields);
    const int error = errno;
    close(fd);
    if (result != 0) {
        *message = std::string("ZIZODI G: cannot set ") + kRtcDevice + ": " + std::strerror(error);
        return error == EPERM || error == EACCES ? EPERM : EIO;
    }
    *message = std::string("ZIZODI G: battery clock ") + kRtcDevice + " set to " +
               BatteryClockText(tm) + (local ? " local time" : " UTC") + " from the system clock";
    return 0;
}
