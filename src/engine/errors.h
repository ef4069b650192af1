// Deferred error messages. Failures met inside timer handlers, multimedia-timer procedures
// and the serial reader thread are posted here as an error code and shown later, one message
// box per code captioned "NUV", at the engine's display points. A code is pending at most
// once at a time; the last code posted is kept for the log line of the run.
//
// The display points lie inside runs, on the window, timer and reader threads, so a box never
// holds the thread that shows it: the box stays on screen while the run goes on at its pace,
// and the code is Showing until the box is closed. So no tick handler runs inside a box's loop,
// and a code whose box is open is not posted or shown a second time.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>

#include "platform/types.h"

// An error code indexes the message table. Codes 6, 14, 15 and 16 are never posted.
using ErrorCode = int32_t;

inline constexpr ErrorCode ErrorRunResult = 0;      // shows the current LogLine
inline constexpr ErrorCode ErrorHostBusy = 1;       // "Host busy."
inline constexpr ErrorCode ErrorNoAnswer = 2;       // "No answer."
inline constexpr ErrorCode ErrorNoDialTone = 3;     // "No dial-tone."
inline constexpr ErrorCode ErrorNoCarrier = 4;      // "No carrier."
inline constexpr ErrorCode ErrorCantOpenPort = 5;   // "Can't Open a COM port."
inline constexpr ErrorCode ErrorModemInit = 7;      // "Failed to Initialize Modem."
inline constexpr ErrorCode ErrorWindowTimer = 8;    // "Failed to Make a Window's Timer."
inline constexpr ErrorCode ErrorCantCreateFile = 9; // "Can't create a file."
inline constexpr ErrorCode ErrorRequestedLine = 10; // "Error on requested line."
inline constexpr ErrorCode ErrorConnectHost = 11;   // "Failed to Connect the host."
inline constexpr ErrorCode ErrorTendencyStale = 12; // "Error tendency data is not updated."
inline constexpr ErrorCode ErrorCantCorrect = 13;   // "Can't correct your system time.",
                                                    // reformatted "Abort %ldms correction."
inline constexpr ErrorCode ErrorSetSystemTime = 17; // "Failed to change the System Time."

inline constexpr int kErrorCodeCount = 18;           // codes 0 .. 17
inline constexpr std::size_t kErrorMessageSize = 41; // 40 characters and the NUL

// The state of one code.
inline constexpr uint8_t ErrorClear = 0;
inline constexpr uint8_t ErrorPending = 1;
inline constexpr uint8_t ErrorShowing = 2;
inline constexpr uint8_t ErrorSentinel = 9; // ends every scan of ErrorState

struct ErrorStates {
    ErrorStates();

    // One state per code, Clear / Pending / Showing, then the sentinel byte (9). Posted from
    // the window, multimedia-timer and reader threads.
    std::atomic<uint8_t> ErrorState[kErrorCodeCount + 1];
    // The last nonzero code posted; 0 for none. Cleared by the engine at the start of a run
    // and by the log writer after each log line.
    std::atomic<int32_t> LastErrorCode;
    // The window that owns the boxes: the main window, set by start-up (null: unowned boxes).
    std::atomic<HWND> OwnerWindow;
    // The message texts, one 41-byte slot per code; the slot of code 13 is rewritten at run
    // time. Read and written only under MessageLock.
    char ErrorMessageTable[kErrorCodeCount][kErrorMessageSize];
    std::mutex MessageLock;
};

extern ErrorStates Errors;

// Posts `code`: a nonzero code becomes LastErrorCode (also when it is already pending). Returns
// -1 and changes nothing else when the code is not Clear (or is no code at all); otherwise the
// code becomes Pending and is returned.
int PostError(int code);

// Shows the box of a Pending code without waiting for it and returns IDOK, the answer of a box
// left alone; 0 when nothing was shown (negative code, code out of range, not Pending, or no box
// could be shown). The code is Showing while the box is open and Clear once it is closed. Code 0
// shows LogLine; code 4 has the stop icon.
int ShowPendingError(int code);

// ShowPendingError for every code in ascending order up to the sentinel; returns how many
// boxes were shown. The boxes stand one above the other, the lowest code's first.
int ShowAllPendingErrors();

// True while some code is Showing.
BOOL IsAnyErrorShowing();

// True while some code is Pending or Showing.
BOOL IsAnyErrorPending();

// Every pending code back to Clear without showing anything. A code whose box is open stays
// Showing until the box is closed, so it is not posted or shown a second time meanwhile.
// LastErrorCode stays.
void ClearAllErrors();

// Formats "Abort %ldms correction." with `milliseconds` into the slot of code 13 (at most 40
// characters). The slot keeps this text for every later showing and logging of code 13.
void FormatAbortCorrection(long milliseconds);

// Copies the message text of `code` into `buffer` (at most size - 1 characters). Code 0 and
// codes out of range give "". Returns the number of characters copied.
std::size_t CopyErrorMessage(int code, char* buffer, std::size_t size);
