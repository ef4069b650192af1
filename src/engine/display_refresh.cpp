// The once-a-second display step of the idle and run ticks: the time text of the new second,
// the repaint of its changed tail (or of the whole face), and the caption while minimised.
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "clock/calendar.h"
#include "clock/settings.h"
#include "engine/desktop_notices.h"
#include "engine/engine_state.h"
#include "platform/window.h"

namespace {

// Builds DateText for the minimised caption: day first for the European services, month first
// for the USA; with a day-of-week style the day name leads, cut to two letters for style 1.
void BuildDateText(const TimeRecord& now) {
    unsigned first = now.wMonth;
    unsigned second = now.wDay;
    if (DayFirstDateOrder(settings.country)) {
        first = now.wDay;
        second = now.wMonth;
    }
    unsigned year = now.wYear % 100u;
    if (settings.dayOfWeekStyle == 0) {
        std::snprintf(Engine.DateText, sizeof Engine.DateText, "%u/%02u/%02u ", first, second,
                      year);
        return;
    }
    char* dayName = Engine.DayNameTable[now.wDayOfWeek % 7];
    if (settings.dayOfWeekStyle == 1) dayName[2] = '\0'; // the cut stays in the table
    std::snprintf(Engine.DateText, sizeof Engine.DateText, "%s %u/%02u/%02u ", dayName, first,
                  second, year);
}

} // namespace

void RefreshDisplay(HWND window) {
    TimeRecord now = Engine.NowSample.Load();
    UpdateTrayToolTip(now);

    // Step 1: the time text, and how much of the face it changes.
    std::snprintf(Engine.TimeText, sizeof Engine.TimeText, "%u:%02u:%02u ", now.wHour, now.wMinute,
                  now.wSecond);
    bool partial = false;
    if (Engine.TimeText[8] != Engine.PrevTimeText[8]) {
        // The hour went from one digit to two or back: every character moves.
        std::memcpy(Engine.PrevTimeText, Engine.TimeText, sizeof Engine.PrevTimeText);
    } else {
        std::int32_t left = Engine.TextLeft;
        if (now.wHour < 10) left += Engine.CharWidth / 2;
        if (Engine.TimeText[0] == Engine.PrevTimeText[0]) {
            for (std::size_t i = 0;
                 Engine.TimeText[i] != '\0' && Engine.TimeText[i] == Engine.PrevTimeText[i]; ++i)
                left += Engine.CharWidth;
        }
        Engine.DirtyRect.left = left;
        std::memcpy(Engine.PrevTimeText, Engine.TimeText, sizeof Engine.PrevTimeText);
        partial = true;
    }

    bool overridden = !Engine.OverrideText.IsEmpty();
    if (IsIconic(window)) {
        // Step 2: minimised, the caption carries the time and date.
        BuildDateText(now);
        if (!overridden) {
            std::snprintf(Engine.CaptionText, sizeof Engine.CaptionText, "%s%s", Engine.TimeText,
                          Engine.DateText);
            SetWindowText(window, Engine.CaptionText);
        }
        Engine.CaptionShowsTime = 1;
        return;
    }

    // Step 3: the face repaints its changed tail, or all of it.
    if (partial && Engine.RedrawAll == 0) {
        if (!overridden) InvalidateRect(window, &Engine.DirtyRect, kFalse);
    } else {
        Engine.RedrawAll = 0;
        if (!overridden) InvalidateRect(window, nullptr, kTrue);
    }
    if (Engine.CaptionShowsTime) {
        SetWindowText(window, "Quorvane");
        Engine.CaptionShowsTime = 0;
    }
}
