// Platform layer: the serial device the modem hangs on, with the calls the port code was
// designed around (open exclusively, line settings, DTR, purge, queued-byte count, reads that
// return at once, writes that wait at most the write time-out, a blocking wait for received
// characters that a change of the event mask interrupts), plus events, threads and the
// debugger output. The real layer maps a device name through the `Ports` section of NUV.INI
// to a termios device (COM1..COM4, default /dev/ttyS0../dev/ttyS3) or to a TCP connection
// ("\\.\TELNET" = host:port); the fake layer of the tests scripts every call.
//
// Failures set the calling thread's last error (GetLastError of platform/clock.h).
#pragma once

#include <cstdint>

#include "platform/types.h"

// ---- Events ---------------------------------------------------------------------------------

struct EventObject; // a manual- or auto-reset event; only the platform knows it
using HEVENT = EventObject*;

inline constexpr DWORD WAIT_OBJECT_0 = 0;
inline constexpr DWORD WAIT_TIMEOUT = 258;
inline constexpr DWORD INFINITE = 0xFFFFFFFF;

// A new unnamed event; nullptr when none can be made.
HEVENT CreateEventA(BOOL manualReset, BOOL initialState);
BOOL SetEvent(HEVENT event);
BOOL ResetEvent(HEVENT event);
// Waits until the event is set or `timeoutMs` pass: WAIT_OBJECT_0 or WAIT_TIMEOUT. An
// auto-reset event is reset by a successful wait.
DWORD WaitForEvent(HEVENT event, DWORD timeoutMs);
// Gives the event back. Nonzero on success.
BOOL CloseEvent(HEVENT event);

// The structure of an asynchronous read or write. The port code keeps one for its reads and
// one for its writes, each with an event of its own; the offsets stay 0 on a serial device.
struct OVERLAPPED {
    DWORD Offset;
    DWORD OffsetHigh;
    HEVENT hEvent;
};

// ---- The serial device ----------------------------------------------------------------------

struct CommDevice; // an open serial device (or the TCP link standing in for one)
using HCOMM = CommDevice*;

inline constexpr DWORD MAXDWORD = 0xFFFFFFFF;

// Last errors of the calls below.
inline constexpr DWORD ERROR_FILE_NOT_FOUND = 2;
inline constexpr DWORD ERROR_SHARING_VIOLATION = 32;
inline constexpr DWORD ERROR_GEN_FAILURE = 31;
inline constexpr DWORD ERROR_OPERATION_ABORTED = 995;
inline constexpr DWORD ERROR_IO_INCOMPLETE = 996;
inline constexpr DWORD ERROR_IO_PENDING = 997;
inline constexpr DWORD ERROR_DEVICE_NOT_CONNECTED = 1167; // the device went away (unplugged,
                                                          // the other end of the link closed)

// Opens the named device ("COM1" .. "COM4", any "COMn", "\\.\TELNET", or a device named
// directly: an absolute path or "tcp:host:port") for reading and writing,
// exclusively (a second opener fails with ERROR_SHARING_VIOLATION), for asynchronous I/O.
// nullptr on failure (ERROR_FILE_NOT_FOUND for a name that maps to nothing, a device that
// does not exist or is no serial device: the real layer takes only a terminal character
// device, never the pty multiplexer). The TCP link gives up after 5 s, host lookup included;
// called on the window thread, it lets the window's timer tick and its posted messages run
// while it waits (the user's input waits), so the caller must expect the window procedure to
// have run meanwhile.
HCOMM OpenCommDevice(const char* name);

// Closes the device once. A wait of another thread still running on it returns at once with a
// failure; a write waiting on it completes at once with what went out. The device itself (and
// its exclusive hold) goes when the last such call has returned.
BOOL CloseHandle(HCOMM device);

// Event mask: EV_RXCHAR wakes WaitCommEvent when a character arrives. Setting the mask (to
// any value, 0 included) makes a pending WaitCommEvent return with an empty mask; while the
// mask is 0, WaitCommEvent returns at once.
inline constexpr DWORD EV_RXCHAR = 0x0001;
BOOL SetCommMask(HCOMM device, DWORD mask);

// Blocks until an event of the mask happens (then *eventMask holds it) or the mask is changed
// (*eventMask = 0). Returns 0 when the device failed or went away
// (ERROR_DEVICE_NOT_CONNECTED) or was closed (ERROR_OPERATION_ABORTED); a device that has
// gone away keeps failing at once, so a caller that ends on failure never spins.
BOOL WaitCommEvent(HCOMM device, DWORD* eventMask);

// Queue sizes. The real layer accepts any sizes (the kernel's queues are used).
BOOL SetupComm(HCOMM device, DWORD inQueue, DWORD outQueue);

inline constexpr DWORD PURGE_TXABORT = 0x0001;
inline constexpr DWORD PURGE_RXABORT = 0x0002;
inline constexpr DWORD PURGE_TXCLEAR = 0x0004;
inline constexpr DWORD PURGE_RXCLEAR = 0x0008;
// Discards what waits in the output (TXCLEAR) and input (RXCLEAR) queues.
BOOL PurgeComm(HCOMM device, DWORD flags);

struct COMMTIMEOUTS {
    DWORD ReadIntervalTimeout; // MAXDWORD with both read totals 0: reads return at once
    DWORD ReadTotalTimeoutMultiplier;
    DWORD ReadTotalTimeoutConstant;
    DWORD WriteTotalTimeoutMultiplier; // ms per byte
    DWORD WriteTotalTimeoutConstant;   // ms per write
};
BOOL SetCommTimeouts(HCOMM device, const COMMTIMEOUTS* timeouts);

// Line settings, as the port code fills them. Flag fields hold 0 or 1 (the DTR and RTS
// controls one of their codes).
inline constexpr DWORD DTR_CONTROL_DISABLE = 0;
inline constexpr DWORD DTR_CONTROL_ENABLE = 1;
inline constexpr DWORD DTR_CONTROL_HANDSHAKE = 2;
inline constexpr DWORD RTS_CONTROL_DISABLE = 0;
inline constexpr DWORD RTS_CONTROL_ENABLE = 1;
inline constexpr DWORD RTS_CONTROL_HANDSHAKE = 2;
inline constexpr BYTE NOPARITY = 0;
inline constexpr BYTE ODDPARITY = 1;
inline constexpr BYTE EVENPARITY = 2;
inline constexpr BYTE ONESTOPBIT = 0;
inline constexpr BYTE TWOSTOPBITS = 2;

struct DCB {
    DWORD DCBlength;         // 28, the size the port code was designed around
    DWORD BaudRate;          // bits per second
    DWORD fBinary;           // binary mode (always 1 here)
    DWORD fParity;           // parity checking enabled
    DWORD fOutxCtsFlow;      // output waits for CTS
    DWORD fOutxDsrFlow;      // output waits for DSR
    DWORD fDtrControl;       // DTR_CONTROL_*
    DWORD fDsrSensitivity;   // input ignored while DSR is low
    DWORD fTXContinueOnXoff; // output goes on after XOFF was sent
    DWORD fOutX;             // XON/XOFF on output
    DWORD fInX;              // XON/XOFF on input
    DWORD fErrorChar;        // replace bytes with parity errors
    DWORD fNull;             // drop NUL bytes
    DWORD fRtsControl;       // RTS_CONTROL_*
    DWORD fAbortOnError;     // abort reads and writes on an error
    WORD XonLim;             // bytes in the input queue before XON is sent
    WORD XoffLim;            // free bytes in the input queue before XOFF is sent
    BYTE ByteSize;           // data bits, 5-8
    BYTE Parity;             // NOPARITY ...
    BYTE StopBits;           // ONESTOPBIT ...
    char XonChar;            // 17 (DC1)
    char XoffChar;           // 19 (DC3)
    char ErrorChar;
    char EofChar;
    char EvtChar;
};
// Reads the device's current line settings. The TCP link reports 9600 8N1 and accepts any.
BOOL GetCommState(HCOMM device, DCB* dcb);
// Applies them: baud rate, data bits, parity, stop bits, RTS/CTS, XON/XOFF, raw bytes (no
// translation, no echo, no signals). Fails for values the device refuses.
BOOL SetCommState(HCOMM device, const DCB* dcb);

inline constexpr DWORD SETDTR = 5;
inline constexpr DWORD CLRDTR = 6;
// Raises (SETDTR) or drops (CLRDTR) DTR. A device without modem lines (a pty, the TCP link)
// succeeds and does nothing.
BOOL EscapeCommFunction(HCOMM device, DWORD function);

struct COMSTAT {
    DWORD cbInQue;  // received bytes waiting to be read
    DWORD cbOutQue; // bytes waiting to be sent
};
inline constexpr DWORD CE_RXOVER = 0x0001;
inline constexpr DWORD CE_OVERRUN = 0x0002;
inline constexpr DWORD CE_RXPARITY = 0x0004;
inline constexpr DWORD CE_FRAME = 0x0008;
// Clears the device's error state and reports the errors and the queue counts (each pointer
// may be null). 0 when the device failed or went away.
BOOL ClearCommError(HCOMM device, DWORD* errors, COMSTAT* status);

// Starts a read of at most `count` bytes. With the read time-outs the port code sets, a read
// completes at once with what is queued: nonzero and *bytesRead = the count. 0 with
// ERROR_IO_PENDING when it continues in the background (GetOverlappedResult then finishes
// it), 0 with another error when it failed.
BOOL ReadFile(HCOMM device, void* buffer, DWORD count, DWORD* bytesRead, OVERLAPPED* overlapped);

// The instant (GetMonotonicNanoseconds of platform/clock.h) the bytes of the device's last read
// that returned any had all been received: taken right after the wait that saw them queued
// returned, or, for bytes that came in after that wake, right after the read returned. For the
// reader thread, the one thread that reads. 0 when nothing was read yet or on a bad handle.
std::int64_t GetReadInstant(HCOMM device);

// Starts a write of `count` bytes. Nonzero when it completed (*bytesWritten = the count sent
// before the write time-out), 0 with ERROR_IO_PENDING when it continues in the background, 0
// with another error when it could not be started. Writes of several threads never interleave
// their bytes.
BOOL WriteFile(HCOMM device, const void* buffer, DWORD count, DWORD* bytesWritten,
               OVERLAPPED* overlapped);

// The result of a read or write that returned ERROR_IO_PENDING. With `wait` it blocks until
// the operation ends. 0 with ERROR_IO_INCOMPLETE while it runs (without `wait`), 0 with
// another error when it failed; otherwise nonzero and *transferred = its count.
BOOL GetOverlappedResult(HCOMM device, OVERLAPPED* overlapped, DWORD* transferred, BOOL wait);

// ---- Threads --------------------------------------------------------------------------------

struct ThreadObject; // a thread started by CreateThread
using HTHREAD = ThreadObject*;

// The procedure of a thread; its result is the thread's exit code.
using ThreadProc = DWORD (*)(void* parameter);

inline constexpr DWORD CREATE_SUSPENDED = 0x00000004;

// Starts `procedure(parameter)` on a new thread, at once or, with CREATE_SUSPENDED, when
// ResumeThread is called. *threadId (when not null) gets its identifier, nonzero, before the
// thread runs. nullptr when no thread can be started.
HTHREAD CreateThread(ThreadProc procedure, void* parameter, DWORD flags, DWORD* threadId);
// Lets a suspended thread run. Returns 1 when it was suspended, 0 when it already ran,
// MAXDWORD for a null handle.
DWORD ResumeThread(HTHREAD thread);
// Waits until the thread's procedure has returned: WAIT_OBJECT_0 or WAIT_TIMEOUT.
DWORD WaitForThread(HTHREAD thread, DWORD timeoutMs);
inline constexpr int THREAD_PRIORITY_NORMAL = 0;
inline constexpr int THREAD_PRIORITY_TIME_CRITICAL = 15;
// Sets the thread's scheduling priority. TIME_CRITICAL asks for the lowest real-time priority
// (a thread that stamps events, woken at once by what it waits for). Where the system does not
// allow it directly, the thread gets the best nice it may take at once and RealtimeKit is asked
// on the side (the thread runs meanwhile), and the call returns 0. Nonzero when applied.
BOOL SetThreadPriority(HTHREAD thread, int priority);
// The kinds of thread whose priority is reported: the last thread given TIME_CRITICAL by
// SetThreadPriority (the serial reader), the last multimedia timer thread.
inline constexpr int PRIORITY_REPORT_SERIAL_READER = 0;
inline constexpr int PRIORITY_REPORT_TIMER = 1;
// What that thread runs with, read back from the system, and how it got it: "SCHED_FIFO 1
// (direct)", "SCHED_RR 1 (rtkit)", "SCHED_OTHER nice 0 (refused: EPERM; rtkit: no system bus)";
// "" before any. Nonzero once settled, 0 while RealtimeKit's answer is awaited.
BOOL GetPriorityReport(int kind, char* text, DWORD size);
// Gives the handle back; the thread itself runs on to its end. A thread may close its own
// handle. Nonzero on success.
BOOL CloseHandle(HTHREAD thread);

// ---- Debugger output ------------------------------------------------------------------------

// A line for a developer watching the program. The real layer writes it to standard error
// only when QUORVANE_DEBUG is set; the fake layer records it.
void OutputDebugStringA(const char* text);
