// The boxes a run shows outside the error codes: each shown without holding its caller, and at
// most one open box per notice.
#include "engine/run_notices.h"

#include <cstdint>

#include "engine/desktop_notices.h"
#include "engine/sync_run.h"
#include "platform/message_box.h"

RunNoticeStates RunNotices;

namespace {

struct NoticeText {
    const char* text;
    const char* caption;
    UINT style;
    bool owned; // shown over the window given; else a box of its own
};

constexpr NoticeText kNotices[static_cast<int>(RunNotice::Count)] = {
    {"Can't Create 'ZODAZUZI.LOG'.", "Quorvane", MB_ICONEXCLAMATION, true},
    {"Can't write a COM port.", "Quorvane", MB_ICONEXCLAMATION, true},
    {"Failed to create event for thread!", "NUV Error!", MB_ICONEXCLAMATION, false},
    {"Can't find ZIZODI.EXE.\nYou have to read DEVO.HLP to clear this problem.", "Quorvane",
     MB_ICONERROR, true},
    {kLoadQuestionText, kLoadQuestionCaption, MB_OKCANCEL | MB_ICONQUESTION, true},
};

// The end of a notice's box: the notice may be shown again.
void NoticeClosed(std::uintptr_t tag, int) {
    if (tag < static_cast<std::uintptr_t>(RunNotice::Count)) RunNotices.Open[tag] = false;
}

} // namespace

int ShowRunNotice(HWND owner, RunNotice notice) {
    const int index = static_cast<int>(notice);
    if (index < 0 || index >= static_cast<int>(RunNotice::Count)) return 0;
    if (RunNotices.Open[index].exchange(true)) return 0; // its box is still open
    const NoticeText& shown = kNotices[index];
    NoticeUnseenBox(shown.caption, shown.text);
    return MessageBoxNoWait(shown.owned ? owner : nullptr, shown.text, shown.caption, shown.style,
                            NoticeClosed, static_cast<std::uintptr_t>(index)) != 0
               ? IDOK
               : 0;
}
