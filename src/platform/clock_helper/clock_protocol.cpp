// The checks on the records the program and its clock helper exchange: a message is taken only
// when it is exactly one record of our protocol and version, of a known kind, with only the
// flags that kind takes and an offset only where one belongs.
#include "platform/clock_helper/clock_protocol.h"

#include <cstring>

namespace {

// The flags each kind of request takes.
std::uint32_t FlagsOf(std::uint16_t kind) {
    switch (static_cast<ClockRequestKind>(kind)) {
    case ClockRequestKind::SetByOffset:
        return kAlsoWriteBatteryClock;
    case ClockRequestKind::WriteBatteryClock:
        return kAtNextSecond;
    default:
        return 0;
    }
}

bool KnownKind(std::uint16_t kind) {
    return kind >= static_cast<std::uint16_t>(ClockRequestKind::HoldsRight) &&
           kind <= static_cast<std::uint16_t>(ClockRequestKind::AttachVirtual);
}

} // namespace

ClockRequestFault ParseClockRequest(const void* bytes, std::size_t size, ClockRequest* request) {
    if (bytes == nullptr || size != sizeof(ClockRequest)) return ClockRequestFault::Size;
    std::memcpy(request, bytes, sizeof(ClockRequest));
    if (request->magic != kClockProtocolMagic) return ClockRequestFault::Magic;
    if (request->version != kClockProtocolVersion) return ClockRequestFault::Version;
    if (!KnownKind(request->kind)) return ClockRequestFault::Kind;
    if ((request->flags & ~FlagsOf(request->kind)) != 0) return ClockRequestFault::Flags;
    if (request->kind == static_cast<std::uint16_t>(ClockRequestKind::SetByOffset)) {
        if (request->offsetNs > kMaxClockOffsetNs || request->offsetNs < -kMaxClockOffsetNs)
            return ClockRequestFault::Offset;
    } else if (request->offsetNs != 0) {
        return ClockRequestFault::Offset;
    }
    return ClockRequestFault::None;
}

bool ParseClockAnswer(const void* bytes, std::size_t size, ClockAnswer* answer) {
    if (bytes == nullptr || size != sizeof(ClockAnswer)) return false;
    std::memcpy(answer, bytes, sizeof(ClockAnswer));
    if (answer->magic != kClockProtocolMagic || answer->version != kClockProtocolVersion)
        return false;
    // Kind 0 answers a request too malformed to read.
    if (answer->kind != 0 && !KnownKind(answer->kind)) return false;
    if (answer->error < 0) return false;
    // Only a done SetByOffset names the instant of its step.
    const bool stepped =
        answer->kind == static_cast<std::uint16_t>(ClockRequestKind::SetByOffset) &&
        answer->error == 0;
    if (stepped ? answer->appliedMonotonicNs < 0 : answer->appliedMonotonicNs != 0) return false;
    return true;
}

const char* ClockRequestFaultText(ClockRequestFault fault) {
    switch (fault) {
    case ClockRequestFault::None:
        return "well formed";
    case ClockRequestFault::Size:
        return "not exactly one request record";
    case ClockRequestFault::Magic:
        return "not a clock helper request";
    case ClockRequestFault::Version:
        return "another version of the clock helper protocol";
    case ClockRequestFault::Kind:
        return "no such request";
    case ClockRequestFault::Flags:
        return "a flag this request does not take";
    case ClockRequestFault::Offset:
        return "an offset beyond a hundred years, or where none belongs";
    }
    return "unknown fault";
}

void SplitClockStep(std::int64_t offsetNs, std::int64_t* seconds, std::int64_t* nanoseconds) {
    constexpr std::int64_t kNsPerSecond = 1'000'000'000;
    *seconds = offsetNs / kNsPerSecond;
    *nanoseconds = offsetNs % kNsPerSecond;
    if (*nanoseconds < 0) {
        *nanoseconds += kNsPerSecond;
        *seconds -= 1;
    }
}
