// Deferred error messages: the message table, the per-code states and the functions that post
// codes and show them in message boxes captioned "NUV".
#include "engine/errors.h"

#include <cstdio>
#include <cstring>

#include "clock/history.h"
#include "engine/desktop_notices.h"
#include "platform/message_box.h"

namespace {

// The slot texts in code order; codes 0, 6, 14, 15 and 16 have none.
constexpr const char* kInitialMessages[kErrorCodeCount] = {
    "",
    "Host busy.",
    "No answer.",
    "No dial-tone.",
    "No carrier.",
    "Can't Open a COM port.",
    "",
    "Failed to Initialize Modem.",
    "Failed to Make a Window's Timer.",
    "Can't create a file.",
    "Error on requested line.",
    "Failed to Connect the host.",
    "Error tendency data is not updated.",
    "Can't correct your system time.",
    "",
    "",
    "",
    "Failed to change the System Time.",
};

bool InTable(int code) {
    return code >= 0 && code < kErrorCodeCount;
}

// The end of an error box (on the window thread, or on the showing thread when no box could
// be shown): its code goes back to Clear. Only the box's end does that; clearing all codes
// leaves a Showing code alone, so the code cannot be shown twice at once.
void ErrorBoxClosed(std::uintptr_t code, int) {
    if (code >= static_cast<std::uintptr_t>(kErrorCodeCount)) return;
    uint8_t expected = ErrorShowing;
    Errors.ErrorState[code].compare_exchange_strong(expected, ErrorClear,
                                                    std::memory_order_relaxed);
}

} // namespace

ErrorStates::ErrorStates() : LastErrorCode(0), OwnerWindow(nullptr) {
    for (int code = 0; code < kErrorCodeCount; ++code) {
        ErrorState[code].store(ErrorClear, std::memory_order_relaxed);
        std::snprintf(ErrorMessageTable[code], kErrorMessageSize, "%s", kInitialMessages[code]);
    }
    ErrorState[kErrorCodeCount].store(ErrorSentinel, std::memory_order_relaxed);
}

ErrorStates Errors;

int PostError(int code) {
    // A code outside the table has no state to hold it; it is refused like a pending one.
    if (!InTable(code)) return -1;
    if (code != 0) Errors.LastErrorCode.store(code, std::memory_order_relaxed);
    uint8_t expected = ErrorClear;
    if (!Errors.ErrorState[code].compare_exchange_strong(expected, ErrorPending,
                                                         std::memory_order_relaxed))
        return -1;
    return code;
}

int ShowPendingError(int code) {
    if (!InTable(code)) return 0;
    uint8_t expected = ErrorPending;
    if (!Errors.ErrorState[code].compare_exchange_strong(expected, ErrorShowing,
                                                         std::memory_order_relaxed))
        return 0;

    char text[kLogLineSize];
    UINT style;
    if (code == ErrorRunResult) {
        CopyLogLine(text, sizeof text);
        style = MB_OK | MB_ICONEXCLAMATION;
    } else if (code == ErrorNoCarrier) {
        CopyErrorMessage(code, text, sizeof text);
        style = MB_OK | MB_ICONHAND | MB_SYSTEMMODAL;
    } else {
        CopyErrorMessage(code, text, sizeof text);
        style = MB_OK | MB_ICONEXCLAMATION | MB_SYSTEMMODAL;
    }
    // The run's result has been told already (NoticeRunResult); an error box is told while the
    // window is out of sight.
    if (code != ErrorRunResult) NoticeUnseenBox("NUV", text);
    HWND owner = Errors.OwnerWindow.load(std::memory_order_relaxed);
    SetForegroundWindow(owner);
    SetFocus(owner);
    // The caller goes on at once; the box's end clears the code (ErrorBoxClosed).
    return MessageBoxNoWait(owner, text, "NUV", style, ErrorBoxClosed,
                            static_cast<std::uintptr_t>(code)) != 0
               ? IDOK
               : 0;
}

int ShowAllPendingErrors() {
    int shown = 0;
    for (int code = 0; Errors.ErrorState[code].load(std::memory_order_relaxed) != ErrorSentinel;
         ++code)
        if (ShowPendingError(code) != 0) ++shown;
    return shown;
}

BOOL IsAnyErrorShowing() {
    for (int code = 0; Errors.ErrorState[code].load(std::memory_order_relaxed) != ErrorSentinel;
         ++code)
        if (Errors.ErrorState[code].load(std::memory_order_relaxed) == ErrorShowing) return kTrue;
    return kFalse;
}

BOOL IsAnyErrorPending() {
    for (int code = 0; Errors.ErrorState[code].load(std::memory_order_relaxed) != ErrorSentinel;
         ++code) {
        uint8_t state = Errors.ErrorState[code].load(std::memory_order_relaxed);
        if (state == ErrorPending || state == ErrorShowing) return kTrue;
    }
    return kFalse;
}

void ClearAllErrors() {
    for (int code = 0; Errors.ErrorState[code].load(std::memory_order_relaxed) != ErrorSentinel;
         ++code) {
        uint8_t expected = ErrorPending;
        Errors.ErrorState[code].compare_exchange_strong(expected, ErrorClear,
                                                        std::memory_order_relaxed);
    }
}

void FormatAbortCorrection(long milliseconds) {
    std::lock_guard<std::mutex> hold(Errors.MessageLock);
    std::snprintf(Errors.ErrorMessageTable[ErrorCantCorrect], kErrorMessageSize,
                  "Abort %ldms correction.", milliseconds);
}

std::size_t CopyErrorMessage(int code, char* buffer, std::size_t size) {
    if (buffer == nullptr || size == 0) return 0;
    buffer[0] = '\0';
    if (!InTable(code) || code == ErrorRunResult) return 0;
    std::lock_guard<std::mutex> hold(Errors.MessageLock);
    std::snprintf(buffer, size, "%s", Errors.ErrorMessageTable[code]);
    return std::strlen(buffer);
}
