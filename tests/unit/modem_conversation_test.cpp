// Whole calls to each of the five time services through the line cutter: the modem echoes
// commands and answers with CR LF, received bytes arrive in chunks of random sizes (seeded),
// the service sends noise and header lines before its time code. The call ends with the clock
// set to the prepared time, the synchronization line written and the line hung up.
#include "file_test_support.h"
#include "modem_fixture.h"
#include "test_support.h"

#include <algorithm>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::string Text(const TimeRecord& t) {
    return RecordText(t);
}

struct Call {
    const char* name;
    int country;
    int tzOffset;      // the PC's local time minus UTC
    int updateDate;    // take the date from the service
    int utcOffsetOfPc; // the fake clock's local minus UTC (for updateDate off)
    DialMethod dialType;
    int outsideLineFirst;
    std::string dial;                // the dial command expected
    std::vector<std::string> header; // what the service sends before its code
    std::string opening, prepared, onTime;
    std::string preparedLocal;   // the time the clock is set to
    TimeRecord timerNow;         // NowSample at the on-time line
    int tickCount, connectTicks; // the fast timer's counts then
    std::string logLine;
};

void PrintTo(const Call& call, std::ostream* out) {
    *out << call.name;
}

std::vector<Call> Calls() {
    const std::vector<std::string> nist = {
        "",
        "National Institute of Standards and Technology",
        "Telephone Time Service",
        "",
        "                   D  L",
        " MJD  YR MO DA H  M  S ST S UT1 msADV         <OTM>",
    };
    const std::string germanTail = "  10402303260219950123195849740+40000500              *";
    return {
        {"USA, UTC to UTC-5", 0, -18000, 1, 0, Tone, 0, "ATDT1-303-494-4774", nist,
         "47999 90-04-18 21:39:15 50 0 +.1 045.0 UTC(NIST) *",
         "47999 90-04-18 21:39:16 50 0 +.1 045.0 UTC(NIST) *",
         "47999 90-04-18 21:39:17 50 0 +.1 045.0 UTC(NIST) *", "2090-04-18 16:39:17.000",
         FakeClock::Time(2090, 4, 18, 16, 39, 16), 120, 200,
         "04/18/90 16:39:17  +0.40 Synchronization"},
        {"Netherlands, summer time",
         1,
         7200,
         1,
         0,
         Pulse,
         1,
         "ATDP0,31-15-2617181",
         {"DMI tijdservice", ""},
         "1997-06-20 14:05:10 MEZT  1970620140510",
         "1997-06-20 14:05:11 MEZT  1970620140511",
         "1997-06-20 14:05:12 MEZT  1970620140512",
         "1997-06-20 14:05:12.000",
         FakeClock::Time(1997, 6, 20, 14, 5, 13),
         20,
         200,
         "20/06/97 14:05:12  -1.10 Synchronization"},
        {"Belgium, CEST on a PC at UTC+1",
         2,
         3600,
         1,
         0,
         Tone,
         1,
         "ATDT0,32-2-3730320",
         {"ROYAL OBSERVATORY OF BELGIUM"},
         "1996-05-13 09:41:00 CEST 12013410270319960513074150216+2-030500 ROY.OBS.BEL. *",
         "1996-05-13 09:41:01 CEST 12013410270319960513074151216+2-030500 ROY.OBS.BEL. *",
         "1996-05-13 09:41:02 CEST 12013410270319960513074152216+2-030500 ROY.OBS.BEL. *",
         "1996-05-13 08:41:02.000",
         FakeClock::Time(1996, 5, 13, 8, 41, 2),
         100,
         200,
         "13/05/96 08:41:02  -0.50 Synchronization"},
        {"Germany, winter time",
         3,
         3600,
         1,
         0,
         Pulse,
         0,
         "ATDP49-531-512038",
         {"PTB Braunschweig", ""},
         "1995-01-23 20:58:51 MEZ" + germanTail,
         "1995-01-23 20:58:52 MEZ" + germanTail,
         "1995-01-23 20:58:53 MEZ" + germanTail,
         "1995-01-23 20:58:53.000",
         FakeClock::Time(1995, 1, 23, 20, 58, 40),
         0,
         180,
         "23/01/95 20:58:53  +13.00 Synchronization"},
        {"Austria, the PC's UTC date",
         4,
         3600,
         0,
         3600,
         Tone,
         0,
         "ATDT43-3-16472366",
         {"TU Graz Zeitdienst"},
         "1998-07-01 23:30:00 CEST 0000",
         "1998-07-01 23:30:01 CEST 0000",
         "1998-07-01 23:30:02 CEST 0000",
         "2000-01-01 22:30:02.000",
         FakeClock::Time(2000, 1, 1, 22, 29, 58),
         30,
         300,
         "01/01/00 22:30:02  +3.90 Synchronization"},
    };
}

class Conversation : public ModemFixture {
  protected:
    // Hands `bytes` to the line cutter in chunks of 1 to 23 bytes.
    void FeedInChunks(const std::string& bytes) {
        std::uniform_int_distribution<std::size_t> size(1, 23);
        for (std::size_t at = 0; at < bytes.size();) {
            std::size_t n = std::min(size(rng), bytes.size() - at);
            FeedReceived(window, bytes.data() + at, static_cast<std::int32_t>(n));
            at += n;
        }
    }

    std::mt19937 rng;
};

class ServiceCall : public Conversation, public ::testing::WithParamInterface<Call> {};

TEST_P(ServiceCall, SetsTheClockToThePreparedTime) {
    {
        // The user's own sound in QUORVANE_HOME is the one played.
        ScopedEnv soundHome("QUORVANE_HOME", home.c_str());
        PutFile(home.string() + "/DEVO.WAV", "RIFF");
        const Call& call = GetParam();
        rng.seed(20240 + call.country);
        settings.country = static_cast<uint16_t>(call.country);
        settings.updateDate = call.updateDate;
        settings.dialType = call.dialType;
        settings.outsideLineFirst = call.outsideLineFirst;
        settings.createLog = 1;
        FakeClock::SetUtcOffset(call.utcOffsetOfPc);
        Engine.TzOffset = call.tzOffset;
        Engine.RetryWait = settings.wait; // an automatic run

        // The engine resets the modem three seconds after opening the port.
        ASSERT_EQ(SendCommand(window, "ATZ"), 1);
        EXPECT_EQ(NewWrites(), "ATZ\r");
        FeedInChunks("ATZ\r\r\nOK\r\n");
        EXPECT_EQ(NewWrites(), "AT&F E1 V1\r");
        EXPECT_EQ(Engine.DialStep, 100);
        FeedInChunks("AT&F E1 V1\r\r\nOK\r\n");
        EXPECT_EQ(NewWrites(), call.dial + "\r");
        EXPECT_EQ(Modem.ModemState, Dialing);
        FeedInChunks(call.dial + "\r\r\nCONNECT 9600/ARQ\r\n");
        EXPECT_EQ(Modem.ModemState, Connected);
        EXPECT_EQ(Engine.TimerMode, kModeConnected);

        // Noise on the line, the service's header, then its code.
        const char noise[] = "\r\n\x01\x7f~~ gar\0bage \x1b[0m 12:34 +-\r\n";
        std::string service(noise, sizeof noise - 1);
        for (const std::string& line : call.header)
            service += line + "\r\n";
        service += call.opening + "\r\n";
        service += call.prepared + "\r";
        FeedInChunks(service);
        EXPECT_EQ(NewWrites(), "");
        ASSERT_EQ(Modem.ModemState, ReadingCode);
        ASSERT_EQ(TimeCode.CodeStep, 6);
        EXPECT_TRUE(FakeClock::Sets().empty());

        // The fast timer counts on while the on-time line comes in.
        Engine.NowSample.Store(call.timerNow);
        Engine.LastSecond = call.timerNow.wSecond;
        Engine.TickCount = call.tickCount;
        Engine.ConnectTicks = call.connectTicks;
        FakeWindow::ClearCalls();
        std::int64_t before = FakeWindow::Tick();
        FeedInChunks("\n" + call.onTime + "\r\n" + call.prepared + "\r\nNO CARRIER\r\n");

        // The clock was set once, to the prepared time; the two pauses followed.
        std::vector<TimeRecord> sets = FakeClock::Sets();
        ASSERT_EQ(sets.size(), 1u);
        EXPECT_EQ(Text(sets[0]), call.preparedLocal);
        TimeRecord expectedNow = sets[0];
        expectedNow.wSecond = static_cast<uint16_t>(expectedNow.wSecond + 2);
        expectedNow.wMilliseconds = 200;
        EXPECT_EQ(Text(FakeClock::Now()), Text(expectedNow));
        EXPECT_EQ(LogLineText(), call.logLine);

        // The end of the call: "%", the sound, "+++" and "ATH0" 1100 ms apart, DTR dropped.
        std::vector<FakeSerial::Write> writes = FakeSerial::Writes();
        ASSERT_GE(writes.size(), 3u);
        const FakeSerial::Write& percent = writes[writes.size() - 3];
        const FakeSerial::Write& escape = writes[writes.size() - 2];
        const FakeSerial::Write& hangUp = writes[writes.size() - 1];
        EXPECT_EQ(NewWrites(), "%\r+++\rATH0\r");
        EXPECT_EQ(percent.tick, before);
        EXPECT_EQ(escape.tick - percent.tick, 1100);
        EXPECT_EQ(hangUp.tick - escape.tick, 1100);
        std::vector<FakeWindow::Call> sounds = FakeWindow::CallsOf(FakeWindow::CallKind::PlaySound);
        ASSERT_EQ(sounds.size(), 1u);
        EXPECT_EQ(sounds[0].text, home.string() + "/DEVO.WAV");
        EXPECT_EQ(sounds[0].flags, SND_NODEFAULT | SND_NOSTOP);
        // The sound plays right after "%", before the first pause.
        EXPECT_EQ(sounds[0].tick, percent.tick);
        std::vector<FakeWindow::Call> calls = FakeWindow::Calls();
        auto firstOf = [&calls](FakeWindow::CallKind kind) {
            return std::find_if(calls.begin(), calls.end(),
                                [kind](const FakeWindow::Call& c) { return c.kind == kind; }) -
                   calls.begin();
        };
        EXPECT_LT(firstOf(FakeWindow::CallKind::PlaySound), firstOf(FakeWindow::CallKind::Sleep));
        EXPECT_EQ(Sleeps(), (std::vector<DWORD>{1100, 1100}));
        ASSERT_FALSE(FakeSerial::Escapes().empty());
        EXPECT_EQ(FakeSerial::Escapes().back(), CLRDTR);
        EXPECT_FALSE(FakeSerial::Dtr());

        // The run has its result, handled by the switch back to idle; the log has the line.
        EXPECT_EQ(Engine.RunDone, kRunResultHandled);
        EXPECT_EQ(Engine.WaitCounter, 0);
        EXPECT_EQ(Engine.TimerMode, 200);
        EXPECT_EQ(Modem.ModemState, Finished);
        EXPECT_EQ(Engine.PortState, kPortToClose);
        EXPECT_EQ(Engine.RedrawAll, 1);
        std::ifstream log(home / "DEVO.LOG");
        std::stringstream logText;
        logText << log.rdbuf();
        EXPECT_NE(logText.str().find(call.logLine), std::string::npos) << logText.str();
        EXPECT_EQ(Errors.LastErrorCode, 0);
    }
}

INSTANTIATE_TEST_SUITE_P(FiveServices, ServiceCall, ::testing::ValuesIn(Calls()),
                         [](const ::testing::TestParamInfo<Call>& info) {
                             return "Country" + std::to_string(info.param.country);
                         });

TEST_F(Conversation, TheOffsetIsShownWhileTheCallEnds) {
    FakeWindow::SetIconic(true);
    Modem.ModemState = Connected;
    SetTimerMode(window, kModeConnected);
    FeedInChunks("51239 99-03-02 12:00:00 *\r\n51239 99-03-02 12:00:01 *\r\n");
    Engine.NowSample.Store(FakeClock::Time(1999, 3, 2, 12, 0, 0));
    Engine.LastSecond = 0;
    Engine.TickCount = 0;
    Engine.ConnectTicks = 100;
    FeedInChunks("51239 99-03-02 12:00:02 *\r\n");
    std::vector<std::string> captions = Captions();
    ASSERT_GE(captions.size(), 2u);
    EXPECT_EQ(captions[0], "SYNCHR..");
    EXPECT_EQ(captions[1], "+2.00");
}

} // namespace
