// The code phase on the fake platform: the line that opens it, the prepared line with its
// midnight rule, the tries, the on-time line that sets the clock, the sub-second measurement
// (also in RTC mode), the log line and the end of the call.
#include "modem_fixture.h"

#include <algorithm>
#include <string>
#include <vector>

#include "clock/calendar.h"
#include "comma_locale.h"

namespace {

std::string Text(const TimeRecord& t) {
    char text[64];
    std::snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u:%02u", t.wYear, t.wMonth, t.wDay,
                  t.wHour, t.wMinute, t.wSecond);
    return text;
}

std::string UsLine(const char* dateAndTime) {
    return std::string("51239 ") + dateAndTime + " 00 0 +.1 045.0 UTC(NIST) *\r\n";
}

class CodePhase : public ModemFixture {
  protected:
    void SetUp() override {
        ModemFixture::SetUp();
        settings.country = 0;
        settings.updateDate = 1;
        Modem.ModemState = Connected;
        SetTimerMode(window, kModeConnected);
        Engine.DialStep = 100;
        FakeWindow::ClearCalls();
        NewWrites();
    }

    // The fast timer's view of the local clock at the on-time line.
    void TimerSees(const TimeRecord& now, int lastSecond, int tickCount, int connectTicks,
                   int ticksAtSecond = 100) {
        Engine.NowSample.Store(now);
        Engine.LastSecond = static_cast<uint16_t>(lastSecond);
        Engine.TickCount = tickCount;
        Engine.ConnectTicks = connectTicks;
        Engine.ConnectTicksAtSecond = ticksAtSecond;
    }
};

TEST_F(CodePhase, AWellFormedLineOpensThePhaseWithoutUsingItsTime) {
    FakeWindow::SetIconic(true);
    Engine.LastSecond = 33;
    Engine.WatchdogArmed = 1;
    Feed("National Institute of Standards and Technology\r\n");
    Feed("Telephone Time Service\r\n");
    EXPECT_EQ(Modem.ModemState, Connected);
    EXPECT_FALSE(FakeClock::PrivilegeEnabled());

    Feed(UsLine("99-03-02 14:23:45"));
    EXPECT_EQ(Modem.ModemState, ReadingCode);
    EXPECT_EQ(TimeCode.CodeStep, 0);
    EXPECT_EQ(Engine.ConnectSecond, 33);
    EXPECT_EQ(Engine.WatchdogArmed, 0);
    EXPECT_EQ(Engine.TimerMode, kModeConnected);
    EXPECT_EQ(Captions(), std::vector<std::string>{"SYNCHR.."});
    EXPECT_TRUE(FakeClock::PrivilegeEnabled());
    EXPECT_EQ(NewWrites(), "");
    EXPECT_TRUE(FakeClock::Sets().empty());
    EXPECT_EQ(Engine.PortState, kPortOpen);
}

TEST_F(CodePhase, TheLineAfterThePreparedOneSetsTheClock) {
    Engine.TzOffset = 32400; // local time is UTC + 9 h
    Feed(UsLine("99-03-02 23:59:57"));
    Feed(UsLine("99-03-02 23:59:58"));
    EXPECT_EQ(TimeCode.CodeStep, 6);
    EXPECT_EQ(Engine.ConnectTicks, 0);
    EXPECT_EQ(Text(Engine.ClockSample.Load()), "1999-03-03 08:59:59");
    EXPECT_TRUE(FakeClock::Sets().empty());

    // The fast timer has counted 60 of 240 ticks into local second 08:59:56.
    TimerSees(FakeClock::Time(1999, 3, 3, 8, 59, 56), 56, 60, 240);
    Feed(UsLine("99-03-02 23:59:59")); // the on-time line shows the prepared time
    ASSERT_EQ(FakeClock::Sets().size(), 1u);
    EXPECT_EQ(Text(FakeClock::Sets()[0]), "1999-03-03 08:59:59");
    EXPECT_EQ(TimeCode.SavedTickCount, 60);
    EXPECT_EQ(TimeCode.CodeIntervalTicks, 240);
    EXPECT_EQ(Text(TimeCode.SavedLocalTime), "1999-03-03 08:59:56");
    EXPECT_EQ(Engine.WaitCounter, 0);
    EXPECT_FALSE(FakeClock::PrivilegeEnabled());
    // 3 s behind, less a quarter second: +2.75.
    EXPECT_EQ(LogLineText(), "03/03/99 08:59:59  +2.75 Synchronization");
    EXPECT_EQ(History.logLinePending, 0); // written to the log by the run-finished step
    EXPECT_EQ(Tendency.referenceDate, 19990303);
    EXPECT_EQ(Engine.RunDone, kRunResultHandled);
    EXPECT_EQ(Modem.ModemState, Finished);
    EXPECT_EQ(Engine.PortState, kPortToClose);
    EXPECT_EQ(Engine.TimerMode, 200);
}

TEST_F(CodePhase, TheOnTimeLineTakesTheTicksOfTheSecondTheTimerSampled) {
    struct Case {
        int nowSecond;
        int lastSecond;
        int tickCount;
        int connectTicks;
        int savedTicks;
        const char* offset;
    };
    const std::vector<Case> cases = {
        {10, 10, 50, 200, 50, "+0.75"},   // 1 s behind, a quarter second into it
        {10, 9, 50, 200, 0, "+1.00"},     // a new second not counted yet: no ticks into it
        {10, 10, 0, 0, 0, "+1.00"},       // no ticks at all: no fraction
        {12, 12, 199, 200, 199, "-1.99"}, // ahead by 1 s and almost another
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.offset);
        Modem.ModemState = Connected;
        Engine.RunDone = kRunNoResult;
        SetTimerMode(window, kModeConnected);
        Engine.PortState = kPortOpen;
        ClearTendency();
        Feed("xxxxx 00-06-30 12:00:09\r");
        Feed("xxxxx 00-06-30 12:00:10\r"); // prepared 12:00:11
        TimerSees(FakeClock::Time(2000, 6, 30, 12, 0, c.nowSecond), c.lastSecond, c.tickCount,
                  c.connectTicks);
        Feed("xxxxx 00-06-30 12:00:11\r");
        EXPECT_EQ(TimeCode.SavedTickCount, c.savedTicks);
        EXPECT_EQ(LogLineText(),
                  std::string("06/30/00 12:00:11  ") + c.offset + " Synchronization");
    }
}

// The reader may hand a line over some time after it arrived (it woke late, or was held):
// the clock is set as of the on-time line's arrival, so it shows the prepared time plus what
// passed since, and the measured offset and the ticks per second are those between the two
// arrivals, whatever the fast timer counted meanwhile (no tick, a few ticks, a new local
// second) and however late the prepared line was handled.
TEST_F(CodePhase, ALineHandledLateSetsAndMeasuresAsOfItsArrival) {
    struct Case {
        int preparedDelayMs; // the prepared line is handled this long after it arrived
        int delayMs;         // the on-time line likewise
    };
    const Case cases[] = {{0, 0}, {0, 3}, {0, 7}, {0, 45}, {40, 0}, {40, 45}, {600, 12}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.preparedDelayMs << " ms, " << c.delayMs << " ms");
        FakeClock::Reset();
        ClearTendency();
        Engine.RunDone = kRunNoResult;
        Engine.PortState = kPortOpen;
        Engine.TdkCountdown = 0;
        SetTimerMode(window, kModeConnected);
        Modem.ModemState = Connected;
        // The local clock is 20 ms behind the service: the prepared line ends at 12:00:09.980.
        FakeClock::Set(FakeClock::Time(2000, 6, 30, 12, 0, 9, 980));
        Engine.LastSecond = 9;
        Engine.TickCount = 196;
        Feed("xxxxx 00-06-30 12:00:09\r");
        ConnectedTick(window); // ticks before the prepared line are not counted in the second
        const std::int64_t preparedArrival = FakeClock::Monotonic();
        // The fast timer ticks every 5 ms: the on-time line arrives at 12:00:10.980, 196 ticks
        // into the local second, 200 after the prepared line arrived.
        int ticks = 0;
        const auto tickFor = [&](int ms) {
            for (int i = 1; i <= ms; ++i) {
                FakeClock::Advance(1);
                if (i % 5 == 0) {
                    ConnectedTick(window);
                    ++ticks;
                }
            }
        };
        tickFor(c.preparedDelayMs);
        const std::string prepared = "xxxxx 00-06-30 12:00:10\r"; // prepared 12:00:11
        FeedReceived(window, prepared.data(), static_cast<std::int32_t>(prepared.size()),
                     preparedArrival);
        tickFor(1000 - 5 * ticks);
        const std::int64_t arrival = FakeClock::Monotonic();
        tickFor(c.delayMs);
        const std::string line = "xxxxx 00-06-30 12:00:11\r";
        FeedReceived(window, line.data(), static_cast<std::int32_t>(line.size()), arrival);

        ASSERT_EQ(FakeClock::Sets().size(), 1u);
        EXPECT_EQ(Text(FakeClock::Sets()[0]), "2000-06-30 12:00:11");
        EXPECT_EQ(FakeClock::Sets()[0].wMilliseconds, 0);
        const FakeClock::Call set = FakeClock::CallsOf(FakeClock::CallKind::SetLocalTime)[0];
        EXPECT_EQ(set.asOfNs, arrival);
        EXPECT_EQ(set.elapsedNs, c.delayMs * 1'000'000LL);
        // The clock showed the prepared time at the arrival (and moves on with the monotonic
        // clock since), to the nanosecond.
        EXPECT_EQ(FakeClock::LocalNanoseconds() - FakeClock::Monotonic(),
                  FakeClock::MillisecondsOf(FakeClock::Time(2000, 6, 30, 12, 0, 11)) * 1'000'000LL -
                      arrival);
        // Measured as it stood at the arrival: 196 of 200 ticks into 12:00:10, 20 ms behind.
        EXPECT_EQ(TimeCode.SavedTickCount, 196);
        EXPECT_EQ(TimeCode.CodeIntervalTicks, 200);
        EXPECT_EQ(Text(TimeCode.SavedLocalTime), "2000-06-30 12:00:10");
        EXPECT_EQ(LogLineText(), "06/30/00 12:00:11  +0.02 Synchronization");
    }
}

// An on-time line handled so late that the fast timer's reading of its arrival has left the
// ring cannot be measured: it is refused as a try (its time prepared afresh), never measured
// by the counts as they stand when it is handled, and the next on-time line sets the clock.
TEST_F(CodePhase, ALineHandledLaterThanTheTickReadingsReachIsRefusedAsATry) {
    FakeClock::Set(FakeClock::Time(2000, 6, 30, 12, 0, 9, 980));
    Engine.LastSecond = 9;
    Feed("xxxxx 00-06-30 12:00:09\r");
    Feed("xxxxx 00-06-30 12:00:10\r"); // prepared 12:00:11
    for (int i = 0; i < 200; ++i) {
        FakeClock::Advance(5);
        ConnectedTick(window);
    }
    const std::int64_t arrival = FakeClock::Monotonic();
    // Handled 5.2 s later: more ticks than the ring keeps have run since.
    for (int i = 0; i < 1040; ++i) {
        FakeClock::Advance(5);
        ConnectedTick(window);
    }
    const std::string line = "xxxxx 00-06-30 12:00:11\r";
    FeedReceived(window, line.data(), static_cast<std::int32_t>(line.size()), arrival);
    EXPECT_TRUE(FakeClock::Sets().empty());
    EXPECT_EQ(LogLineText(), "");
    EXPECT_EQ(TimeCode.CodeStep, 6);
    EXPECT_EQ(TimeCode.PreparedTry, 1);
    EXPECT_EQ(Text(Engine.ClockSample.Load()), "2000-06-30 12:00:12");

    for (int i = 0; i < 200; ++i) {
        FakeClock::Advance(5);
        ConnectedTick(window);
    }
    Feed("xxxxx 00-06-30 12:00:12\r");
    ASSERT_EQ(FakeClock::Sets().size(), 1u);
    EXPECT_EQ(Text(FakeClock::Sets()[0]), "2000-06-30 12:00:12");
}

TEST_F(CodePhase, TheLogLineDateOrderFollowsTheService) {
    settings.country = 3;
    Engine.TzOffset = 3600;
    Feed("1999-02-03 04:05:05 MEZ  1040230326021995\r\n");
    Feed("1999-02-03 04:05:06 MEZ  1040230326021995\r\n");
    TimerSees(FakeClock::Time(1999, 2, 3, 4, 5, 7), 7, 0, 200);
    Feed("1999-02-03 04:05:07 MEZ  1040230326021995\r\n");
    EXPECT_EQ(LogLineText(), "03/02/99 04:05:07  +0.00 Synchronization");
}

// Under a desktop locale whose decimal separator is a comma, the log line (also the text of
// the result message) and the offset shown in the caption still write a point.
TEST_F(CodePhase, TheOffsetKeepsItsPointUnderACommaLocale) {
    CommaLocale locale;
    REQUIRE_COMMA_LOCALE(locale);
    FakeWindow::SetIconic(true);
    Engine.TzOffset = 32400;
    Feed(UsLine("99-03-02 23:59:57"));
    Feed(UsLine("99-03-02 23:59:58"));
    TimerSees(FakeClock::Time(1999, 3, 3, 8, 59, 56), 56, 60, 240);
    Feed(UsLine("99-03-02 23:59:59"));
    ASSERT_EQ(FakeClock::Sets().size(), 1u);
    EXPECT_EQ(LogLineText(), "03/03/99 08:59:59  +2.75 Synchronization");
    const std::vector<std::string> captions = Captions();
    EXPECT_NE(std::find(captions.begin(), captions.end(), "+2.75"), captions.end());
    for (const std::string& caption : captions)
        EXPECT_EQ(caption.find(','), std::string::npos) << caption;
}

TEST_F(CodePhase, AroundMidnightThePhaseWaitsForFourSecondsPast) {
    struct Case {
        const char* line;
        int codeStep;
        int state;
    };
    const std::vector<Case> cases = {
        {"99-03-02 23:59:57", 6, ReadingCode}, // prepared 23:59:58
        {"99-03-02 23:59:58", 6, ReadingCode}, // prepared 23:59:59
        {"99-03-02 23:59:59", 0, Connected},   // prepared 24:00:00
        {"99-03-03 00:00:00", 0, Connected},   // prepared 00:00:01
        {"99-03-03 00:00:02", 0, Connected},   // prepared 00:00:03
        {"99-03-03 00:00:03", 6, ReadingCode}, // prepared 00:00:04
        {"99-03-03 00:59:59", 6, ReadingCode}, // prepared 01:00:00
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        Modem.ModemState = Connected;
        Feed(UsLine("99-03-02 12:00:00")); // opens the phase
        ASSERT_EQ(TimeCode.CodeStep, 0);
        Feed(UsLine(c.line));
        EXPECT_EQ(TimeCode.CodeStep, c.codeStep);
        EXPECT_EQ(Modem.ModemState, c.state);
    }
    // Back in Connected, the next well-formed line opens the phase again at step 0; the line
    // after it is prepared.
    Modem.ModemState = Connected;
    Feed(UsLine("99-03-03 00:00:01"));
    Feed(UsLine("99-03-03 00:00:02"));
    EXPECT_EQ(Modem.ModemState, Connected);
    Feed(UsLine("99-03-03 00:00:03"));
    EXPECT_EQ(Modem.ModemState, ReadingCode);
    EXPECT_EQ(TimeCode.CodeStep, 0);
    Feed(UsLine("99-03-03 00:00:04"));
    EXPECT_EQ(TimeCode.CodeStep, 6);
    EXPECT_EQ(Text(Engine.ClockSample.Load()), "1999-03-03 00:00:05");
    EXPECT_TRUE(FakeClock::Sets().empty());
}

TEST_F(CodePhase, FourFailedTriesPostTenAndSayBye) {
    Feed(UsLine("99-03-02 12:00:00"));
    ASSERT_TRUE(FakeClock::PrivilegeEnabled());
    for (int i = 0; i < 4; ++i)
        Feed("garbage 12:00\r\n");
    EXPECT_EQ(TimeCode.CodeStep, 4);
    EXPECT_EQ(NewWrites(), "");
    EXPECT_EQ(Errors.LastErrorCode, 0);
    Feed(UsLine("99-03-02 12:00:05")); // the fifth line, whatever it holds
    EXPECT_EQ(Errors.LastErrorCode, ErrorRequestedLine);
    EXPECT_EQ(NewWrites(), "BYE\r");
    EXPECT_EQ(Modem.ModemState, Finished);
    EXPECT_FALSE(FakeClock::PrivilegeEnabled());
    EXPECT_EQ(Engine.PortState, kPortOpen);
    EXPECT_TRUE(FakeClock::Sets().empty());
    // The service hangs up: ATH0 and ATZ, 10 again (already pending), the dialogue is over.
    Feed("\r\nNO CARRIER\r\n");
    EXPECT_EQ(NewWrites(), "ATH0\rATZ\r");
    EXPECT_EQ(Errors.LastErrorCode, ErrorRequestedLine);
    // A user run shows the pending code as it goes idle, once.
    std::vector<FakeMessageBox::Box> boxes = FakeMessageBox::Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "Error on requested line.");
    EXPECT_EQ(Engine.PortState, kPortToClose);
    EXPECT_EQ(Engine.TimerMode, 200);
    EXPECT_EQ(Engine.RunDone, kRunNoResult);
}

TEST_F(CodePhase, ThreeFailedTriesAndAGoodLineStillSetTheClock) {
    Feed(UsLine("99-03-02 12:00:00"));
    for (int i = 0; i < 3; ++i)
        Feed("\r\n");
    Feed(UsLine("99-03-02 12:00:04"));
    EXPECT_EQ(TimeCode.CodeStep, 6);
    Feed(UsLine("99-03-02 12:00:05"));
    ASSERT_EQ(FakeClock::Sets().size(), 1u);
    EXPECT_EQ(Text(FakeClock::Sets()[0]), "1999-03-02 12:00:05");
    EXPECT_EQ(Errors.LastErrorCode, 0);
}

// A line that ends where the on-time line should, but does not show the prepared time, sets
// nothing: it is handled as the next try after the prepared one (a good line is prepared
// afresh). Only the time a line shows is looked at, whatever stands around it.
TEST_F(CodePhase, OnlyALineShowingThePreparedTimeSetsTheClock) {
    struct Case {
        const char* name;
        std::vector<std::string> afterPrepared; // lines after the one prepared 12:00:05
        const char* setTo;                      // nullptr: not set yet
        int codeStep;
    };
    const std::vector<Case> cases = {
        {"noise", {"+#~ 0x7f\r\n"}, nullptr, 2},
        {"an empty line", {"\r\n"}, nullptr, 2},
        {"a result word", {"NO CARRIER\r\n"}, nullptr, 2},
        {"a line cut by a hang-up", {"51239 99-03-02 12:0\r\n"}, nullptr, 2},
        {"a second skipped: prepared afresh", {UsLine("99-03-02 12:00:06")}, nullptr, 6},
        {"the same time a day later", {UsLine("99-03-03 12:00:05")}, nullptr, 6},
        {"the line prepared from, again", {UsLine("99-03-02 12:00:04")}, nullptr, 6},
        {"without the on-time mark",
         {"51239 99-03-02 12:00:05 00 0 +.1 045.0 UTC(NIST)\r\n"},
         "1999-03-02 12:00:05",
         7},
        {"a line cut after its time", {"51239 99-03-02 12:00:05 00\r\n"}, "1999-03-02 12:00:05", 7},
        {"a NUL byte after its time",
         {std::string("51239 99-03-02 12:00:05 00") + '\0' + " 0 +.1 045.0 UTC(NIST) *\r\n"},
         "1999-03-02 12:00:05",
         7},
        {"longer than the buffer",
         {"51239 99-03-02 12:00:05 00 0 +.1 045.0 UTC(NIST) *" + std::string(300, '.') + "\r\n"},
         "1999-03-02 12:00:05",
         7},
        {"noise, then the next two lines",
         {"~~~\r\n", UsLine("99-03-02 12:00:06"), UsLine("99-03-02 12:00:07")},
         "1999-03-02 12:00:07",
         7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeClock::Reset();
        ClearAllErrors();
        Errors.LastErrorCode = 0;
        Engine.RunDone = kRunNoResult;
        Engine.PortState = kPortOpen;
        SetTimerMode(window, kModeConnected);
        Modem.ModemState = Connected;
        Feed(UsLine("99-03-02 12:00:00"));
        Feed(UsLine("99-03-02 12:00:04")); // prepared 12:00:05
        NewWrites();
        for (const std::string& line : c.afterPrepared)
            Feed(line);
        if (c.setTo == nullptr) {
            EXPECT_TRUE(FakeClock::Sets().empty());
            EXPECT_EQ(Modem.ModemState, ReadingCode);
            EXPECT_EQ(NewWrites(), "");
        } else {
            ASSERT_EQ(FakeClock::Sets().size(), 1u);
            EXPECT_EQ(Text(FakeClock::Sets()[0]), c.setTo);
            EXPECT_EQ(Modem.ModemState, Finished);
        }
        EXPECT_EQ(TimeCode.CodeStep, c.codeStep);
        EXPECT_EQ(Errors.LastErrorCode, 0);
    }
}

// Each refused on-time line uses up a try: a call whose on-time lines keep being refused ends
// with "Error on requested line." and BYE at the fifth line after the opening one, whichever
// try the prepared line came from, and never reads on for ever.
TEST_F(CodePhase, RefusedOnTimeLinesCountTowardTheFourTries) {
    struct Case {
        const char* name;
        std::vector<std::string> lines; // after the opening line; the last one gives up
    };
    const std::string good = UsLine("99-03-02 12:00:04");
    const std::vector<Case> cases = {
        {"empty lines", {good, "\r\n", good, "\r\n", good}},
        {"result words", {good, "NO CARRIER\r\n", good, "BUSY\r\n", good}},
        {"noise", {good, "#~+ 17\r\n", good, "x\r\n", good}},
        {"other times",
         {UsLine("99-03-02 12:00:04"), UsLine("99-03-02 12:00:07"), UsLine("99-03-02 12:00:10"),
          UsLine("99-03-02 12:00:13"), UsLine("99-03-02 12:00:16")}},
        {"a good line at the third try, then an empty line",
         {"\r\n", "\r\n", "\r\n", good, "\r\n"}},
        {"a good line at the first try, then other lines",
         {good, "NO CARRIER\r\n", "~\r\n", "\r\n", "\r\n"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeClock::Reset();
        ClearAllErrors();
        Errors.LastErrorCode = 0;
        Engine.RunDone = kRunNoResult;
        Engine.PortState = kPortOpen;
        SetTimerMode(window, kModeConnected);
        Modem.ModemState = Connected;
        Feed(UsLine("99-03-02 12:00:00")); // opens the phase
        NewWrites();
        ASSERT_EQ(c.lines.size(), 5u);
        for (std::size_t i = 0; i + 1 < c.lines.size(); ++i) {
            Feed(c.lines[i]);
            ASSERT_EQ(Modem.ModemState, ReadingCode) << "line " << i;
        }
        EXPECT_EQ(Errors.LastErrorCode, 0);
        EXPECT_EQ(NewWrites(), "");
        Feed(c.lines.back());
        EXPECT_EQ(Errors.LastErrorCode, ErrorRequestedLine);
        EXPECT_EQ(NewWrites(), "BYE\r");
        EXPECT_EQ(Modem.ModemState, Finished);
        EXPECT_FALSE(FakeClock::PrivilegeEnabled());
        EXPECT_TRUE(FakeClock::Sets().empty());
        EXPECT_EQ(Engine.RunDone, kRunNoResult);
    }
}

// The services' lines as they are shown, with no mark at their end: the line after the
// prepared one sets the clock to the local time it stands for.
TEST_F(CodePhase, LinesWithoutAMarkSetTheClockForEveryService) {
    struct Case {
        int country;
        int tzOffset;
        std::vector<std::string> lines; // opening, prepared, on-time
        const char* setTo;
    };
    const std::vector<Case> cases = {
        {0,
         32400,
         {"xxxxx 99-03-02 23:59:57 and more", "xxxxx 99-03-02 23:59:58 and more",
          "xxxxx 99-03-02 23:59:59 and more"},
         "1999-03-03 08:59:59"},
        {1,
         3600,
         {"1997-06-20 14:05:10 MEZT  1970620140510", "1997-06-20 14:05:11 MEZT  1970620140511",
          "1997-06-20 14:05:12 MEZT  1970620140512"},
         "1997-06-20 13:05:12"},
        {2,
         7200,
         {"1996-05-13 09:41:00 CEST", "1996-05-13 09:41:01 CEST", "1996-05-13 09:41:02 CEST"},
         "1996-05-13 09:41:02"},
        {3,
         7200,
         {"1999-07-14 09:29:58 MESZ", "1999-07-14 09:29:59 MESZ", "1999-07-14 09:30:00 MESZ"},
         "1999-07-14 09:30:00"},
        {3,
         3600,
         {"1999-03-28 01:59:57 MEZ", "1999-03-28 01:59:58 MEZ", "1999-03-28 01:59:59 MEZ"},
         "1999-03-28 01:59:59"},
        {4,
         0,
         {"1998-07-01 23:30:00 CEST 0000", "1998-07-01 23:30:01 CEST 0000",
          "1998-07-01 23:30:02 CEST 0000"},
         "1998-07-01 21:30:02"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.setTo);
        FakeClock::Reset();
        ClearAllErrors();
        Errors.LastErrorCode = 0;
        Engine.RunDone = kRunNoResult;
        Engine.PortState = kPortOpen;
        SetTimerMode(window, kModeConnected);
        settings.country = static_cast<std::uint16_t>(c.country);
        Engine.TzOffset = c.tzOffset;
        Modem.ModemState = Connected;
        for (const std::string& line : c.lines)
            Feed(line + "\r\n");
        ASSERT_EQ(FakeClock::Sets().size(), 1u);
        EXPECT_EQ(Text(FakeClock::Sets()[0]), c.setTo);
        EXPECT_EQ(Errors.LastErrorCode, 0);
        EXPECT_EQ(Modem.ModemState, Finished);
    }
}

TEST_F(CodePhase, AClockThatCannotBeSetPostsSeventeenAndSaysBye) {
    struct Case {
        const char* name;
        bool failSet;
        const char* prepared; // the line prepared
        const char* onTime;   // the line after it
        int tzOffset;
    };
    const std::vector<Case> cases = {
        {"the platform refuses", true, "99-03-02 12:00:04", "99-03-02 12:00:05", 0},
        // Month 00 passes the decoder, but no such day exists: the clock is not set.
        {"month 00", false, "99-00-02 12:00:04", "99-00-02 12:00:05", 0},
        // ... nor is it carried to a made-up neighbouring day.
        {"month 00 across midnight", false, "99-00-02 23:00:04", "99-00-02 23:00:05", 7200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeClock::Reset();
        if (c.failSet) FakeClock::FailSetLocalTime();
        ClearAllErrors();
        Errors.LastErrorCode = 0;
        Engine.RunDone = kRunNoResult;
        Engine.TzOffset = c.tzOffset;
        Modem.ModemState = Connected;
        Feed(UsLine("99-03-02 12:00:00"));
        Feed(UsLine(c.prepared));
        ASSERT_EQ(TimeCode.CodeStep, 6);
        Feed(UsLine(c.onTime));
        EXPECT_EQ(Errors.LastErrorCode, ErrorSetSystemTime);
        EXPECT_EQ(NewWrites(), "BYE\r");
        EXPECT_EQ(Modem.ModemState, Finished);
        EXPECT_EQ(Engine.RunDone, kRunNoResult);
        EXPECT_EQ(Engine.PortState, kPortOpen);
        EXPECT_FALSE(FakeClock::PrivilegeEnabled());
        EXPECT_EQ(FakeClock::Now().wYear, 2000); // the fake clock did not move
        EXPECT_EQ(History.logLinePending, 0);
    }
}

TEST_F(CodePhase, HangUpWordsOnTheOpeningLineEndTheCall) {
    Feed("47999 90-04-18 21:39:15 NO CARRIER\r\n");
    EXPECT_EQ(NewWrites(), "ATH0\r");
    EXPECT_EQ(Errors.LastErrorCode, ErrorRequestedLine);
    EXPECT_EQ(Engine.PortState, kPortToClose);
    EXPECT_EQ(Engine.TimerMode, 200);
}

struct RtcCase {
    const char* name;
    bool rtc; // RTC mode (else the NT configuration)
    int ticksAtSecond;
    int tickCount;
    bool otherSecond; // the battery clock shows another second after the pause
    bool slept;
    int savedTicks;
    const char* savedLocal;
};

TEST_F(CodePhase, InRtcModeALateSecondIsLookedForAgain) {
    settings.machine = IbmAt;
    const std::vector<RtcCase> cases = {
        {"early in the second, past half: one second on", true, 5, 150, false, true, 0,
         "1999-03-02 12:00:05"},
        {"half of the ticks exactly: unchanged", true, 5, 100, false, true, 100,
         "1999-03-02 12:00:04"},
        {"the battery clock moved on: unchanged", true, 5, 150, true, true, 150,
         "1999-03-02 12:00:04"},
        {"late in the second: no second look", true, 20, 150, false, false, 150,
         "1999-03-02 12:00:04"},
        {"not in RTC mode: no second look", false, 5, 150, false, false, 150,
         "1999-03-02 12:00:04"},
    };
    for (const RtcCase& c : cases) {
        SCOPED_TRACE(c.name);
        settings.os = c.rtc ? Win95 : NT;
        ASSERT_EQ(RtcMode(), c.rtc);
        FakeClock::Reset();
        FakeWindow::ClearCalls();
        ClearTendency();
        Engine.RunDone = kRunNoResult;
        Engine.PortState = kPortOpen;
        SetTimerMode(window, kModeConnected);
        Modem.ModemState = Connected;
        Feed(UsLine("99-03-02 12:00:00"));
        Feed(UsLine("99-03-02 12:00:04")); // prepared 12:00:05
        if (c.otherSecond) {
            FakeClock::ScriptRtcDate(RtcDate{0x1999, 0x03, 0x02});
            FakeClock::ScriptRtcTime(RtcTime{0x12, 0x00, 0x06});
        }
        TimerSees(FakeClock::Time(1999, 3, 2, 12, 0, 4), 4, c.tickCount, 200, c.ticksAtSecond);
        Feed(UsLine("99-03-02 12:00:05"));
        ASSERT_EQ(FakeClock::Sets().size(), 1u);
        std::vector<DWORD> sleeps = Sleeps();
        ASSERT_GE(sleeps.size(), 2u);
        EXPECT_EQ(sleeps.size() == 3 && sleeps[0] == 250, c.slept);
        EXPECT_EQ(TimeCode.SavedTickCount, c.savedTicks);
        EXPECT_EQ(Text(TimeCode.SavedLocalTime), c.savedLocal);
    }
}

} // namespace
