// The serial port and its reader thread: opening and setting up the port, the reader that
// waits for received characters and hands every chunk to the line cutter of the modem
// dialogue and then to the host log, reads and writes, and closing everything again.
#include "link/serial_port.h"

#include <atomic>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/engine_state.h"
#include "engine/run_notices.h"
#include "link/host_log.h"
#include "link/modem.h"
#include "link/port_devices.h"
#include "platform/clock.h"
#include "platform/message_box.h"
#include "platform/window.h"

namespace {

// The main window and its record (window extra word 0).
std::atomic<HWND> RecordWindow{nullptr};
std::atomic<ConnectionRecord*> Record{nullptr};

// The window the open port belongs to; the reader reports to it.
std::atomic<HWND> PortWindow{nullptr};

// Writes come from the reader, the window and the multimedia-timer thread and share the
// record's write structure: one at a time.
std::mutex WriteLock;

// The host log of one opening of the port, passed from OpenPort to the reader. The reader runs
// before the log is made (a box about a log that cannot be created must not stop it reading
// the modem); until OpenPort has made it, the reader keeps what it receives for the log here.
enum HostLogHandover : int {
    kLogBeingMade = 0, // OpenPort is making it; the reader keeps its chunks in `early`
    kLogMade = 1,      // the log (or its absence) is the reader's
    kReaderEnded = 2,  // the reader ended first; OpenPort writes the log
};

struct HostLogGate {
    std::atomic<int> state{kLogBeingMade}; // a HostLogHandover, passed on with release/acquire
    std::vector<std::string> early;        // chunks received before the log was made, oldest first
    std::int32_t earlyCount = 0;           // their counts, as the log's buffer would count them
};

// The gate of the opening whose reader is about to start; the reader takes it as it begins.
std::mutex GateLock;
std::shared_ptr<HostLogGate> StartingGate;

std::shared_ptr<HostLogGate> TakeGate() {
    std::lock_guard<std::mutex> hold(GateLock);
    return std::move(StartingGate);
}

// Keeps a chunk for the log that is still being made. What the log's buffer would drop when it
// overflows is dropped here the same way, so handing the kept chunks over later leaves the
// buffer as if they had gone in at once.
void KeepEarly(HostLogGate& gate, const char* chunk, std::int32_t count) {
    if (static_cast<std::int64_t>(gate.earlyCount) + count > kHostLogCapacity) {
        gate.early.clear();
        gate.earlyCount = 0;
    }
    gate.early.emplace_back(chunk, static_cast<std::size_t>(count));
    gate.earlyCount += count;
}

// Appends the kept chunks to the log's buffer, in order.
void HandOverEarly(HostLogGate& gate) {
    for (const std::string& chunk : gate.early)
        AppendHostLog(chunk.data(), static_cast<std::int32_t>(chunk.size()));
    gate.early.clear();
    gate.earlyCount = 0;
}

// The reader's share of the host log for one received chunk.
void LogChunk(HostLogGate* gate, const char* chunk, std::int32_t count) {
    if (gate == nullptr) {
        AppendHostLog(chunk, count);
        return;
    }
    if (gate->state.load(std::memory_order_acquire) == kLogBeingMade) {
        KeepEarly(*gate, chunk, count);
        return;
    }
    HandOverEarly(*gate);
    AppendHostLog(chunk, count);
}

// The reader ends: it writes and closes the log, or, while OpenPort is still making it, leaves
// that (and its kept chunks) to OpenPort.
void EndLog(HostLogGate* gate, ConnectionRecord* record) {
    if (gate != nullptr) {
        int expected = kLogBeingMade;
        if (gate->state.compare_exchange_strong(expected, kReaderEnded, std::memory_order_acq_rel))
            return;
        HandOverEarly(*gate);
    }
    WriteHostLog(record);
}

} // namespace

ConnectionRecord* ConnectionOf(HWND window) {
    ConnectionRecord* record = Record.load();
    return record != nullptr && RecordWindow.load() == window ? record : nullptr;
}

void SetConnectionOf(HWND window, ConnectionRecord* record) {
    Record.store(nullptr);
    RecordWindow.store(window);
    Record.store(record);
}

HWND ReaderWindow() {
    return PortWindow.load();
}

void PortDeviceName(std::int32_t portNumber, char* name, std::int32_t size) {
    if (portNumber >= 1 && portNumber <= 4)
        std::snprintf(name, static_cast<std::size_t>(size), "%s%d", "COM", portNumber);
    else if (portNumber >= 5)
        std::snprintf(name, static_cast<std::size_t>(size), "%s", kTelnetDeviceName);
    else // 0, from a Com setting of 0: a device that normally does not exist
        std::snprintf(name, static_cast<std::size_t>(size), "%s%d", "COM", portNumber);
}

std::int32_t OpenPort(HWND window) {
    ConnectionRecord* record = ConnectionOf(window);
    if (record == nullptr) return 0;
    // 1. One opening at a time, and none once the program is ending (a run that was waiting on
    // a box when the end began must not start a call the end can no longer record).
    if (record->PortOpen.load() == 1 || Engine.Ending.load() != 0) return 0;
    // 2. Device name: COM1 to COM4, "\\.\TELNET" for 5 and above; or the device chosen for
    // the port in the configuration dialog, which the settings file gets only at the end.
    char name[32] = {};
    PortDeviceName(record->PortNumber, name, sizeof name);
    const std::string chosen = ChosenPortDevice(record->PortNumber);
    // 3. Open it exclusively; without a device there is no host log either.
    HCOMM port = OpenCommDevice(chosen.empty() ? name : chosen.c_str());
    if (port == nullptr) return 0;
    // The open of a TCP link lets the window thread's timer tick while it waits: the program's
    // end may have begun or freed the record meanwhile, or a tick opened the port.
    if (ConnectionOf(window) != record || record->PortOpen.load() == 1 ||
        Engine.Ending.load() != 0) {
        CloseHandle(port);
        return 0;
    }
    // 4. The end-of-call sequence drops DTR on this same handle.
    record->PortHandle = port;
    // 5. Received characters wake the reader; empty queues.
    SetCommMask(port, EV_RXCHAR);
    SetupComm(port, kQueueSize, kQueueSize);
    PurgeComm(port, PURGE_TXABORT | PURGE_RXABORT | PURGE_TXCLEAR | PURGE_RXCLEAR);
    // 6. Reads return at once with what is queued; a write waits at most 5000 ms.
    COMMTIMEOUTS timeouts = {};
    timeouts.ReadIntervalTimeout = MAXDWORD;
    timeouts.ReadTotalTimeoutMultiplier = 0;
    timeouts.ReadTotalTimeoutConstant = 0;
    timeouts.WriteTotalTimeoutMultiplier = 0;
    timeouts.WriteTotalTimeoutConstant = kWriteTimeoutMs;
    SetCommTimeouts(port, &timeouts);
    std::int32_t result = 0;
    HTHREAD reader = nullptr;
    // 7. Line settings.
    if (ConfigurePort(window) == 0) {
        record->PortOpen = 0;
        CloseHandle(port);
        result = 0;
    } else {
        // 8. Start the reader. It is created suspended and let run once it is set up, before
        // the host log is made (step 9): a message box there must not keep it from reading.
        record->PortOpen = 1;
        PortWindow = window;
        DWORD readerId = 0;
        reader = CreateThread(ReaderThread, record, CREATE_SUSPENDED, &readerId);
        if (reader == nullptr) {
            record->PortOpen = 0;
            CloseHandle(port);
            record->ReaderId = 0;
            result = 0;
        } else {
            record->ReaderHandle = reader;
            record->ReaderId = readerId;
            // The reader sets the clock the moment a line ends: let it run as soon as it is
            // woken, where the system allows that.
            SetThreadPriority(reader, THREAD_PRIORITY_TIME_CRITICAL);
            EscapeCommFunction(port, SETDTR);
            EnableMenuItem(window, kCommandCorrection, MF_DISABLED | MF_GRAYED);
            EnableMenuItem(window, kCommandSynchronization, MF_DISABLED | MF_GRAYED);
            Engine.Busy = 1;
            result = 1;
        }
    }
    // 9. The host log of this opening, whatever became of the port. The reader runs from here
    // on: a box saying that the log cannot be created may stay open for long, and meanwhile the
    // modem's answers must reach the dialogue. When the port did not open, nothing will write
    // the log, so it is closed again at once and not held.
    std::shared_ptr<HostLogGate> gate;
    if (result == 1) {
        gate = std::make_shared<HostLogGate>();
        {
            std::lock_guard<std::mutex> hold(GateLock);
            StartingGate = gate;
        }
        ResumeThread(reader);
    }
    std::int32_t created = CreateHostLog(window, record);
    if (result == 0) {
        CloseHostLog(record);
    } else {
        int expected = kLogBeingMade;
        if (!gate->state.compare_exchange_strong(expected, kLogMade, std::memory_order_acq_rel) &&
            created != 0) {
            // The reader ended while the log was being made (the device went away): what it
            // received goes into the log now, and the log is closed.
            HandOverEarly(*gate);
            WriteHostLog(record);
        }
    }
    // 10.
    return result;
}

std::int32_t ConfigurePort(HWND window) {
    ConnectionRecord* record = ConnectionOf(window);
    if (record == nullptr) return 0;
    HCOMM port = record->PortHandle;
    DCB dcb = {};
    dcb.DCBlength = 28;
    GetCommState(port, &dcb); // its result is not checked: unset fields stay as they were
    dcb.BaudRate = static_cast<DWORD>(record->BaudRate);
    dcb.ByteSize = record->ByteSize;
    dcb.Parity = record->Parity;
    dcb.StopBits = record->StopBits;
    dcb.fBinary = 1;
    dcb.fParity = 1;
    if (record->FlowControl & kFlowDtrDsr) {
        dcb.fOutxDsrFlow = 1;
        dcb.fDtrControl = DTR_CONTROL_HANDSHAKE;
    } else {
        dcb.fOutxDsrFlow = 0;
        dcb.fDtrControl = DTR_CONTROL_ENABLE;
    }
    if (record->FlowControl & kFlowRtsCts) {
        dcb.fOutxCtsFlow = 1;
        dcb.fRtsControl = RTS_CONTROL_HANDSHAKE;
    } else {
        dcb.fOutxCtsFlow = 0;
        dcb.fRtsControl = RTS_CONTROL_ENABLE;
    }
    if (record->FlowControl & kFlowXonXoff) {
        dcb.fOutX = 1;
        dcb.fInX = 1;
    } else {
        dcb.fOutX = 0;
        dcb.fInX = 0;
    }
    dcb.XonChar = 17;  // DC1
    dcb.XoffChar = 19; // DC3
    dcb.XonLim = 100;
    dcb.XoffLim = 100;
    return SetCommState(port, &dcb);
}

namespace {

// The reader's last use of the record: its handle and identifier go back to none, after which
// ClosePort may go on and the record may be freed.
void EndReader(ConnectionRecord* record) {
    HTHREAD self = record->ReaderHandle.exchange(nullptr);
    record->ReaderId = 0;
    CloseHandle(self);
}

} // namespace

DWORD ReaderThread(void* parameter) {
    ConnectionRecord* record = static_cast<ConnectionRecord*>(parameter);
    HWND window = ReaderWindow();
    std::shared_ptr<HostLogGate> gate = TakeGate(); // none when started by other means
    // 1. The reader's own event.
    HEVENT event = CreateEventA(kTrue, kFalse);
    if (event == nullptr) {
        ShowRunNotice(nullptr, RunNotice::ReaderEventFailed); // the reader ends without waiting
        EndLog(gate.get(), record); // the host log is closed on every way out
        EndReader(record);
        return 0;
    }
    // 2. Wake on received characters.
    HCOMM port = record->PortHandle;
    if (SetCommMask(port, EV_RXCHAR) != 0) {
        // 3. Until ClosePort clears PortOpen.
        char chunk[kReadChunk + 1];
        while (record->PortOpen.load() == 1) {
            // 3.1 Block until a character arrives or the mask is changed. A device that has
            // gone away (unplugged, the line dropped for good) ends the reader: waiting on it
            // again would fail at once for ever.
            DWORD mask = 0;
            if (WaitCommEvent(port, &mask) == 0) break;
            // 3.2 Read what is queued, 80 bytes at a time: the dialogue first, then the log.
            if (mask & EV_RXCHAR) {
                std::int32_t n = 0;
                do {
                    std::int64_t arrival = 0;
                    n = ReadBlock(window, chunk, kReadChunk, &arrival);
                    if (n > 0) {
                        FeedReceived(window, chunk, n, arrival);
                        LogChunk(gate.get(), chunk, n);
                    }
                } while (n > 0 && record->PortOpen.load() == 1);
            }
        }
    }
    // 4. Close the event; write and close the host log.
    CloseEvent(event);
    EndLog(gate.get(), record);
    // 5. The last use of the record.
    EndReader(record);
    return 0;
}

std::int32_t ReadBlock(HWND window, char* buffer, std::int32_t limit, std::int64_t* arrivalNs) {
    ConnectionRecord* record = ConnectionOf(window);
    if (record == nullptr || limit <= 0) return 0;
    HCOMM port = record->PortHandle;
    // 1. How much is queued; read at most that.
    DWORD errors = 0;
    COMSTAT status = {};
    ClearCommError(port, &errors, &status);
    DWORD n =
        status.cbInQue < static_cast<DWORD>(limit) ? status.cbInQue : static_cast<DWORD>(limit);
    if (n == 0) return 0;
    // 2. Completed at once (the usual case).
    DWORD got = 0;
    if (ReadFile(port, buffer, n, &got, &record->ReadOverlapped) != 0) {
        if (arrivalNs != nullptr) *arrivalNs = GetReadInstant(port);
        return static_cast<std::int32_t>(got);
    }
    // 3. Still running: wait for it.
    if (GetLastError() == ERROR_IO_PENDING) {
        OutputDebugStringA("\n\rIO Pending");
        for (;;) {
            if (GetOverlappedResult(port, &record->ReadOverlapped, &got, kTrue) != 0) {
                if (arrivalNs != nullptr) *arrivalNs = GetReadInstant(port);
                return static_cast<std::int32_t>(got);
            }
            if (GetLastError() != ERROR_IO_INCOMPLETE) {
                ClearCommError(port, &errors, &status);
                return static_cast<std::int32_t>(got);
            }
        }
    }
    // 4. Failed.
    ClearCommError(port, &errors, &status);
    return 0;
}

std::int32_t WriteBlock(HWND window, const char* bytes, std::int32_t count) {
    ConnectionRecord* record = ConnectionOf(window);
    if (record == nullptr || count < 0) return 0;
    std::lock_guard<std::mutex> writing(WriteLock);
    HCOMM port = record->PortHandle;
    DWORD written = 0;
    // 1. Completed at once.
    if (WriteFile(port, bytes, static_cast<DWORD>(count), &written, &record->WriteOverlapped) != 0)
        return 1;
    DWORD errors = 0;
    COMSTAT status = {};
    // 2. Accepted and still running: wait for it; a failure after acceptance counts as written.
    if (GetLastError() == ERROR_IO_PENDING) {
        for (;;) {
            if (GetOverlappedResult(port, &record->WriteOverlapped, &written, kTrue) != 0) return 1;
            if (GetLastError() != ERROR_IO_INCOMPLETE) {
                ClearCommError(port, &errors, &status);
                return 1;
            }
        }
    }
    // 3. Could not be started.
    ClearCommError(port, &errors, &status);
    return 0;
}

std::int32_t ClosePort(HWND window) {
    ConnectionRecord* record = ConnectionOf(window);
    if (record == nullptr) return 0;
    // 1. Nothing to do when it is not open.
    if (record->PortOpen.load() == 0) return 1;
    // 2. Stop the reader: changing the mask makes its wait return.
    record->PortOpen = 0;
    HCOMM port = record->PortHandle;
    SetCommMask(port, 0);
    // 3. Give it 25 polls of 100 ms to end (message boxes it asks for are served meanwhile).
    for (int poll = 0; poll < kReaderStopPolls && record->ReaderId.load() != 0; ++poll)
        Sleep(kReaderStopPollMs);
    // 4. Drop DTR, empty the queues.
    EscapeCommFunction(port, CLRDTR);
    PurgeComm(port, PURGE_TXABORT | PURGE_RXABORT | PURGE_TXCLEAR | PURGE_RXCLEAR);
    // 5. Close the device, once; that ends a wait the reader may still be in.
    CloseHandle(port); // a write still waiting on it returns at once
    while (record->ReaderId.load() != 0)
        Sleep(kReaderReleasePollMs);
    // 6. The run commands are available again.
    EnableMenuItem(window, kCommandCorrection, MF_ENABLED);
    EnableMenuItem(window, kCommandSynchronization, MF_ENABLED);
    Engine.Busy = 0;
    // 7.
    return 1;
}

int ProbePort(int comNumber) {
    HWND window = RecordWindow.load();
    ConnectionRecord* record = ConnectionOf(window);
    if (record == nullptr || comNumber < 0 || comNumber > 255) return 0;
    BYTE kept = record->PortNumber;
    record->PortNumber = static_cast<BYTE>(comNumber);
    int opened = OpenPort(window) != 0 ? 1 : 0;
    if (opened) ClosePort(window);
    record->PortNumber = kept;
    return opened;
}
