// The conversation with the Hayes modem. The serial reader thread hands every chunk of received
// bytes to the line cutter; every completed line goes to the dialogue step, which looks at
// ModemState: it answers the modem's "OK"s with the initialise and dial commands, switches the
// engine to the connected mode on "CONNECT", hands the service's lines to the code phase and
// ends the call on a hang-up word or after the clock was set.
#include "link/modem.h"

#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include "clock/centiseconds_text.h"
#include "clock/clock_access.h"
#include "clock/module_directory.h"
#include "clock/settings.h"
#include "engine/engine_state.h"
#include "engine/errors.h"
#include "engine/run_notices.h"
#include "engine/sync_run.h"
#include "link/serial_port.h"
#include "link/time_codes.h"
#include "platform/clock.h"
#include "platform/message_box.h"
#include "platform/window.h"

ModemDialogue Modem;

namespace {

bool Contains(const char* line, const char* word) {
    return std::strstr(line, word) != nullptr;
}

// The name of the sound played after a synchronization, one of the files that come with the
// program.
constexpr const char* kSoundFileName = "DEVO.WAV";

// Ends the line in LineBuffer and runs the dialogue step on it while the port is open for a
// run; the buffer is emptied in every case.
void EndLine(HWND window) {
    Modem.LineBuffer[Modem.LinePosition] = '\0';
    if (Engine.PortState == kPortOpen) {
        if (DialogueStep(window) == 0) Engine.PortState = kPortToClose;
    }
    Modem.LinePosition = 0;
}

// Step 3 of the dialogue step: "ERROR" and the hang-up words before the call is up, and after
// it has ended. Returns 1 to go on receiving, 0 when the dialogue is over.
std::int32_t ResultWordsStep(HWND window, const char* line) {
    // 1.
    if (Contains(line, "ERROR")) Engine.DialStep = 10;
    // 2.
    std::int32_t code = HangUpCode(line);
    if (code == 0) return 1;
    // 3.
    SendCommand(window, "ATH0");
    SendCommand(window, "ATZ");
    // 4. A hang-up after the clock was set is no failure.
    if (Engine.RunDone != kRunNoResult) {
        SetTimerMode(window, settings.displayPeriod);
        return 0;
    }
    // 5. The call had connected: the hang-up ends a call that failed (the code phase said BYE).
    const bool callFailed = Modem.ModemState == Finished;
    if (callFailed) code = ErrorRequestedLine;
    // 6.
    SetAndShowOverrideText(window, line);
    PostError(code);
    // 7. An automatic run waits and tries again. A hang-up before the call is not counted; a
    // call that connected and failed is, so a service that only answers noise is not dialled
    // without end: at the third counted failure the run gives up and logs it.
    if (Engine.RetryWait != 0) {
        if (callFailed) {
            Engine.FailedCalls += 1;
            Engine.FailCount += 1;
        }
        Engine.DialStep = 0;
        Modem.ModemState = AwaitResetOk;
        if (Engine.FailCount > kFailuresBeforeGivingUp) {
            EndFailedAttempt(window);
        } else {
            Engine.WaitThreshold = 8;
            Engine.WaitCounter = 1;
            Engine.RetryWait = settings.wait;
            Engine.LoadDelayCount = 0;
            SetTimerMode(window, kModeRun);
        }
    } else {
        SetTimerMode(window, settings.displayPeriod);
    }
    // 8.
    Engine.OverrideText.Clear();
    InvalidateRect(window, nullptr, kTrue);
    return 0;
}

} // namespace

std::int32_t FeedReceived(HWND window, const char* bytes, std::int32_t count) {
    return FeedReceived(window, bytes, count, GetMonotonicNanoseconds());
}

std::int32_t FeedReceived(HWND window, const char* bytes, std::int32_t count,
                          std::int64_t arrivalNs) {
    // Every line this chunk ends had its end here by the chunk's arrival.
    Modem.LineArrivalNs = arrivalNs;
    for (std::int32_t i = 0; i < count; ++i) {
        char c = bytes[i];
        if (c == '\n') continue; // dropped
        if (c == '\r') {         // dropped; ends the line
            EndLine(window);
            continue;
        }
        // A line longer than the buffer keeps its first 299 characters; the rest is dropped
        // until the line ends.
        if (Modem.LinePosition < kLineBufferSize - 1) Modem.LineBuffer[Modem.LinePosition++] = c;
        if (c == '>' || c == '?') EndLine(window); // kept; ends the line after it
    }
    return 1;
}

std::int32_t DialogueStep(HWND window) {
    const char* line = Modem.LineBuffer;
    // 1. The modem's "OK" to the reset and to the initialise command.
    std::int32_t state = Modem.ModemState;
    if ((state == AwaitResetOk || state == AwaitInitOk) && Contains(line, "OK")) {
        Sleep(kOkPause);
        if (state == AwaitResetOk) {
            // Failed calls of the run stay counted; the modem's earlier silences do not.
            Engine.FailCount = Engine.FailedCalls.load();
            Engine.DialStep = 100;
            // The dialog may change the setting meanwhile: send a copy taken under its lock.
            char command[kCommandSize];
            CopySettingText(command, sizeof command, settings.command);
            SendCommand(window, command);
            Modem.ModemState = AwaitInitOk;
        } else {
            // "ATD", P or T, the outside-line prefix and the number: at most 100 characters.
            char dial[4 + kLineSize + kHostSize];
            BuildDialCommand(dial, sizeof dial);
            SendCommand(window, dial);
            SetAndShowOverrideText(window, "DIALING");
            Modem.ModemState = Dialing;
        }
    }
    // 2. The call is up.
    state = Modem.ModemState;
    if ((state == AwaitResetOk || state == AwaitInitOk || state == Dialing) &&
        Contains(line, "CONNECT")) {
        Modem.ModemState = Connected;
        Engine.WatchdogArmed = 0;
        Engine.ConnectSecond = Engine.LastSecond.load();
        SetAndShowOverrideText(window, "CONNECT");
        SetTimerMode(window, kModeConnected);
        Engine.TdkCountdown = settings.tdkWait;
    }
    // 3. "ERROR" and the hang-up words.
    state = Modem.ModemState;
    if (state == AwaitResetOk || state == AwaitInitOk || state == Dialing || state == Finished)
        return ResultWordsStep(window, line);
    // 4. Connected: the code phase first, then the hang-up words (no "ERROR", no "ATZ").
    if (state == Connected) {
        CodePhase(window, line);
        if (HangUpCode(line) != 0) {
            SendCommand(window, "ATH0");
            SetTimerMode(window, settings.displayPeriod);
            if (Engine.RunDone == kRunNoResult) {
                PostError(ErrorRequestedLine);
                // The automatic run ends here: its failure is logged now.
                if (Engine.RetryWait != 0) SaveEndedRun();
            }
            return 0;
        }
        return 1;
    }
    // 5. ReadingCode: the code phase alone.
    if (state == ReadingCode) return CodePhase(window, line);
    // 6.
    return 1;
}

std::int32_t SendCommand(HWND window, const char* text) {
    // 1.
    ConnectionRecord* record = ConnectionOf(window);
    if (record == nullptr || record->PortOpen == 0) return 0;
    // 2. The command and its CR, however long the command is.
    std::string command(text);
    command.push_back('\r');
    // WriteBlock serialises the writes of the reader, window and timer threads, so a command
    // and its CR go out whole.
    std::int32_t written =
        WriteBlock(window, command.data(), static_cast<std::int32_t>(command.size()));
    // 3. Said at once, on whatever thread writes, without holding it: the timer thread that
    // writes "TELJJY" goes on ticking (and its watchdog ends the call), the reader goes on.
    if (written == 0) {
        SetForegroundWindow(window);
        SetFocus(window);
        ShowRunNotice(window, RunNotice::PortWriteFailed);
    }
    // 4.
    return 1;
}

void HangUpWithBye(HWND window, std::int32_t state) {
    DisableClockPrivilege();
    Modem.ModemState = state;
    SendCommand(window, "BYE");
}

std::int32_t IsDialString(const char* text) {
    if (text == nullptr || *text == '\0') return 0;
    for (const char* p = text; *p != '\0'; ++p) {
        char c = *p;
        if (c >= '0' && c <= '9') continue;
        if (c >= 'A' && c <= 'D') continue;
        if (std::strchr("!#$*,-?@PTW", c) != nullptr) continue;
        return 0;
    }
    return 1;
}

std::int32_t HangUpCode(const char* line) {
    if (Contains(line, "NO ANSWER")) return ErrorNoAnswer;
    if (Contains(line, "BUSY")) return ErrorHostBusy;
    if (Contains(line, "NO DIALTONE")) return ErrorNoDialTone;
    if (Contains(line, "NO CARRIER")) return ErrorNoCarrier;
    return 0;
}

std::int32_t BuildDialCommand(char* out, std::int32_t size) {
    std::int32_t country = settings.country;
    if (country < 0 || country >= kHostCount) country = 0;
    // Prefix and number copied together under the strings' lock, so a dialog changing them
    // meanwhile gives either the old pair or the new one.
    char line[kLineSize];
    char host[kHostSize];
    {
        std::lock_guard<std::mutex> hold(SettingsTextLock);
        std::snprintf(line, sizeof line, "%s", settings.line);
        std::snprintf(host, sizeof host, "%s", settings.host[country]);
    }
    int length = std::snprintf(out, static_cast<std::size_t>(size), "ATD%s%s%s",
                               settings.dialType == Pulse ? "P" : "T",
                               settings.outsideLineFirst ? line : "", host);
    return length < 0 ? 0 : length;
}

void SetAndShowOverrideText(HWND window, const char* text) {
    Engine.OverrideText.Set(text); // keeps at most 23 characters
    ShowOverrideText(window);
}

void ShowOverrideText(HWND window) {
    if (IsIconic(window)) {
        char text[StatusText::kSize];
        Engine.OverrideText.CopyTo(text);
        SetWindowText(window, text);
    } else {
        InvalidateRect(window, nullptr, kTrue);
    }
}

std::int32_t EndOfCall(HWND window, std::int32_t offset) {
    // 1.
    SendCommand(window, "%");
    // 2.
    char text[StatusText::kSize];
    FormatCentiseconds(offset, text, sizeof text);
    SetAndShowOverrideText(window, text);
    Engine.RedrawAll = 1;
    // 3. Synchronous: the reader waits until the sound has played.
    char sound[kModuleDirectorySize + 16];
    if (ResourceFilePath(kSoundFileName, sound, sizeof sound) != 0)
        sndPlaySoundA(sound, SND_NODEFAULT | SND_NOSTOP);
    // 4.
    Sleep(kEscapePause);
    SendCommand(window, "+++");
    Sleep(kEscapePause);
    SendCommand(window, "ATH0");
    if (ConnectionRecord* record = ConnectionOf(window); record != nullptr && record->PortOpen)
        EscapeCommFunction(record->PortHandle, CLRDTR);
    // 5. The engine's run-finished step runs inside this call.
    SetTimerMode(window, settings.displayPeriod);
    // 6.
    Modem.ModemState = Finished;
    return 0;
}
