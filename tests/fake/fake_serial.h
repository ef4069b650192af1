// The fake platform's serial device, events, threads and debugger output. Every byte written
// is recorded with the fake time of the write; opening, line settings, reads, writes, events
// and threads fail when the test says so; the test hands bytes to the reader and can make the
// device vanish.
//
// The reader thread runs in one of two ways:
//  - Inline (the default): a started thread does not run by itself. When the port code changes
//    the event mask to 0 or closes the device (as ClosePort does), the thread's procedure runs
//    to its end right there, on the calling thread, as a real reader woken by the change
//    would: without threads and deterministic, for tests of the engine and the dialogue.
//  - Threaded: a real thread, whose WaitCommEvent blocks until bytes are delivered, the mask
//    changes, the device is closed or vanishes.
// Thread-safe; Reset() between tests (a fixture's SetUp). Reset does not touch the fake clock.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "clock/time_record.h"
#include "platform/serial.h"

namespace FakeSerial {

enum class ReaderMode { Inline, Threaded };

// One WriteFile call that was accepted (completed or pending).
struct Write {
    std::string bytes;     // what was written
    TimeRecord at{};       // the fake local time of the write
    std::int64_t tick = 0; // fake milliseconds (FakeWindow::Tick()) of the write
    std::string device;    // the name the device was opened with
};

// Nothing open, nothing recorded, no failures scripted, Inline readers, no pending bytes.
// Devices and threads still open from an earlier test are forgotten (their handles fail);
// the devices are freed, so a long run of Resets (a fuzz target) does not grow.
void Reset();

void SetReaderMode(ReaderMode mode);

// ---- scripts (each stays in force until changed or Reset) ----
// OpenCommDevice of `name` ("COM1", "\\.\TELNET" ...; empty: every name) fails with `error`
// (0 clears the failure of that name).
void FailOpen(const std::string& name, DWORD error = ERROR_FILE_NOT_FOUND);
// Every name other than these fails to open with ERROR_FILE_NOT_FOUND (empty list: all open).
void SetExistingDevices(const std::vector<std::string>& names);
void FailSetCommState(bool fail);
void FailSetCommMask(bool fail); // SetCommMask with a nonzero mask fails
// WriteFile: 0 completes at once; ERROR_IO_PENDING is accepted and finished by
// GetOverlappedResult (which then fails with `laterError` when it is nonzero); any other error
// cannot be started (nothing recorded).
void ScriptWrite(DWORD error, DWORD laterError = 0);
// ReadFile: 0 completes at once; ERROR_IO_PENDING finishes in GetOverlappedResult after
// `incompleteRounds` answers of ERROR_IO_INCOMPLETE; any other error fails (nothing read).
void ScriptRead(DWORD error, int incompleteRounds = 0);
// Threaded readers: a change of the event mask no longer ends a wait (a reader stuck in it);
// only closing the device, its vanishing or Reset do.
void IgnoreMaskChanges(bool ignore);
void FailCreateThread(bool fail);
// Each OpenCommDevice from now on first runs `meanwhile` (when given), then waits `ms` fake
// milliseconds as the real layer waits for a TCP link on the window thread: the fake window
// goes on meanwhile (FakeWindow::Run), its timer ticking and posted messages delivered. 0: none.
void WaitOnOpen(std::int64_t ms, std::function<void()> meanwhile = nullptr);
void FailCreateEvent(bool fail);

// ---- the other end of the line ----
// Queues bytes for the reader (they wait in the input queue until read). They arrive now on the
// fake monotonic clock, or at `arrivalNs`: the read that takes them reports (GetReadInstant)
// the arrival of its last byte.
void Deliver(const std::string& bytes);
void Deliver(const std::string& bytes, std::int64_t arrivalNs);
// The device goes away: waits, reads and writes fail from now on.
void Vanish();

// ---- what happened ----
std::vector<Write> Writes();
std::string Written();                  // every byte written, in order
std::vector<std::string> Opened();      // names of every successful OpenCommDevice, in order
int OpenAttempts();                     // OpenCommDevice calls
bool IsOpen();                          // a device is open now
std::string OpenName();                 // its name ("" when none)
DWORD Mask();                           // the event mask of the open (or last) device
bool Dtr();                             // DTR of the open (or last) device
std::vector<DWORD> Escapes();           // EscapeCommFunction codes, in order
std::vector<DWORD> Purges();            // PurgeComm flags, in order
DCB LastDcb();                          // the last line settings accepted
COMMTIMEOUTS Timeouts();                // the time-outs last set
std::size_t Pending();                  // delivered bytes not read yet
int ThreadsStarted();                   // CreateThread calls that succeeded
int ThreadsRunning();                   // threads started and not finished
std::size_t DevicesKept();              // devices held since the last Reset, open or closed
std::vector<std::string> DebugOutput(); // OutputDebugStringA texts

// Waits (real time, at most `timeoutMs`) until every delivered byte has been read and the
// reader is back in its wait, or has ended. True when it got there. Threaded mode.
bool WaitUntilIdle(int timeoutMs = 5000);

} // namespace FakeSerial
