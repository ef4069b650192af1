// What ZIZODI does on the machine's clock itself, linked only into ZIZODI (no test links it):
// the kernel's NTP state read with adjtimex (modes 0: read only), and /dev/rtc0 written from
// the system clock (RTC_SET_TIME, CAP_SYS_TIME raised only around it) in UTC or local time as
// /etc/adjtime says; /etc/adjtime's drift bookkeeping is hwclock's and is left alone.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <linux/rtc.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/timex.h>
#include <unistd.h>

#include "platform/common/regular_file.h"
#include "platform/machine_clock/clock_capability.h"
#include "platform/machine_clock/machine_clock.h"
#include "platform/posix/clock_source.h"
#include "zizodi/zizodi.h"

namespace {

constexpr const char* kRtcDevice = "/dev/rtc0";
constexpr const char* kAdjtime = "/etc/adjtime";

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

} // namespace

KernelClockState ReadKernelClockState() {
    KernelClockState state;
    timex request{};
    request.modes = 0; // read only
    const int result = adjtimex(&request);
    if (result < 0) return state;
    state.read = true;
    state.synchronized = (request.status & STA_UNSYNC) == 0;
    state.estimatedErrorUs = request.esterror;
    // The offset is in microseconds, or nanoseconds with STA_NANO.
    state.offsetUs = (request.status & STA_NANO) != 0 ? request.offset / 1000 : request.offset;
    return state;
}

bool WriteMachineBatteryClock(std::string* message) {
    const int fd = open(kRtcDevice, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        *message = std::string("ZIZODI G: cannot open ") + kRtcDevice + ": " + std::strerror(errno);
        return false;
    }
    struct stat info {};
    if (fstat(fd, &info) != 0 || !S_ISCHR(info.st_mode)) {
        close(fd);
        *message = std::string("ZIZODI G: ") + kRtcDevice + " is no device";
        return false;
    }
    const bool local = BatteryClockKeepsLocalTime();
    // The battery clock counts whole seconds: it is set at the start of the next second.
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    timespec next{now.tv_sec + 1, 0};
    while (clock_nanosleep(CLOCK_REALTIME, TIMER_ABSTIME, &next, nullptr) == EINTR) {
    }
    std::tm tm{};
    if (local)
        localtime_r(&next.tv_sec, &tm);
    else
        gmtime_r(&next.tv_sec, &tm);
    const rtc_time fields = RtcTimeOf(tm);
    SetClockCapabilityEffective(true);
    const int result = ioctl(fd, RTC_SET_TIME, &fields);
    const int error = errno;
    SetClockCapabilityEffective(false);
    close(fd);
    if (result != 0) {
        *message = std::string("ZIZODI G: cannot set ") + kRtcDevice + ": " + std::strerror(error);
        return false;
    }
    *message = std::string("ZIZODI G: battery clock ") + kRtcDevice + " set to " +
               BatteryClockText(tm) + (local ? " local time" : " UTC") + " from the system clock";
    return true;
}
