// Fuzz target for the clock helper's records. The input is one message as the helper or the
// program would receive it. Every iteration checks what must always hold:
//  - a request taken is exactly one record, reads back byte for byte, is of a known kind, has
//    only that kind's flags and an offset within a hundred years (none for the other kinds);
//  - a request refused says why in words;
//  - an answer taken is exactly one record of a known kind (or 0) with no negative error and an
//    instant only on a done set.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/clock_helper/clock_protocol.h"

namespace {

void Check(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "clock_request_fuzz: %s\n", what);
        std::abort();
    }
}

void CheckRequest(const std::uint8_t* data, std::size_t size) {
    ClockRequest request{};
    const ClockRequestFault fault = ParseClockRequest(data, size, &request);
    const char* text = ClockRequestFaultText(fault);
    Check(text != nullptr && text[0] != '\0', "a fault without words");
    if (size != sizeof(ClockRequest)) {
        Check(fault == ClockRequestFault::Size, "a message of another size taken");
        return;
    }
    if (fault != ClockRequestFault::None) return;
    Check(std::memcmp(&request, data, sizeof request) == 0, "a request that reads back otherwise");
    Check(request.magic == kClockProtocolMagic && request.version == kClockProtocolVersion,
          "a request of another protocol taken");
    Check(request.kind >= 1 && request.kind <= 4, "a request of no known kind taken");
    const auto kind = static_cast<ClockRequestKind>(request.kind);
    const std::uint32_t allowed = kind == ClockRequestKind::SetByOffset ? kAlsoWriteBatteryClock
                                  : kind == ClockRequestKind::WriteBatteryClock ? kAtNextSecond
                                                                                : 0u;
    Check((request.flags & ~allowed) == 0, "a flag the kind does not take");
    if (kind == ClockRequestKind::SetByOffset)
        Check(request.offsetNs >= -kMaxClockOffsetNs && request.offsetNs <= kMaxClockOffsetNs,
              "an offset beyond a hundred years");
    else
        Check(request.offsetNs == 0, "an offset where none belongs");
}

void CheckAnswer(const std::uint8_t* data, std::size_t size) {
    ClockAnswer answer{};
    if (!ParseClockAnswer(data, size, &answer)) return;
    Check(size == sizeof(ClockAnswer), "an answer of another size taken");
    Check(std::memcmp(&answer, data, sizeof answer) == 0, "an answer that reads back otherwise");
    Check(answer.magic == kClockProtocolMagic && answer.version == kClockProtocolVersion,
          "an answer of another protocol taken");
    Check(answer.kind <= 4 && answer.error >= 0, "an answer of no known kind or error");
    const bool stepped = answer.kind == static_cast<std::uint16_t>(ClockRequestKind::SetByOffset) &&
                         answer.error == 0;
    Check(stepped ? answer.appliedMonotonicNs >= 0 : answer.appliedMonotonicNs == 0,
          "an instant on an answer that made no step");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    CheckRequest(data, size);
    CheckAnswer(data, size);
    // The same bytes with our magic and version in front reach the deeper checks often.
    if (size >= 8) {
        std::uint8_t record[sizeof(ClockRequest)] = {};
        const std::size_t tail = size - 8 < sizeof record - 8 ? size - 8 : sizeof record - 8;
        std::memcpy(record, &kClockProtocolMagic, 4);
        std::memcpy(record + 4, &kClockProtocolVersion, 2);
        std::memcpy(record + 6, data + 8 - 2, 2);
        std::memcpy(record + 8, data + 8, tail);
        CheckRequest(record, sizeof record);
        CheckAnswer(record, sizeof record);
    }
    return 0;
}
