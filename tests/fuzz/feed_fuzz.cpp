// Fuzz target for the line cutter, the modem dialogue and the code phase. The first eight bytes
// of an input choose the service, the state the dialogue starts in, a few options and the fast
// timer's counts; the rest are the bytes received from the modem, handed to FeedReceived in
// chunks. After every chunk it checks what must always hold:
//  - the line being received stays inside LineBuffer;
//  - ModemState is one of its values (or the odd value it was started in), never ClockSet;
//  - every command written to the port ends with its CR;
//  - the clock is never asked for an hour, minute or second out of range, and is set at most
//    once per call;
//  - the status word fits its 23 characters.
// Every input starts afresh (Fresh): the fakes' recordings are reset each time. Under ASan the
// resident size still climbs to about 430 MB over the first few hundred thousand inputs and
// stays there: that is ASan's quarantine of freed memory (256 MB by default), not a leak; the
// fake serial frees its devices at each reset.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

#include "clock/history.h"
#include "clock/module_directory.h"
#include "clock/settings.h"
#include "clock/tendency.h"
#include "engine/engine_state.h"
#include "engine/errors.h"
#include "fake/fake_clock.h"
#include "fake/fake_message_box.h"
#include "fake/fake_serial.h"
#include "fake/fake_window.h"
#include "link/modem.h"
#include "link/serial_port.h"
#include "link/time_codes.h"
#include "test_support.h"

namespace {

ConnectionRecord Record;
std::string Scratch;

void Check(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "feed_fuzz: %s\n", what);
        std::abort();
    }
}

void RemoveScratch() {
    if (Scratch.empty()) return;
    for (const char* name : {"DEVO.HIS", "DEVO.LOG", "ZODAZUZI.LOG"})
        ::unlink((Scratch + "/" + name).c_str());
    ::rmdir(Scratch.c_str());
}

const std::int32_t kStates[] = {AwaitResetOk, AwaitInitOk, Dialing, Connected, ReadingCode,
                                Finished,     0,           3,       4};

bool KnownState(std::int32_t state, std::int32_t started) {
    switch (state) {
    case AwaitResetOk:
    case AwaitInitOk:
    case Dialing:
    case Connected:
    case ReadingCode:
    case Finished:
        return true;
    default:
        return state == started;
    }
}

void Fresh() {
    FakeWindow::Reset();
    FakeMessageBox::Reset();
    FakeSerial::Reset();
    settings = Settings{};
    std::strcpy(settings.command, "ATZ");
    std::strcpy(settings.line, "0,");
    std::strcpy(settings.host[0], "1-303-494-4774");
    std::strcpy(settings.host[1], "31-15-2617181");
    std::strcpy(settings.host[2], "32-2-3730320");
    std::strcpy(settings.host[3], "49-531-512038");
    std::strcpy(settings.host[4], "43-3-16472366");
    settings.createLog = 0;
    settings.showDialog = 0;
    ResetEngineState();
    ClearAllErrors();
    Errors.LastErrorCode = 0;
    ClearTendency();
    TimeCode = TimeCodeState{};
    Modem.LinePosition = 0;
    std::memset(Modem.LineBuffer, 0, sizeof Modem.LineBuffer);
    History.logLinePending = 0;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    char pattern[] = "/tmp/quorvane-feed-fuzz-XXXXXX";
    Check(::mkdtemp(pattern) != nullptr, "cannot make a scratch directory");
    Scratch = pattern;
    std::snprintf(ModuleDirectory, kModuleDirectorySize, "%s/", Scratch.c_str());
    std::atexit(RemoveScratch);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 8) return 0;
    Fresh();
    HWND window = FakeWindow::Window();
    Record.PortHandle = OpenCommDevice("COM1");
    Check(Record.PortHandle.load() != nullptr, "the fake port does not open");
    Record.PortOpen = 1;
    SetConnectionOf(window, &Record);

    // The header.
    settings.country = static_cast<std::uint16_t>(data[0] % 5);
    std::int32_t started = kStates[data[1] % (sizeof kStates / sizeof kStates[0])];
    std::uint8_t flags = data[2];
    settings.updateDate = flags & 1;
    Engine.RetryWait = (flags & 2) ? 30 : 0;
    if (flags & 4) {
        settings.machine = IbmAt;
        settings.os = Win95;
    }
    if (flags & 8) FakeSerial::ScriptWrite(ERROR_GEN_FAILURE);
    FakeWindow::SetIconic((flags & 16) != 0);
    std::size_t chunk = static_cast<std::size_t>(data[3] % 64) + 1;
    Engine.TzOffset = (data[4] % 53 - 26) * 1800;
    std::int32_t tickCount = data[5] * 4 % 1000;
    std::int32_t connectTicks = data[6] * 4;
    SetTimerMode(window,
                 started == Connected || started == ReadingCode ? kModeConnected : kModeRun);
    Engine.PortState = (flags & 64) ? kPortToClose : kPortOpen;
    if (flags & 32) Engine.RunDone = kRunClockSet;
    Modem.ModemState = started;
    TimeCode.CodeStep = data[7] % 8;

    // The received bytes.
    std::size_t sets = 0;
    for (std::size_t at = 8; at < size; at += chunk) {
        std::size_t n = std::min(chunk, size - at);
        Engine.TickCount = tickCount;
        Engine.ConnectTicks = connectTicks;
        FeedReceived(window, reinterpret_cast<const char*>(data + at),
                     static_cast<std::int32_t>(n));

        Check(Modem.LinePosition >= 0 && Modem.LinePosition < kLineBufferSize,
              "the line left its buffer");
        Check(KnownState(Modem.ModemState, started), "ModemState took an unknown value");
        Check(Modem.ModemState != ClockSet, "ModemState stayed ClockSet");
        char status[StatusText::kSize];
        Engine.OverrideText.CopyTo(status);
        Check(std::strlen(status) <= 23, "the status word is too long");
    }
    for (const FakeSerial::Write& write : FakeSerial::Writes())
        Check(!write.bytes.empty() && write.bytes.back() == '\r', "a command without its CR");
    for (const FakeClock::Call& call : FakeClock::CallsOf(FakeClock::CallKind::SetLocalTime)) {
        Check(call.time.wHour <= 23 && call.time.wMinute <= 59 && call.time.wSecond <= 59,
              "the clock was asked for an impossible time of day");
        if (call.result) ++sets;
    }
    Check(sets <= 1, "the clock was set twice in one call");

    SetConnectionOf(window, nullptr);
    return 0;
}
