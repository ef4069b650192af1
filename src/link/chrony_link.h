// The link to chronyd's SOCK reference clock: with `Socket=` in the [Chrony] section of
// NUV.INI, every time-code line that ends on a known second during a synchronization becomes
// one sample for chronyd (the machine's clock at the instant the line ended, and how far the
// service's time is ahead of it), which then disciplines the clock between calls and serves it
// to the network by NTP. `SetClock=0` leaves the clock to chronyd: the program measures and
// logs, and sets nothing (neither at a synchronization nor by a correction).
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

#include "clock/time_record.h"
#include "platform/clock.h"

// chronyd's sample (refclock_sock.c, struct sock_sample) on a 64-bit system: a struct timeval
// (seconds, microseconds: 8 bytes each), the offset as a double, then four ints: pulse, leap,
// padding, magic. 40 bytes, in the machine's own byte order.
inline constexpr std::size_t kChronySampleSize = 40;
inline constexpr std::int32_t kChronySampleMagic = 0x534f434b; // "SOCK"
using ChronySample = std::array<std::uint8_t, kChronySampleSize>;

// A unix socket's name holds at most 107 bytes.
inline constexpr std::size_t kChronySocketPathSize = 108;

// The lines measured after the on-time line, so that one call gives chronyd five samples a
// second apart: its SOCK clock, polled every second with a filter of one sample
// (`poll 0 filter 1`), selects a new source after three to four of them; the fifth is a spare
// for a line lost to noise.
inline constexpr std::int32_t kChronyFollowingLines = 4;

struct ChronyLinkGlobals {
    // [Chrony] Socket: the socket chronyd's `refclock SOCK` listens on; "" sends nothing.
    // Written only while the settings load, before any run starts; read by the reader thread.
    char SocketPath[kChronySocketPathSize] = {};
    // [Chrony] SetClock: 1 (default) the program sets the clock itself, 0 it leaves it alone.
    std::atomic<bool> ProgramSetsClock{true};
    // Samples handed to the socket in this process.
    std::atomic<std::int32_t> SamplesSent{0};
    // A failed send was said on stderr during this call: one line per call, not per sample.
    std::atomic<bool> FailureSaid{false};
};
extern ChronyLinkGlobals ChronyLink;

// Takes the [Chrony] settings: a socket name too long for a socket is said on stderr and
// dropped.
void SetChronyLink(const char* socketPath, bool programSetsClock);
// True when a socket is named.
bool ChronyLinkOn();
// True unless SetClock=0.
bool ProgramSetsClock();

// The sample of a measurement at the machine's time seconds.microseconds: `offsetSeconds` is
// the reference's (the time service's) time minus the machine's clock, so a service 2.7 s ahead
// gives +2.7 and chronyd reports the system time 2.7 s slow. Leap 0 (none announced), pulse 0.
ChronySample EncodeChronySample(std::int64_t seconds, std::int32_t microseconds,
                                double offsetSeconds);

// How far `serviceTime` (the local time a line stands for, on a whole second) is ahead of the
// clock in use at `instant`, in nanoseconds (negative: behind).
std::int64_t ServiceOffsetNs(const TimeRecord& serviceTime, const ClockInstant& instant);

// A new call: its first failed send will be said again.
void StartChronyCall();
// Sends the sample of a line that ended at `instant` and stands for `serviceTime`. 1 when sent;
// 0 when no socket is named or the send failed (said once a call on stderr). Never waits.
int SendChronySample(const TimeRecord& serviceTime, const ClockInstant& instant);
