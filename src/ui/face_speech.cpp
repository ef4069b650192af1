// The clock face's sentence for a screen reader, made from the user's time and date formats
// and told again only when the minute or the status word changes.
#include "ui/face_speech.h"

#include <cstdio>

#include "engine/engine_state.h"
#include "platform/accessible.h"
#include "platform/common/time_fields.h"

FaceSpeechGlobals FaceSpeech;

std::string FaceSpokenTime(const TimeRecord& now, const std::string& status) {
    char time[64], date[128];
    std::string sentence;
    if (GetTimeFormat(TIME_NOSECONDS, &now, time, sizeof time) > 0 &&
        GetDateFormat(DATE_LONGDATE, &now, date, sizeof date) > 0) {
        sentence = std::string(time) + ", " + date;
    } else {
        char plain[40];
        std::snprintf(plain, sizeof plain, "%04u-%02u-%02u %02u:%02u", now.wYear, now.wMonth,
                      now.wDay, now.wHour, now.wMinute);
        sentence = plain;
    }
    return status.empty() ? sentence : status + " - " + sentence;
}

void TellFaceTime(HWND window) {
    const TimeRecord now = Engine.NowSample.Load();
    if (now.wYear == 0) return; // no time read yet
    char status[StatusText::kSize];
    Engine.OverrideText.CopyTo(status);
    const std::int64_t minute =
        DaysFromCivil(now.wYear, now.wMonth, now.wDay) * 1440 + now.wHour * 60 + now.wMinute;
    if (minute == FaceSpeech.toldMinute && status == FaceSpeech.toldStatus) return;
    if (!SetClientAccessibleText(window, kFaceAccessibleName, FaceSpokenTime(now, status).c_str()))
        return; // told again at the next tick
    FaceSpeech.toldMinute = minute;
    FaceSpeech.toldStatus = status;
}

void ForgetFaceTime() {
    FaceSpeech = FaceSpeechGlobals{};
}
