// The checks of the clock helper's messages: exactly one record, our magic and version, a known
// kind with only its own flags, an offset only where one belongs and within a hundred years.
#include "platform/clock_helper/clock_protocol.h"

#include <cstring>

ClockRequestFault ParseClockRequest(const void* bytes, std::size_t size, ClockRequest* request) {
    if (bytes == nullptr || size != sizeof(ClockRequest)) return ClockRequestFault::Size;
    std::memcpy(request, bytes, sizeof(ClockRequest));
    if (request->magic != kClockProtocolMagic) return ClockRequestFault::Magic;
    if (request->version != kClockProtocolVersion) return ClockRequestFault::Version;
    std::uint32_t allowed = 0;
    switch (static_cast<ClockRequestKind>(request->kind)) {
    case ClockRequestKind::HoldsRight:
    case ClockRequestKind::AttachVirtual:
        break;
    case ClockRequestKind::SetByOffset:
        allowed = kAlsoWriteBatteryClock;
        break;
    case ClockRequestKind::WriteBatteryClock:
        allowed = kAtNextSecond;
        break;
    default:
        return ClockRequestFault::Kind;
    }
    if ((request->flags & ~allowed) != 0) return ClockRequestFault::Flags;
    if (static_cast<ClockRequestKind>(request->kind) == ClockRequestKind::SetByOffset) {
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
    return answer->magic == kClockProtocolMagic && answer->version == kClockProtocolVersion &&
           answer->error >= 0;
}

const char* ClockRequestFaultText(ClockRequestFault fault) {
    switch (fault) {
    case ClockRequestFault::None:
        return "well formed";
    case ClockRequestFault::Size:
        return "not one request record";
    case ClockRequestFault::Magic:
        return "not a clock request";
    case ClockRequestFault::Version:
        return "another version of the protocol";
    case ClockRequestFault::Kind:
        return "no such request";
    case ClockRequestFault::Flags:
        return "a flag the request does not take";
    case ClockRequestFault::Offset:
        return "an offset out of range or out of place";
    }
    return "unknown fault";
}
