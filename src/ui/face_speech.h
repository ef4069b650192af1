// What the clock face tells a screen reader: its name and the time and date it shows, as a
// sentence in the user's own formats ("14:05, Sunday, 13 December 2026"), with the status word
// first while a run shows one in place of the time. Told when the minute or the status word
// changes, not at every tick, so a screen reader is not kept talking.
//
// Thread: the window thread only.
#pragma once

#include <cstdint>
#include <string>

#include "clock/time_record.h"
#include "platform/types.h"

// The accessible name of the clock face.
inline constexpr char kFaceAccessibleName[] = "Quorvane clock";

struct FaceSpeechGlobals {
    std::int64_t toldMinute = -1; // minutes from 1970 of the local time last told, -1: none yet
    std::string toldStatus;       // the status word shown when it was told ("" none)
};

extern FaceSpeechGlobals FaceSpeech;

// The sentence for the local time `now` and the status word `status` ("" none). When the
// user's formats cannot write the time or the date, the sentence falls back to
// "2026-12-13 14:05".
std::string FaceSpokenTime(const TimeRecord& now, const std::string& status);

// At each window-timer tick: when the minute of the face's time or its status word differs
// from what was told last, tells the window's accessible name and the new sentence.
void TellFaceTime(HWND window);

// Forgets what was told (a new window): the next tick tells again.
void ForgetFaceTime();
