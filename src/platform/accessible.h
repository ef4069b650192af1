// Platform layer: what the window tells assistive technology (a screen reader), and the user's
// own way of writing a time and a date for it. Texts are UTF-8.
#pragma once

#include "clock/time_record.h"
#include "platform/types.h"

inline constexpr DWORD TIME_NOSECONDS = 0x00000002; // GetTimeFormat: hours and minutes only
inline constexpr DWORD DATE_LONGDATE = 0x00000002;  // GetDateFormat: the day and month named

// Writes the time of day of `time` as the user's locale writes it (with TIME_NOSECONDS without
// the seconds) into `buffer` of `size` bytes, NUL ended. Returns the bytes written with the NUL,
// 0 when it does not fit or the time is no time.
int GetTimeFormat(DWORD flags, const TimeRecord* time, char* buffer, int size);
// The same for the date of `time` (DATE_LONGDATE: weekday, day, month's name and year).
int GetDateFormat(DWORD flags, const TimeRecord* time, char* buffer, int size);

// Gives the window's client area the accessible name `name` and the value `value` (what it
// shows, as a sentence); assistive technology is told when either changes. Nonzero on success.
BOOL SetClientAccessibleText(HWND window, const char* name, const char* value);
