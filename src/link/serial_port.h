// The serial port and the connection record: opening and setting up the port the modem hangs
// on, the reader thread that waits for received characters and hands every chunk to the modem
// dialogue and the host log, writing commands, and closing everything again. One port is open
// at a time. The record also keeps the clock face's fonts, which the face owns.
//
// Threads: the window thread opens and closes the port; the reader thread reads; writes come
// from the reader, the window and the multimedia-timer thread. PortOpen, ReaderId and
// ReaderHandle cross threads and are atomic.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/exclusive_file.h"
#include "platform/font_types.h"
#include "platform/serial.h"
#include "platform/types.h"

// Flag bits of FlowControl.
inline constexpr BYTE kFlowDtrDsr = 1;  // DTR/DSR handshake
inline constexpr BYTE kFlowRtsCts = 2;  // RTS/CTS handshake
inline constexpr BYTE kFlowXonXoff = 4; // XON/XOFF

inline constexpr DWORD kQueueSize = 4096;          // input and output queue sizes
inline constexpr std::int32_t kReadChunk = 80;     // bytes read at a time
inline constexpr DWORD kWriteTimeoutMs = 5000;     // a write waits at most this long
inline constexpr DWORD kReaderStopPollMs = 100;    // ClosePort polls the reader's end this often
inline constexpr int kReaderStopPolls = 25;        // ... at most this many times (2.5 s)
inline constexpr DWORD kReaderReleasePollMs = 500; // then, after closing the device, this often
inline constexpr UINT kPortStringId = 784;         // string resource "COM"
inline constexpr const char* kTelnetDeviceName = "\\\\.\\TELNET"; // ports 5 and above

// Menu commands grayed while the port is open.
inline constexpr UINT kCommandSynchronization = 256;
inline constexpr UINT kCommandCorrection = 257;

// One per main window, created at start-up and freed at the end; every operation does nothing
// (and returns 0) without a record.
struct ConnectionRecord {
    std::atomic<HCOMM> PortHandle{nullptr}; // the open device; meaningful only while PortOpen is 1
    HXFILE HostLogHandle = nullptr;         // host log of this opening of the port; none when it
                                            // could not be created
    BYTE PortNumber = 1;                    // 1-4 open COM1-COM4; 5 and above "\\.\TELNET"
    std::atomic<std::int32_t> PortOpen{0};  // 1 from a successful open until ClosePort; the
                                            // reader runs while it is 1
    BYTE ByteSize = 8;                      // data bits
    BYTE FlowControl = kFlowRtsCts;         // kFlow* bits
    BYTE Parity = NOPARITY;                 // parity code; 0 = none
    BYTE StopBits = ONESTOPBIT;             // stop-bit code; 0 = one stop bit
    std::int32_t BaudRate = 9600;           // 1200, 2400 or 9600
    std::int32_t ServiceIndex = 0;          // copy of `country` for the configuration dialog
    HFONT TimeFont = nullptr;               // clock-face fonts, one per layer of the raised drawing
    HFONT DateFont = nullptr;
    HFONT TimeShadowFont = nullptr;
    HFONT DateShadowFont = nullptr;
    HFONT TimeHighlightFont = nullptr;
    HFONT DateHighlightFont = nullptr;
    LOGFONT FaceLogFont = {};                   // clock-face font description (set at start-up)
    COLORREF FaceColor = 0;                     // colour of the face layer of the text
    std::int32_t CharWidth = 0;                 // step between the characters of the time
    std::int32_t LineHeight = 0;                // height of a line of the time font
    std::atomic<HTHREAD> ReaderHandle{nullptr}; // the reader thread while it runs; the reader
                                                // sets it to none as it ends
    std::atomic<DWORD> ReaderId{0};  // the reader's identifier; nonzero exactly while it runs
    OVERLAPPED WriteOverlapped = {}; // used by every write; its event is made at start-up
    OVERLAPPED ReadOverlapped = {};  // used by every read; its event is made at start-up
};

// The record of `window` (the stand-in for window extra word 0), or nullptr.
ConnectionRecord* ConnectionOf(HWND window);
// Attaches `record` to `window` (nullptr detaches it). There is one main window.
void SetConnectionOf(HWND window, ConnectionRecord* record);

// Opens the port of the record's PortNumber, starts the reader, raises DTR, grays the two run
// commands and sets Busy. 1 when the port is open and the reader runs, else 0. Creates the host
// log whenever the device itself could be opened.
std::int32_t OpenPort(HWND window);

// Stops the reader, drops DTR, closes the device, enables the two run commands and clears
// Busy. 1 (also when the port was not open); 0 only without a record.
std::int32_t ClosePort(HWND window);

// Applies the record's line settings: nonzero when the device accepted them.
std::int32_t ConfigurePort(HWND window);

// The reader thread's procedure; `record` is the ConnectionRecord.
DWORD ReaderThread(void* record);

// Reads at most `limit` queued bytes: the count read, 0 when nothing was waiting or the read
// failed. With `arrivalNs`, it gets the monotonic instant the bytes read had all arrived.
std::int32_t ReadBlock(HWND window, char* buffer, std::int32_t limit,
                       std::int64_t* arrivalNs = nullptr);

// Writes `count` bytes and waits for them (at most the write time-out): 1 when written or
// accepted by the platform, 0 when the write could not be started.
std::int32_t WriteBlock(HWND window, const char* bytes, std::int32_t count);

// Writes the device name of `portNumber` into `name`: "COM" and the number for 0-4 (so 0 names
// COM0, which does not open), "\\.\TELNET" for 5 and above.
void PortDeviceName(std::int32_t portNumber, char* name, std::int32_t size);

// Whether serial port `comNumber` exists: opened and at once closed, through OpenPort and
// ClosePort of the main window's record with PortNumber = comNumber (the record's PortNumber
// is restored). 1 when it opened, else 0. The settings loader's PortProbe.
int ProbePort(int comNumber);

// The main window the reader thread reports to (the window the port was opened for).
HWND ReaderWindow();
