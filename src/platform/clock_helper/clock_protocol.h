// What the program and its clock helper (quorvane-clock, the one file that holds the right to
// set the clock) say to each other over their socket pair (SOCK_SEQPACKET: one datagram a
// message). Every message is one fixed-size record in the machine's byte order; the helper
// answers every request with one answer carrying the request's kind and sequence number.
//
// Requests:
//   HoldsRight         whether the helper may set the clock; error 0 yes, EPERM no
//   SetByOffset        add offsetNs to the clock (a step by an offset, so a request that arrives
//                      late lands the same); with kAlsoWriteBatteryClock the battery clock is then
//                      written from the system clock (its whole second, at once); the answer's
//                      appliedMonotonicNs is the CLOCK_MONOTONIC instant the step was made
//   WriteBatteryClock  the battery clock from the system clock: at once (its whole second) or,
//                      with kAtNextSecond, at the start of the next second
//   AttachVirtual      only for a helper serving the virtual clock, once, before any set (the
//                      program sends it first): carries (SCM_RIGHTS) the sealed memory file whose
//                      first 8 bytes are the virtual clock's offset (an atomic 64-bit count of
//                      nanoseconds)
// Errors are errno values: EINVAL for a malformed request, EPERM without the right, EIO when the
// clock or the battery clock refused, ENODEV without a battery clock.
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr std::uint32_t kClockProtocolMagic = 0x4B435651; // "QVCK" in memory
inline constexpr std::uint16_t kClockProtocolVersion = 1;

enum class ClockRequestKind : std::uint16_t {
    HoldsRight = 1,
    SetByOffset = 2,
    WriteBatteryClock = 3,
    AttachVirtual = 4,
};

// Flags of a request; a flag the kind does not take makes the request malformed.
inline constexpr std::uint32_t kAlsoWriteBatteryClock = 1u; // SetByOffset only
inline constexpr std::uint32_t kAtNextSecond = 2u;          // WriteBatteryClock only

// The most a set may move the clock, either way: a hundred years.
inline constexpr std::int64_t kMaxClockOffsetNs = 3'155'760'000'000'000'000LL;

struct ClockRequest {
    std::uint32_t magic = kClockProtocolMagic;
    std::uint16_t version = kClockProtocolVersion;
    std::uint16_t kind = 0;     // a ClockRequestKind
    std::uint32_t sequence = 0; // echoed in the answer; a late answer to an earlier request is
                                // known by it
    std::uint32_t flags = 0;    // the kind's flags above
    std::int64_t offsetNs = 0;  // SetByOffset: what to add to the clock; 0 for the other kinds
};
static_assert(sizeof(ClockRequest) == 24);

struct ClockAnswer {
    std::uint32_t magic = kClockProtocolMagic;
    std::uint16_t version = kClockProtocolVersion;
    std::uint16_t kind = 0;              // the request's kind
    std::uint32_t sequence = 0;          // the request's sequence number
    std::int32_t error = 0;              // 0 done, else an errno value
    std::int64_t appliedMonotonicNs = 0; // SetByOffset done: CLOCK_MONOTONIC at the step
};
static_assert(sizeof(ClockAnswer) == 24);

// Why a request was refused as malformed.
enum class ClockRequestFault {
    None,
    Size,    // not exactly one record
    Magic,   // not our protocol
    Version, // another version of it
    Kind,    // no such request
    Flags,   // a flag the kind does not take
    Offset,  // an offset beyond a hundred years, or one given to a kind that takes none
};

// Checks a received message and copies it into *request. Anything but None leaves *request
// unspecified.
ClockRequestFault ParseClockRequest(const void* bytes, std::size_t size, ClockRequest* request);
// The same for an answer: false unless it is exactly one well-formed answer record.
bool ParseClockAnswer(const void* bytes, std::size_t size, ClockAnswer* answer);
// A step split as the kernel takes it: whole seconds toward minus infinity and nanoseconds in
// [0, 1e9), so that seconds * 1e9 + nanoseconds == offsetNs (-1.5 s is -2 s + 500000000 ns).
void SplitClockStep(std::int64_t offsetNs, std::int64_t* seconds, std::int64_t* nanoseconds);
// A few words for a fault, for the helper's error answers in tests and diagnostics.
const char* ClockRequestFaultText(ClockRequestFault fault);
