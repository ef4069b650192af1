// The samples handed to chronyd's SOCK reference clock: their bytes read back through chrony's
// own struct and sign (true time minus system time), the code phase that measures the on-time
// line and the lines after it, a socket that is missing or full never holding up the call, and
// SetClock=0 measuring without setting the clock (nor correcting it).
#include "modem_fixture.h"

#include <sys/time.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "clock/clock_access.h"
#include "fake/fake_datagram.h"
#include "link/chrony_link.h"

namespace {

// chronyd's sample as refclock_sock.c declares it: the system time of the measurement and the
// offset between the true time and the system time, in seconds.
struct sock_sample {
    struct timeval tv;
    double offset;
    int pulse;
    int leap;
    int _pad;
    int magic;
};
static_assert(sizeof(sock_sample) == kChronySampleSize);

sock_sample Decode(const std::vector<std::uint8_t>& bytes) {
    sock_sample sample{};
    EXPECT_EQ(bytes.size(), sizeof sample);
    std::memcpy(&sample, bytes.data(), std::min(bytes.size(), sizeof sample));
    return sample;
}

// What chrony makes of a sample: the reference (true) time is the system time plus the offset.
double TrueTimeOf(const sock_sample& sample) {
    return static_cast<double>(sample.tv.tv_sec) + sample.tv.tv_usec * 1e-6 + sample.offset;
}

TEST(ChronySample, ReadsBackThroughChronysStructWithChronysSign) {
    struct Case {
        const char* what;
        TimeRecord service; // the time the line stands for
        TimeRecord clock;   // the clock in use when it ended, whole seconds
        int clockMs;        // and milliseconds into that second
        double offset;      // expected: service minus clock
    };
    const std::vector<Case> cases = {
        {"service 2.7 s ahead", FakeClock::Time(2026, 12, 13, 18, 0, 10),
         FakeClock::Time(2026, 12, 13, 18, 0, 7), 300, 2.7},
        {"service 0.25 s behind", FakeClock::Time(2026, 12, 13, 18, 0, 10),
         FakeClock::Time(2026, 12, 13, 18, 0, 10), 250, -0.25},
        {"across midnight", FakeClock::Time(2026, 12, 14, 0, 0, 1),
         FakeClock::Time(2026, 12, 13, 23, 59, 58), 500, 2.5},
        {"a day behind", FakeClock::Time(2026, 12, 13, 18, 0, 10),
         FakeClock::Time(2026, 12, 14, 18, 0, 10), 0, -86400.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The clock in use and the machine's clock (the fake's UTC = local time) at the instant.
        const std::int64_t clockMs = FakeClock::MillisecondsOf(c.clock) + c.clockMs;
        ClockInstant instant;
        instant.local = FakeClock::RecordAt(clockMs);
        instant.nanoseconds = static_cast<std::int32_t>((clockMs % 1000) * 1000000);
        instant.machineSeconds = clockMs / 1000;
        instant.machineNanoseconds = instant.nanoseconds;
        EXPECT_EQ(ServiceOffsetNs(c.service, instant),
                  static_cast<std::int64_t>(c.offset * 1e9 + (c.offset < 0 ? -0.5 : 0.5)));

        FakeDatagram::Reset();
        SetChronyLink("/run/chrony/quorvane.sock", true);
        ASSERT_EQ(SendChronySample(c.service, instant), 1);
        ASSERT_EQ(FakeDatagram::Sends().size(), 1u);
        EXPECT_EQ(FakeDatagram::Sends()[0].path, "/run/chrony/quorvane.sock");
        const sock_sample sample = Decode(FakeDatagram::Sends()[0].bytes);
        EXPECT_EQ(sample.magic, 0x534f434b);
        EXPECT_EQ(sample.pulse, 0);
        EXPECT_EQ(sample.leap, 0);
        EXPECT_EQ(sample.tv.tv_sec, clockMs / 1000);
        EXPECT_EQ(sample.tv.tv_usec, (clockMs % 1000) * 1000);
        EXPECT_NEAR(sample.offset, c.offset, 1e-9);
        // True time = system time + offset: the service's time, in the machine's seconds.
        EXPECT_NEAR(TrueTimeOf(sample), FakeClock::MillisecondsOf(c.service) / 1000.0, 1e-6);
    }
    SetChronyLink("", true);
}

std::string UsLine(const char* dateAndTime) {
    return std::string("51239 ") + dateAndTime + " 00 0 +.1 045.0 UTC(NIST) *\r\n";
}

class ChronyCall : public ModemFixture {
  protected:
    void SetUp() override {
        ModemFixture::SetUp();
        FakeDatagram::Reset();
        settings.country = 0;
        settings.updateDate = 1;
        Modem.ModemState = Connected;
        SetTimerMode(window, kModeConnected);
        Engine.DialStep = 100;
        FakeWindow::ClearCalls();
        consumed = 0;
        NewWrites();
    }
    void TearDown() override {
        SetChronyLink("", true);
        ModemFixture::TearDown();
    }

    // The service's lines for 12:00:01 ... (UTC = local time), the clock in use `behindMs`
    // behind the service: each line ends as the service's second begins.
    void FeedLinesFrom(int firstSecond, int count, std::int64_t behindMs) {
        for (int s = firstSecond; s < firstSecond + count; ++s) {
            FakeClock::Set(FakeClock::RecordAt(
                FakeClock::MillisecondsOf(FakeClock::Time(2026, 12, 13, 12, 0, s)) - behindMs));
            char text[32];
            std::snprintf(text, sizeof text, "26-12-13 12:00:%02d", s);
            Feed(UsLine(text));
        }
    }

    std::vector<sock_sample> Samples() {
        std::vector<sock_sample> samples;
        for (const FakeDatagram::Sent& sent : FakeDatagram::Sends())
            samples.push_back(Decode(sent.bytes));
        return samples;
    }
};

int TimeSetterRuns = 0;
std::int32_t CountTimeSetter(std::int32_t) {
    ++TimeSetterRuns;
    return 1;
}

TEST_F(ChronyCall, SetClockZeroMeasuresTheOnTimeLineAndFourMoreWithoutSettingTheClock) {
    SetChronyLink("/run/chrony/quorvane.sock", false);
    // An IBM AT under NT whose first run would write the battery clock (ZIZODI G) after it.
    TimeSetterRuns = 0;
    RunTimeSetterHandler = CountTimeSetter;
    Engine.TimeSetterStage = 2;
    // The opening line, the prepared one, the on-time one (12:00:03) and four after it.
    FeedLinesFrom(1, 3, 2700);
    EXPECT_TRUE(FakeClock::Sets().empty());
    ASSERT_EQ(Samples().size(), 1u);
    EXPECT_EQ(LogLineText().substr(0, 17), "12/13/26 12:00:03");
    EXPECT_NE(LogLineText().find("Synchronization"), std::string::npos);
    EXPECT_EQ(NewWrites(), ""); // the call stays up: no "%" yet
    EXPECT_EQ(Modem.ModemState, ReadingCode);

    FeedLinesFrom(4, 3, 2700);
    EXPECT_EQ(Samples().size(), 4u);
    EXPECT_EQ(NewWrites(), "");
    FeedLinesFrom(7, 1, 2700);
    const std::vector<sock_sample> samples = Samples();
    ASSERT_EQ(samples.size(), 5u);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_NEAR(samples[i].offset, 2.7, 1e-9);
        const double lineEnd =
            FakeClock::MillisecondsOf(FakeClock::Time(2026, 12, 13, 12, 0, 3 + i)) / 1000.0;
        EXPECT_NEAR(TrueTimeOf(samples[i]), lineEnd, 1e-6);
    }
    EXPECT_TRUE(FakeClock::Sets().empty());
    EXPECT_EQ(NewWrites().substr(0, 2), "%\r"); // now the call ends
    EXPECT_EQ(Modem.ModemState, Finished);
    EXPECT_EQ(Engine.TimerMode, 200);
    EXPECT_EQ(TimeSetterRuns, 0); // nothing was set: no battery clock to write
    RunTimeSetterHandler = nullptr;
}

TEST_F(ChronyCall, AMissingOrFullSocketNeverHoldsTheCallAndIsSaidOncePerCall) {
    bool first = true;
    for (DatagramResult answer : {DatagramResult::NoSocket, DatagramResult::Busy}) {
        SCOPED_TRACE(static_cast<int>(answer));
        if (!first) {
            ModemFixture::TearDown();
            SetUp();
        }
        first = false;
        SetChronyLink("/run/chrony/gone.sock", true);
        FakeDatagram::Answer(answer);
        ::testing::internal::CaptureStderr();
        FeedLinesFrom(1, 7, 1500);
        const std::string said = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(FakeDatagram::Sends().size(), 5u); // each tried, none waited for
        ASSERT_EQ(FakeClock::Sets().size(), 1u);     // SetClock=1: the clock is set all the same
        EXPECT_EQ(Modem.ModemState, Finished);
        EXPECT_EQ(NewWrites().substr(0, 2), "%\r");
        EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
        EXPECT_NE(said.find("/run/chrony/gone.sock"), std::string::npos) << said;
    }
}

TEST_F(ChronyCall, NoiseIsNotMeasuredAndAHangUpEndsTheCallAtOnce) {
    SetChronyLink("/run/chrony/quorvane.sock", false);
    FeedLinesFrom(1, 3, 500);
    Feed("\x7f\x01garbage 99-99\r\n");
    FeedLinesFrom(9, 1, 500); // a line far from the next second: not a measurement
    FeedLinesFrom(5, 1, 500);
    EXPECT_EQ(Samples().size(), 2u);
    EXPECT_EQ(NewWrites(), "");
    Feed("NO CARRIER\r\n");
    EXPECT_EQ(Samples().size(), 2u);
    EXPECT_EQ(Modem.ModemState, Finished);
    EXPECT_EQ(Engine.TimerMode, 200);
}

TEST_F(ChronyCall, WithoutASocketTheCallEndsAtTheOnTimeLineAsBefore) {
    FeedLinesFrom(1, 3, 500);
    EXPECT_TRUE(FakeDatagram::Sends().empty());
    EXPECT_EQ(FakeClock::Sets().size(), 1u);
    EXPECT_EQ(Modem.ModemState, Finished);
}

TEST_F(ChronyCall, SetClockZeroLeavesCorrectionsToChronyd) {
    Engine.ClockSample.Store(FakeClock::Time(2026, 12, 13, 12, 0, 0));
    SetChronyLink("", false);
    EXPECT_EQ(SetClockByOffset(150), 0);
    EXPECT_TRUE(FakeClock::Sets().empty());
    SetChronyLink("", true);
    EXPECT_EQ(SetClockByOffset(150), 1);
    EXPECT_EQ(FakeClock::Sets().size(), 1u);
}

} // namespace
