// The desktop's notifications and the tray icon's tooltip: which events tell the user through
// the desktop's notification server, and with what text. A run's result (a synchronization's or
// correction's success, or the failure that ends an automatic run) is always told; a box is
// told only while the main window is hidden or minimised, where it would wait unseen. The box
// itself is shown as always. The same text told twice within a few seconds (a failure that
// ends a run and its box) is told once. Callable from the window, timer and reader threads.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>

#include "clock/time_record.h"
#include "platform/types.h"

// Within this many milliseconds the same notification is not sent again.
inline constexpr std::uint32_t kNoticeRepeatMs = 10000;

struct DesktopNoticeStates {
    std::mutex Lock;              // guards the fields below
    std::string LastResult;       // the last run's result as the tooltip's second line
    std::string LastSent;         // the body of the last notification sent
    std::uint32_t LastSentAt = 0; // GetTickCount when it was sent
    bool AnySent = false;         // a notification has been sent since the start
    std::string ToolTip;          // the tooltip last handed to the tray
    bool RunSynchronizes = true;  // the run under way (or last) synchronizes; false: corrects
};

extern DesktopNoticeStates DesktopNotices;

// Back to the start (no result, nothing sent): for the program's start and the tests.
void ResetDesktopNotices();

// A run begins that synchronizes (`synchronizes`) or only corrects: its result and failure are
// told under that name. Said where the run takes its way (the waiting phase's decision, the
// Correction command), not read from SyncRequested, which a Correction leaves as it was.
void NoticeRunKind(bool synchronizes);

// A run that set the clock or corrected it: told with the run's account line (LogLine),
// summary "Synchronization" or "Correction" by the run's kind. Nothing once the program ends.
void NoticeRunResult();

// A run that ended without a result with error `code`: told with the code's message. Nothing
// for code 0 or once the program ends.
void NoticeRunFailure(int code);

// A box (`caption`, `text`) that is being shown: told only while the main window is hidden or
// minimised.
void NoticeUnseenBox(const char* caption, const char* text);

// The tray's tooltip for the local time `now`: the time to the minute and the date, then the
// last run's result. Handed to the tray only when it changed (each minute, each result).
void UpdateTrayToolTip(const TimeRecord& now);
