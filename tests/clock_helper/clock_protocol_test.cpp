// The clock helper's records: a request is taken only when it is exactly one record of our
// protocol and version, of a known kind, with the flags and the offset that kind takes; an
// answer only when it is one record of ours that a helper could have sent.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "platform/clock_helper/clock_protocol.h"

namespace {

// Checks the clock helper's record rules through table-driven cases: `ParseClockRequest` returns
// one fault per request, `ParseClockAnswer` a yes or no per answer, and `SplitClockStep` a seconds
// and nanoseconds pair per offset. `Request` builds a well-formed request of a given kind, flags
// and offset, which a case then spoils in one field. `Bytes` turns a record into a byte vector so
// a test can lengthen or shift it. A record that is taken must come back byte for byte in the
// output, and each fault must have text of its own.
ClockRequest Request(ClockRequestKind kind, std::uint32_t flags = 0, std::int64_t offsetNs = 0) {
    ClockRequest request;
    request.kind = static_cast<std::uint16_t>(kind);
    // A sequence with bits set in both halves lets the byte comparison show that the parser
    // carries it through unchanged.
    request.sequence = 0xA5A5'0001u;
    request.flags = flags;
    request.offsetNs = offsetNs;
    return request;
}

// Copies the record's bytes so a test can append to them, which gives buffers of the wrong length
// around a valid record.
std::vector<unsigned char> Bytes(const void* record, std::size_t size) {
    const auto* bytes = static_cast<const unsigned char*>(record);
    return std::vector<unsigned char>(bytes, bytes + size);
}

TEST(ClockProtocol, EachRequestIsTakenOrRefusedForItsFault) {
    using K = ClockRequestKind;
    using F = ClockRequestFault;
    ClockRequest badMagic = Request(K::HoldsRight);
    badMagic.magic = 0x51564B43; // the magic in the other byte order
    ClockRequest badVersion = Request(K::HoldsRight);
    badVersion.version = 2;
    // Kinds 0 and 5 lie just outside the known kinds, so both ends of the range are refused as
    // Kind.
    ClockRequest kindZero = Request(K::HoldsRight);
    kindZero.kind = 0;
    ClockRequest kindFive = Request(K::HoldsRight);
    kindFive.kind = 5;
    struct Case {
        const char* what;
        ClockRequest request;
        F fault;
    };
    // The table holds the rules. Only SetByOffset may carry an offset, and it is taken up to
    // ±kMaxClockOffsetNs inclusive; one beyond, or either int64 extreme, is Offset.
    // kAlsoWriteBatteryClock is taken only on SetByOffset and kAtNextSecond only on
    // WriteBatteryClock. Flag 4 and the top bit are refused on any kind.
    const Case cases[] = {
        {"holds right", Request(K::HoldsRight), F::None},
        {"set, no flag", Request(K::SetByOffset, 0, -1), F::None},
        {"set with the battery clock", Request(K::SetByOffset, kAlsoWriteBatteryClock, 1), F::None},
        {"set by the most forward", Request(K::SetByOffset, 0, kMaxClockOffsetNs), F::None},
        {"set by the most back", Request(K::SetByOffset, 0, -kMaxClockOffsetNs), F::None},
        {"set beyond forward", Request(K::SetByOffset, 0, kMaxClockOffsetNs + 1), F::Offset},
        {"set beyond back", Request(K::SetByOffset, 0, -kMaxClockOffsetNs - 1), F::Offset},
        {"set by the least int64", Request(K::SetByOffset, 0, INT64_MIN), F::Offset},
        {"set by the most int64", Request(K::SetByOffset, 0, INT64_MAX), F::Offset},
        {"battery clock at once", Request(K::WriteBatteryClock), F::None},
        {"battery clock next second", Request(K::WriteBatteryClock, kAtNextSecond), F::None},
        {"attach", Request(K::AttachVirtual), F::None},
        {"holds right with an offset", Request(K::HoldsRight, 0, 1), F::Offset},
        {"battery clock with an offset", Request(K::WriteBatteryClock, 0, -5), F::Offset},
        {"attach with an offset", Request(K::AttachVirtual, 0, 1), F::Offset},
        {"set with next second", Request(K::SetByOffset, kAtNextSecond), F::Flags},
        {"battery clock with also-write", Request(K::WriteBatteryClock, kAlsoWriteBatteryClock),
         F::Flags},
        {"holds right with a flag", Request(K::HoldsRight, kAlsoWriteBatteryClock), F::Flags},
        {"attach with a flag", Request(K::AttachVirtual, kAtNextSecond), F::Flags},
        {"set with an unknown flag", Request(K::SetByOffset, 4), F::Flags},
        {"set with the top flag", Request(K::SetByOffset, 0x8000'0000u), F::Flags},
        {"kind 0", kindZero, F::Kind},
        {"kind 5", kindFive, F::Kind},
        {"another magic", badMagic, F::Magic},
        {"another version", badVersion, F::Version},
    };
    for (const Case& c : cases) {
        // Zeroed first, so a field the parser did not copy would show up in the comparison below.
        ClockRequest parsed{};
        EXPECT_EQ(ParseClockRequest(&c.request, sizeof c.request, &parsed), c.fault) << c.what;
        if (c.fault == F::None) {
            EXPECT_EQ(std::memcmp(&parsed, &c.request, sizeof parsed), 0) << c.what;
        }
        // Every fault, None included, has non-empty text.
        EXPECT_STRNE(ClockRequestFaultText(c.fault), "") << c.what;
    }
    // Each fault has words of its own.
    const F faults[] = {F::None, F::Size, F::Magic, F::Version, F::Kind, F::Flags, F::Offset};
    // Compares all 42 ordered pairs of the seven faults, so no two share a text.
    for (F a : faults) {
        for (F b : faults) {
            if (a != b) {
                EXPECT_STRNE(ClockRequestFaultText(a), ClockRequestFaultText(b));
            }
        }
    }
}

TEST(ClockProtocol, ARequestIsExactlyOneRecordAtAnyAlignment) {
    const ClockRequest good = Request(ClockRequestKind::SetByOffset, 0, 123456789);
    std::vector<unsigned char> bytes = Bytes(&good, sizeof good);
    // The extra zero byte makes the size+1 case read memory that belongs to the vector.
    bytes.push_back(0);
    ClockRequest parsed{};
    // Both too short and one byte too long are refused as Size; a request must be exactly one
    // record.
    for (std::size_t size : {std::size_t{0}, std::size_t{1}, sizeof good - 1, sizeof good + 1})
        EXPECT_EQ(ParseClockRequest(bytes.data(), size, &parsed), ClockRequestFault::Size) << size;
    // A null buffer gets the Size fault even when the length is right.
    EXPECT_EQ(ParseClockRequest(nullptr, sizeof good, &parsed), ClockRequestFault::Size);
    // A record at an odd address reads the same: it is copied, never cast in place.
    std::vector<unsigned char> shifted(sizeof good + 1);
    // Placed at offset 1, so the record starts at an address with no particular alignment.
    std::memcpy(shifted.data() + 1, &good, sizeof good);
    ASSERT_EQ(ParseClockRequest(shifted.data() + 1, sizeof good, &parsed), ClockRequestFault::None);
    EXPECT_EQ(parsed.offsetNs, 123456789);
    EXPECT_EQ(parsed.sequence, good.sequence);
}

TEST(ClockProtocol, AnAnswerIsTakenOnlyAsAHelperCouldHaveSentIt) {
    // Magic and version keep the defaults of a default-constructed ClockAnswer; the cases below
    // change them separately.
    auto answer = [](std::uint16_t kind, std::int32_t error, std::int64_t applied) {
        ClockAnswer a;
        a.kind = kind;
        a.sequence = 77;
        a.error = error;
        a.appliedMonotonicNs = applied;
        return a;
    };
    constexpr auto kSet = static_cast<std::uint16_t>(ClockRequestKind::SetByOffset);
    constexpr auto kHolds = static_cast<std::uint16_t>(ClockRequestKind::HoldsRight);
    ClockAnswer otherMagic = answer(kHolds, 0, 0);
    // Flipping only the lowest bit is enough for the answer to be refused.
    otherMagic.magic ^= 1;
    ClockAnswer otherVersion = answer(kHolds, 0, 0);
    otherVersion.version = 0;
    struct Case {
        const char* what;
        ClockAnswer answer;
        bool taken;
    };
    // An answer is taken with kind 0 and EINVAL for a malformed request, and with kinds up to 4.
    // The error must not be negative. An applied instant is allowed only on a successful set, and
    // it must not be negative.
    const Case cases[] = {
        {"holds right: yes", answer(kHolds, 0, 0), true},
        {"holds right: no", answer(kHolds, EPERM, 0), true},
        {"set done at an instant", answer(kSet, 0, 5'000'000'000), true},
        {"set refused", answer(kSet, EIO, 0), true},
        {"malformed request", answer(0, EINVAL, 0), true},
        {"attach", answer(4, 0, 0), true},
        {"kind 5", answer(5, 0, 0), false},
        {"negative error", answer(kHolds, -1, 0), false},
        {"instant on a refused set", answer(kSet, EIO, 1), false},
        {"instant on another kind", answer(kHolds, 0, 1), false},
        {"negative instant", answer(kSet, 0, -1), false},
        {"another magic", otherMagic, false},
        {"another version", otherVersion, false},
    };
    for (const Case& c : cases) {
        ClockAnswer parsed{};
        EXPECT_EQ(ParseClockAnswer(&c.answer, sizeof c.answer, &parsed), c.taken) << c.what;
        if (c.taken) {
            EXPECT_EQ(std::memcmp(&parsed, &c.answer, sizeof parsed), 0) << c.what;
        }
    }
    const ClockAnswer good = answer(kHolds, 0, 0);
    ClockAnswer parsed{};
    // Short, null and one-byte-long buffers are all refused, as for requests.
    EXPECT_FALSE(ParseClockAnswer(&good, sizeof good - 1, &parsed));
    EXPECT_FALSE(ParseClockAnswer(nullptr, sizeof good, &parsed));
    std::vector<unsigned char> longer = Bytes(&good, sizeof good);
    longer.push_back(0);
    EXPECT_FALSE(ParseClockAnswer(longer.data(), longer.size(), &parsed));
}

TEST(ClockProtocol, AStepIsSplitAsTheKernelTakesIt) {
    struct Case {
        std::int64_t offsetNs, seconds, nanoseconds;
    };
    // The seconds are floored and the nanoseconds stay in [0, 1e9). For example, -1,500,000,000 ns
    // splits into -2 s plus 500,000,000 ns, and -1 ns into -1 s plus 999,999,999 ns.
    for (const Case& c :
         {Case{0, 0, 0}, Case{1'500'000'000, 1, 500'000'000}, Case{-1'500'000'000, -2, 500'000'000},
          Case{-1'000'000'000, -1, 0}, Case{-1, -1, 999'999'999}, Case{999'999'999, 0, 999'999'999},
          Case{kMaxClockOffsetNs, kMaxClockOffsetNs / 1'000'000'000, 0},
          Case{-kMaxClockOffsetNs, -kMaxClockOffsetNs / 1'000'000'000, 0}}) {
        SCOPED_TRACE(c.offsetNs);
        // Seeded with 7 so that the checks show SplitClockStep writes both outputs, even when the
        // answer is 0.
        std::int64_t seconds = 7, nanoseconds = 7;
        SplitClockStep(c.offsetNs, &seconds, &nanoseconds);
        EXPECT_EQ(seconds, c.seconds);
        EXPECT_EQ(nanoseconds, c.nanoseconds);
    }
}

} // namespace
