// The machine's clock for the clock helper. The system clock is stepped with clock_adjtime
// (ADJ_SETOFFSET | ADJ_NANO), so a request that arrives late still moves the clock by what was
// asked; the battery clock is /dev/rtc0, written with RTC_SET_TIME, opened without following a
// link and used only when it is a character device. CAP_SYS_TIME is raised into the effective
// set around each of the two calls alone, and dropped right after.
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

#include "platform/clock_helper/clock_protocol.h"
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

int MachineSetByOffset(std::int64_t offsetNs, std::int64_t* appliedMonotonicNs) {
    timex request{};
    request.modes = ADJ_SETOFFSET | ADJ_NANO;
    std::int64_t seconds = 0, nanoseconds = 0;
    SplitClockStep(offsetNs, &seconds, &nanoseconds);
    request.time.tv_sec = static_cast<time_t>(seconds);
    request.time.tv_usec = static_cast<suseconds_t>(nanoseconds); // nanoseconds with ADJ_NANO
    // The right is effective for this one call only.
    RaiseClockRight();
    const int result = clock_adjtime(CLOCK_REALTIME, &request);
    const int error = errno;
    DropClockRight();
    *appliedMonotonicNs = MonotonicNs();
    return result < 0 ? (error == EPERM ? EPERM : EIO) : 0;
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
        // What is left of this second, measured on the monotonic clock: a step of the system
        // clock meanwhile cannot stretch the wait.
        timespec left{0, static_cast<long>(kNsPerSecond - now.tv_nsec)};
        while (clock_nanosleep(CLOCK_MONOTONIC, 0, &left, &left) == EINTR) {
        }
        second = now.tv_sec + 1;
    }
    // The whole second in the battery clock's own reckoning, as a set in RTC mode writes it.
    TimeRecord battery{};
    BatteryClockFieldsForSet(true, local, static_cast<std::int64_t>(second), &battery);
    const std::tm tm = TmOf(battery);
    const rtc_time fields = RtcTimeOf(tm);
    RaiseClockRight(); // for this one call only
    const int result = ioctl(fd, RTC_SET_TIME, &fields);
    const int error = errno;
    DropClockRight();
    close(fd);
    if (result != 0) {
        *message = std::string("ZIZODI G: cannot set ") + kRtcDevice + ": " + std::strerror(error);
        return error == EPERM || error == EACCES ? EPERM : EIO;
    }
    *message = std::string("ZIZODI G: battery clock ") + kRtcDevice + " set to " +
               BatteryClockText(tm) + (local ? " local time" : " UTC") + " from the system clock";
    return 0;
}
