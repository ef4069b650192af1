// chronyd's samples: the layout of its SOCK driver's struct, the offset's sign as chrony
// defines it, and the non-blocking send after each measured line.
#include "link/chrony_link.h"

#include <cstdio>
#include <cstring>

#include "clock/calendar.h"
#include "platform/datagram.h"

ChronyLinkGlobals ChronyLink;

namespace {

// memcpy writes the value at any byte offset without alignment concerns, in the machine's byte
// order, as the sample layout requires.
template <typename T>
void Put(ChronySample& sample, std::size_t at, T value) {
    std::memcpy(sample.data() + at, &value, sizeof value);
}

const char* ReasonOf(DatagramResult result) {
    switch (result) {
    case DatagramResult::NoSocket:
        return "no socket there (is chronyd running with `refclock SOCK`?)";
    case DatagramResult::Refused:
        return "nobody reads it (chronyd has ended)";
    case DatagramResult::Busy:
        return "its queue is full";
    case DatagramResult::Denied:
        return "permission denied";
    case DatagramResult::BadName:
        return "the name cannot be a socket's";
    default:
        return "the send failed";
    }
}

} // namespace

void SetChronyLink(const char* socketPath, bool programSetsClock) {
    ChronyLink.ProgramSetsClock = programSetsClock;
    // The name is cleared before any check, so an empty, null or too long name leaves the link off
    // (ChronyLinkOn false), while ProgramSetsClock is taken in every case.
    ChronyLink.SocketPath[0] = '\0';
    if (socketPath == nullptr || socketPath[0] == '\0') return;
    // A name of 108 bytes or more is refused, so the 107 bytes a socket name may hold, plus the
    // NUL, always fit the copy below.
    if (std::strlen(socketPath) >= kChronySocketPathSize) {
        std::fprintf(stderr, "quorvane: [Chrony] Socket is longer than a socket's name may be; "
                             "no samples are sent\n");
        return;
    }
    std::snprintf(ChronyLink.SocketPath, sizeof ChronyLink.SocketPath, "%s", socketPath);
}

bool ChronyLinkOn() {
    return ChronyLink.SocketPath[0] != '\0';
}

bool ProgramSetsClock() {
    return ChronyLink.ProgramSetsClock.load();
}

ChronySample EncodeChronySample(std::int64_t seconds, std::int32_t microseconds,
                                double offsetSeconds) {
    ChronySample sample{};
    Put<std::int64_t>(sample, 0, seconds);
    // The microseconds are widened to 8 bytes to fill the timeval's second field.
    Put<std::int64_t>(sample, 8, microseconds);
    Put<double>(sample, 16, offsetSeconds);
    Put<std::int32_t>(sample, 24, 0); // pulse: a full time stamp, not a PPS edge
    Put<std::int32_t>(sample, 28, 0); // leap: none announced
    Put<std::int32_t>(sample, 32, 0); // padding
    Put<std::int32_t>(sample, 36, kChronySampleMagic);
    return sample;
}

std::int64_t ServiceOffsetNs(const TimeRecord& serviceTime, const ClockInstant& instant) {
    const std::int64_t seconds = SecondsBetween(serviceTime, instant.local);
    // For example, 2 seconds apart, a service time on .000 and an instant 300000000 ns into its
    // second give 2000000000 - 300000000 = 1700000000 ns, so the service is 1.7 s ahead.
    return seconds * 1000000000LL + static_cast<std::int64_t>(serviceTime.wMilliseconds) * 1000000 -
           instant.nanoseconds;
}

void StartChronyCall() {
    ChronyLink.FailureSaid = false;
}

int SendChronySample(const TimeRecord& serviceTime, const ClockInstant& instant) {
    if (!ChronyLinkOn()) return 0;
    // The machine's nanoseconds are cut down to microseconds by integer division, so the part
    // below a microsecond is dropped.
    const double offset = static_cast<double>(ServiceOffsetNs(serviceTime, instant)) / 1e9;
    const ChronySample sample =
        EncodeChronySample(instant.machineSeconds, instant.machineNanoseconds / 1000, offset);
    const DatagramResult result = SendDatagram(ChronyLink.SocketPath, sample.data(), sample.size());
    if (result == DatagramResult::Sent) {
        // Only samples the socket accepted are counted.
        ChronyLink.SamplesSent.fetch_add(1);
        return 1;
    }
    // exchange returns the earlier value, so only the first failed send after StartChronyCall
    // prints a line; later failures stay silent until the next StartChronyCall.
    if (!ChronyLink.FailureSaid.exchange(true))
        std::fprintf(stderr,
                     "quorvane: chronyd's socket %s: %s; the measurement %+.6f s was not "
                     "handed to chronyd\n",
                     ChronyLink.SocketPath, ReasonOf(result), offset);
    return 0;
}
