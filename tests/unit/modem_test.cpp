// The modem dialogue on the fake platform: cutting received bytes into lines, the answers to
// "OK", the dial command, "CONNECT", "ERROR", the hang-up words in every state, and sending.
#include "modem_fixture.h"

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using Dialogue = ModemFixture;

// ---- cutting lines ---------------------------------------------------------------------------

// In ReadingCode every line that does not parse counts one try, so CodeStep counts the lines
// the dialogue step saw.
TEST_F(Dialogue, CutsLinesAtCrAndAfterQuestionMarkAndGreaterThan) {
    struct Case {
        std::string bytes;
        int lines;
    };
    const std::vector<Case> cases = {
        {"abc\r\n", 1},
        {"abc\n", 0},
        {"\r\n\r\n", 2},
        {"\r\r\r", 3},
        {"\n\n\n", 0},
        {"a?b>c", 2},
        {"a?\r\n", 2},
        {"abc", 0},
        {"?>?", 3},
        {"a\nb\nc\r", 1},
        {std::string("a\0b\r", 4), 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        Modem.LinePosition = 0;
        Modem.ModemState = ReadingCode;
        TimeCode.CodeStep = 0;
        Feed(c.bytes);
        EXPECT_EQ(TimeCode.CodeStep, c.lines);
    }
}

TEST_F(Dialogue, TheLineEndingCharacterStaysInTheLine) {
    FakeWindow::SetIconic(true);
    Modem.ModemState = Dialing;
    Feed("\nNO CARRIER?");
    ASSERT_EQ(Captions().size(), 1u);
    EXPECT_EQ(Captions()[0], "NO CARRIER?");
    EXPECT_EQ(Errors.LastErrorCode, ErrorNoCarrier);
}

TEST_F(Dialogue, ALineLongerThanTheBufferKeepsItsFirst299Characters) {
    Modem.ModemState = Dialing;
    // A hang-up word past character 299 is dropped with the rest of the line ...
    Feed(std::string(400, 'x'));
    EXPECT_EQ(Modem.LinePosition, kLineBufferSize - 1);
    Feed("BUSY" + std::string(200, 'y'));
    EXPECT_EQ(Modem.LinePosition, kLineBufferSize - 1);
    EXPECT_EQ(Modem.LineBuffer[kLineBufferSize - 1], '\0');
    Feed("\r\n");
    EXPECT_EQ(NewWrites(), "");
    EXPECT_EQ(Modem.ModemState, Dialing);
    EXPECT_EQ(Modem.LinePosition, 0);
    // ... one cut at 299 is not seen either ...
    Feed(std::string(290, 'x') + "NO CARRIER\r");
    EXPECT_EQ(NewWrites(), "");
    // ... a line end past the buffer still ends the line, and the next line starts afresh ...
    Feed(std::string(350, 'x') + "?BUSY\r");
    EXPECT_EQ(NewWrites(), "ATH0\rATZ\r");
    EXPECT_EQ(Errors.LastErrorCode, ErrorHostBusy);
}

TEST_F(Dialogue, AWordWithinTheFirst299CharactersOfALongLineCounts) {
    FakeWindow::SetIconic(true);
    Modem.ModemState = Dialing;
    Feed("NO ANSWER 0123456789ABCDEFGHIJ" + std::string(285, 'x') + "\r");
    EXPECT_EQ(NewWrites(), "ATH0\rATZ\r");
    EXPECT_EQ(Errors.LastErrorCode, ErrorNoAnswer);
    // The status word is the line's first 23 characters.
    ASSERT_EQ(Captions().size(), 1u);
    EXPECT_EQ(Captions()[0], "NO ANSWER 0123456789ABC");
}

TEST_F(Dialogue, LinesEndingWhileThePortIsNotOpenForTheDialogueAreDropped) {
    Modem.ModemState = Dialing;
    Engine.PortState = kPortToClose;
    Feed("BUSY\r\nCONNECT\r\n");
    EXPECT_EQ(NewWrites(), "");
    EXPECT_EQ(Modem.ModemState, Dialing);
    EXPECT_EQ(Modem.LinePosition, 0);
    // A partial line stays and begins the first line once the port is open again.
    Feed("BU");
    Engine.PortState = kPortOpen;
    Feed("SY\r");
    EXPECT_EQ(NewWrites(), "ATH0\rATZ\r");
}

// ---- OK, the dial command, CONNECT -----------------------------------------------------------

TEST_F(Dialogue, OkAnswersTheResetWithTheCommandAndTheCommandWithTheDial) {
    Engine.FailCount = 2;
    Feed("ATZ\r"); // an echo holds no OK
    Feed("\r\n");  // nor does an empty line
    EXPECT_EQ(NewWrites(), "");
    EXPECT_EQ(Modem.ModemState, AwaitResetOk);
    Feed("TOKYO\r"); // "OK" inside a word counts
    EXPECT_EQ(NewWrites(), "AT&F E1 V1\r");
    EXPECT_EQ(Modem.ModemState, AwaitInitOk);
    EXPECT_EQ(Engine.FailCount, 0);
    EXPECT_EQ(Engine.DialStep, 100);
    EXPECT_EQ(Sleeps(), std::vector<DWORD>{100});

    FakeWindow::SetIconic(true);
    Feed("AT&F E1 V1\r\r\nOK\r\n");
    EXPECT_EQ(NewWrites(), "ATDT1-303-494-4774\r");
    EXPECT_EQ(Modem.ModemState, Dialing);
    EXPECT_EQ(Captions(), std::vector<std::string>{"DIALING"});
    EXPECT_EQ(Sleeps(), (std::vector<DWORD>{100, 100}));
    // An echoed dial command matches no word; a further OK changes nothing.
    Feed("ATDT1-303-494-4774\r\r\nOK\r\n");
    EXPECT_EQ(NewWrites(), "");
    EXPECT_EQ(Modem.ModemState, Dialing);
    EXPECT_EQ(Engine.PortState, kPortOpen);
}

TEST_F(Dialogue, TheDialCommandFollowsTheSettings) {
    struct Case {
        DialMethod dialType;
        int outsideLineFirst;
        const char* line;
        int country;
        const char* host;
        std::string expected;
    };
    const std::string longLine(38, '9');
    const std::string longHost = std::string(57, '1') + "W";
    const std::vector<Case> cases = {
        {Tone, 0, "0,", 0, nullptr, "ATDT1-303-494-4774"},
        {Pulse, 0, "0,", 1, nullptr, "ATDP31-15-2617181"},
        {Tone, 1, "0,", 2, nullptr, "ATDT0,32-2-3730320"},
        {Pulse, 1, "9W", 3, nullptr, "ATDP9W49-531-512038"},
        {Tone, 0, "0,", 4, nullptr, "ATDT43-3-16472366"},
        {Tone, 1, "", 4, "", "ATDT"},
        // 100 characters: longer than 82, sent whole.
        {Pulse, 1, longLine.c_str(), 2, longHost.c_str(), "ATDP" + longLine + longHost},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        settings.dialType = c.dialType;
        settings.outsideLineFirst = c.outsideLineFirst;
        std::snprintf(settings.line, sizeof settings.line, "%s", c.line);
        settings.country = static_cast<uint16_t>(c.country);
        if (c.host != nullptr)
            std::snprintf(settings.host[c.country], sizeof settings.host[c.country], "%s", c.host);
        Modem.ModemState = AwaitInitOk;
        Feed("OK\r");
        EXPECT_EQ(NewWrites(), c.expected + "\r");
        EXPECT_EQ(Modem.ModemState, Dialing);
    }
}

TEST_F(Dialogue, ConnectSwitchesTheEngineToTheConnectedMode) {
    settings.tdkWait = 17;
    Engine.LastSecond = 42;
    Engine.WatchdogArmed = 1;
    FakeWindow::SetIconic(true);
    for (int state : {AwaitResetOk, AwaitInitOk, Dialing}) {
        SCOPED_TRACE(state);
        SetTimerMode(window, kModeRun);
        FakeWindow::ClearCalls();
        Modem.ModemState = state;
        Engine.WatchdogArmed = 1;
        Feed("CONNECT 9600/ARQ\r\n");
        EXPECT_EQ(Modem.ModemState, Connected);
        EXPECT_EQ(Engine.TimerMode, kModeConnected);
        EXPECT_EQ(FakeWindow::WindowTimerPeriod(), 5u);
        EXPECT_EQ(Engine.TdkCountdown, 17);
        EXPECT_EQ(Engine.ConnectSecond, 42);
        EXPECT_EQ(Engine.WatchdogArmed, 0);
        EXPECT_EQ(Captions(), std::vector<std::string>{"CONNECT"});
        EXPECT_EQ(Engine.PortState, kPortOpen);
    }
    EXPECT_EQ(NewWrites(), "");
}

TEST_F(Dialogue, OneLineCanDialAndConnect) {
    Modem.ModemState = AwaitInitOk;
    Feed("OK CONNECT\r");
    EXPECT_EQ(NewWrites(), "ATDT1-303-494-4774\r");
    EXPECT_EQ(Modem.ModemState, Connected);
    EXPECT_EQ(Engine.TimerMode, kModeConnected);
}

// ---- ERROR -----------------------------------------------------------------------------------

TEST_F(Dialogue, ErrorRestartsTheInitialisationCountBeforeTheCall) {
    struct Case {
        int state;
        int dialStep;
    };
    const std::vector<Case> cases = {
        {AwaitResetOk, 10}, {AwaitInitOk, 10}, {Dialing, 10}, {Finished, 10}, {Connected, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.state);
        Modem.ModemState = c.state;
        Engine.DialStep = 100;
        Feed("ERROR\r\n");
        EXPECT_EQ(Engine.DialStep, c.dialStep);
        EXPECT_EQ(Modem.ModemState, c.state);
        EXPECT_EQ(Engine.PortState, kPortOpen);
        EXPECT_EQ(NewWrites(), "");
    }
    // A new OK to the reset sets the count back to 100.
    Modem.ModemState = AwaitResetOk;
    Feed("ERROR\r\nOK\r\n");
    EXPECT_EQ(Engine.DialStep, 100);
}

// ---- the hang-up words -----------------------------------------------------------------------

struct HangUpCase {
    int state;
    const char* line;
    int retryWait; // 0: a run started by the user
    int runDone;
    // expected
    std::string written;
    int code; // LastErrorCode afterwards (0: none posted)
    int nextState;
    int mode; // TimerMode afterwards
    bool over;
};

TEST_F(Dialogue, HangUpWordsEndTheAttemptByState) {
    const int idle = 200;
    const std::vector<HangUpCase> cases = {
        // Before the call is up: ATH0 and ATZ, the word's code, a retry or idle.
        {AwaitResetOk, "BUSY", 30, 0, "ATH0\rATZ\r", 1, AwaitResetOk, kModeRun, true},
        {AwaitInitOk, "NO ANSWER", 0, 0, "ATH0\rATZ\r", 2, AwaitInitOk, idle, true},
        {AwaitInitOk, "NO ANSWER", 30, 0, "ATH0\rATZ\r", 2, AwaitResetOk, kModeRun, true},
        {Dialing, "NO DIALTONE", 30, 0, "ATH0\rATZ\r", 3, AwaitResetOk, kModeRun, true},
        {Dialing, "NO CARRIER", 0, 0, "ATH0\rATZ\r", 4, Dialing, idle, true},
        // Priority: NO ANSWER, BUSY, NO DIALTONE, NO CARRIER.
        {Dialing, "NO ANSWER BUSY", 0, 0, "ATH0\rATZ\r", 2, Dialing, idle, true},
        {Dialing, "BUSY NO CARRIER", 0, 0, "ATH0\rATZ\r", 1, Dialing, idle, true},
        {Dialing, "NO CARRIER NO DIALTONE", 0, 0, "ATH0\rATZ\r", 3, Dialing, idle, true},
        {Dialing, "NO CARRIER BUSY NO ANSWER", 0, 0, "ATH0\rATZ\r", 2, Dialing, idle, true},
        // After the call was ended: code 10 instead of the word's.
        {Finished, "NO CARRIER", 0, 0, "ATH0\rATZ\r", 10, Finished, idle, true},
        {Finished, "BUSY", 30, 0, "ATH0\rATZ\r", 10, AwaitResetOk, kModeRun, true},
        // The clock was already set: no failure, idle, no retry.
        {Finished, "NO CARRIER", 30, 1, "ATH0\rATZ\r", 0, Finished, idle, true},
        {Dialing, "BUSY", 30, 1, "ATH0\rATZ\r", 0, Dialing, idle, true},
        // Connected: ATH0 only, code 10 unless the clock was set, never a retry.
        {Connected, "NO CARRIER", 0, 0, "ATH0\r", 10, Connected, idle, true},
        {Connected, "BUSY", 30, 0, "ATH0\r", 10, Connected, idle, true},
        {Connected, "NO DIALTONE", 30, 1, "ATH0\r", 0, Connected, idle, true},
        // ReadingCode: no result word is looked for.
        {ReadingCode, "NO CARRIER", 0, 0, "", 0, ReadingCode, kModeRun, false},
        // No word at all.
        {Dialing, "RING", 0, 0, "", 0, Dialing, kModeRun, false},
        {Connected, "ERROR", 0, 0, "", 0, Connected, kModeRun, false},
    };
    for (const HangUpCase& c : cases) {
        SCOPED_TRACE(std::string(c.line) + " in state " + std::to_string(c.state) + ", retry " +
                     std::to_string(c.retryWait) + ", runDone " + std::to_string(c.runDone));
        ResetEngineState();
        ClearAllErrors();
        Errors.LastErrorCode = 0;
        Engine.RetryWait = c.retryWait;
        SetTimerMode(window, kModeRun);
        Engine.PortState = kPortOpen;
        Engine.DialStep = 100;
        Engine.WaitCounter = 7;
        Engine.WaitThreshold = 10000;
        Engine.LoadDelayCount = 3;
        Engine.RunDone = c.runDone;
        Modem.ModemState = c.state;
        TimeCode.CodeStep = 0;
        Feed(std::string(c.line) + "\r\n");

        EXPECT_EQ(NewWrites(), c.written);
        // An automatic run that ends after its call without a result logs the failure at once
        // (the line written, LastErrorCode cleared).
        const bool logged = c.state == Connected && c.over && c.retryWait != 0 && c.runDone == 0;
        EXPECT_EQ(Errors.LastErrorCode, logged ? 0 : c.code);
        const std::filesystem::path log = home / "DEVO.LOG";
        EXPECT_EQ(std::filesystem::exists(log), logged);
        if (logged) {
            std::ifstream in(log);
            std::string text((std::istreambuf_iterator<char>(in)),
                             std::istreambuf_iterator<char>());
            EXPECT_NE(text.find(" Error on requested line.\n"), std::string::npos) << text;
            std::filesystem::remove(log);
        }
        EXPECT_EQ(Modem.ModemState, c.nextState);
        EXPECT_EQ(Engine.TimerMode, c.mode);
        EXPECT_EQ(Engine.PortState, c.over ? kPortToClose : kPortOpen);
        if (c.over) {
            EXPECT_EQ(Override(), "");
        }
        bool retried = c.over && c.mode == kModeRun;
        if (retried) { // the waiting phase is armed again
            EXPECT_EQ(Engine.DialStep, 0);
            EXPECT_EQ(Engine.WaitThreshold, 8);
            EXPECT_EQ(Engine.WaitCounter, 1);
            EXPECT_EQ(Engine.RetryWait, 45);
            EXPECT_EQ(Engine.LoadDelayCount, 0);
            // Only a call that had connected (and was ended) counts as a failure.
            EXPECT_EQ(Engine.FailCount, c.state == Finished ? 1 : 0);
            EXPECT_EQ(Engine.FailedCalls, c.state == Finished ? 1 : 0);
        } else {
            EXPECT_EQ(Engine.RetryWait, c.retryWait);
            EXPECT_EQ(Engine.WaitCounter, 7);
        }
    }
}

// 0, 3 and 4 are no state of the dialogue, and ClockSet is held only while the call ends: a
// line meeting one of them is ignored, whatever it holds, and the dialogue goes on.
TEST_F(Dialogue, LinesMeetingNoDialogueStateAreIgnored) {
    for (int state : {0, 3, 4, static_cast<int>(ClockSet)}) {
        SCOPED_TRACE(state);
        Modem.ModemState = state;
        Engine.DialStep = 100;
        Feed("OK CONNECT ERROR NO CARRIER BUSY 47999 90-04-18 21:39:15\r\n");
        EXPECT_EQ(Modem.ModemState, state);
        EXPECT_EQ(Engine.DialStep, 100);
        EXPECT_EQ(NewWrites(), "");
        EXPECT_EQ(Errors.LastErrorCode, 0);
        EXPECT_EQ(Engine.TimerMode, kModeRun);
        EXPECT_EQ(Engine.PortState, kPortOpen);
        EXPECT_TRUE(Sleeps().empty());
    }
}

TEST_F(Dialogue, AUserRunShowsTheFailureAtOnce) {
    FakeWindow::SetIconic(true);
    Engine.RetryWait = 0;
    Modem.ModemState = Dialing;
    Feed("NO DIALTONE\r");
    // The received line was the status word until the step emptied it.
    EXPECT_EQ(Captions(), std::vector<std::string>{"NO DIALTONE"});
    std::vector<FakeMessageBox::Box> boxes = FakeMessageBox::Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "No dial-tone.");
    EXPECT_EQ(boxes[0].caption, "NUV");
}

// ---- sending ---------------------------------------------------------------------------------

TEST_F(Dialogue, SendCommandWritesTheTextAndOneCr) {
    EXPECT_EQ(SendCommand(window, "TELJJY"), 1);
    EXPECT_EQ(SendCommand(window, ""), 1);
    const std::string longCommand(150, 'A');
    EXPECT_EQ(SendCommand(window, longCommand.c_str()), 1);
    EXPECT_EQ(NewWrites(), "TELJJY\r\r" + longCommand + "\r");
    EXPECT_TRUE(FakeMessageBox::Boxes().empty());
}

TEST_F(Dialogue, SendCommandWithoutAnOpenPortDoesNothing) {
    record.PortOpen = 0;
    EXPECT_EQ(SendCommand(window, "ATZ"), 0);
    SetConnectionOf(window, nullptr);
    EXPECT_EQ(SendCommand(window, "ATZ"), 0);
    EXPECT_EQ(NewWrites(), "");
    EXPECT_TRUE(FakeMessageBox::Boxes().empty());
}

TEST_F(Dialogue, AFailedWriteIsShownAndTheDialogueGoesOn) {
    FakeSerial::ScriptWrite(ERROR_GEN_FAILURE);
    Feed("OK\r");
    std::vector<FakeMessageBox::Box> boxes = FakeMessageBox::Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "Can't write a COM port.");
    EXPECT_EQ(boxes[0].caption, "Quorvane");
    EXPECT_EQ(boxes[0].style, MB_ICONEXCLAMATION);
    EXPECT_EQ(boxes[0].owner, window);
    std::vector<FakeMessageBox::Call> calls = FakeMessageBox::Calls();
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0].kind, FakeMessageBox::CallKind::SetForegroundWindow);
    EXPECT_EQ(calls[1].kind, FakeMessageBox::CallKind::SetFocus);
    EXPECT_EQ(calls[2].kind, FakeMessageBox::CallKind::MessageBox);
    EXPECT_EQ(Modem.ModemState, AwaitInitOk);
    EXPECT_EQ(Engine.PortState, kPortOpen);
}

TEST_F(Dialogue, HangUpWithByeGivesBackThePrivilegeAndSaysBye) {
    ASSERT_EQ(EnableClockPrivilege(), 1);
    Modem.ModemState = ReadingCode;
    HangUpWithBye(window, Finished);
    EXPECT_FALSE(FakeClock::PrivilegeEnabled());
    EXPECT_EQ(Modem.ModemState, Finished);
    EXPECT_EQ(NewWrites(), "BYE\r");
}

TEST_F(Dialogue, IsDialStringAcceptsOnlyDialCharacters) {
    for (const char* good : {"0", "1-303-494-4774", "ABCD", "!#$*,-?@PTW", "0,W9T123"})
        EXPECT_EQ(IsDialString(good), 1) << good;
    for (const char* bad : {"", "1 303", "abc", "1-303x", "p", "E", "+49", "12.3", "(030)"})
        EXPECT_EQ(IsDialString(bad), 0) << bad;
}

} // namespace
