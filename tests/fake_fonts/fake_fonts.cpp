// The fake fonts and font choice: counted fonts with fixed-pitch metrics, a scripted choice.
#include "fake_fonts.h"

#include <mutex>
#include <set>

// Each HFONT this fake hands out points to one of these, holding a copy of the description it was
// made from.
struct FontObject {
    LOGFONT description;
};

namespace {

std::mutex Lock;
// Fonts made and not yet deleted; DeleteObject, DescriptionOf and GetTextMetricsA check membership
// here so that a freed or unknown handle is refused instead of read.
std::set<HFONT> Live;
std::vector<LOGFONT> MadeLog;
bool CreateFails = false;
bool ChoiceConfirms = false;
LOGFONT ChosenFont{};
COLORREF ChosenColor = 0;
std::vector<FakeFonts::Choice> ChoiceLog;

// A null font or a height of 0 gives the default 16; a negative (character) height is taken by its
// size, so -12 gives 12.
LONG CellHeight(HFONT font) {
    if (font == nullptr || font->description.lfHeight == 0) return 16;
    LONG height = font->description.lfHeight;
    return height < 0 ? -height : height;
}

} // namespace

namespace FakeFonts {

// Frees every live font. ChosenFont and ChosenColor keep their values, but with ChoiceConfirms
// false they go unused until the next ScriptChoice.
void Reset() {
    std::lock_guard<std::mutex> hold(Lock);
    for (HFONT font : Live)
        delete font;
    Live.clear();
    MadeLog.clear();
    CreateFails = false;
    ChoiceConfirms = false;
    ChoiceLog.clear();
}

void FailCreate(bool fail) {
    std::lock_guard<std::mutex> hold(Lock);
    CreateFails = fail;
}

int Alive() {
    std::lock_guard<std::mutex> hold(Lock);
    return static_cast<int>(Live.size());
}

std::vector<LOGFONT> Made() {
    std::lock_guard<std::mutex> hold(Lock);
    return MadeLog;
}

LOGFONT DescriptionOf(HFONT font) {
    std::lock_guard<std::mutex> hold(Lock);
    if (font == nullptr || Live.count(font) == 0) return LOGFONT{};
    return font->description;
}

void ScriptChoice(const LOGFONT& font, COLORREF color) {
    std::lock_guard<std::mutex> hold(Lock);
    ChoiceConfirms = true;
    ChosenFont = font;
    ChosenColor = color;
}

void ScriptCancel() {
    std::lock_guard<std::mutex> hold(Lock);
    ChoiceConfirms = false;
}

std::vector<Choice> Choices() {
    std::lock_guard<std::mutex> hold(Lock);
    return ChoiceLog;
}

} // namespace FakeFonts

HFONT CreateFontIndirectA(const LOGFONT* font) {
    std::lock_guard<std::mutex> hold(Lock);
    if (font == nullptr || CreateFails) return nullptr;
    HFONT made = new FontObject{*font};
    Live.insert(made);
    MadeLog.push_back(*font);
    return made;
}

BOOL DeleteObject(HFONT font) {
    std::lock_guard<std::mutex> hold(Lock);
    // Erasing first means an unknown or already deleted handle returns false instead of being
    // freed a second time.
    if (font == nullptr || Live.erase(font) == 0) return kFalse;
    delete font;
    return kTrue;
}

BOOL GetTextMetricsA(HFONT font, TEXTMETRIC* metrics) {
    std::lock_guard<std::mutex> hold(Lock);
    // A null font is allowed and measures as the 16 cell; for height 16 the ascent is 64/5 = 12,
    // the descent 4 and the width 8.
    if (metrics == nullptr || (font != nullptr && Live.count(font) == 0)) return kFalse;
    LONG height = CellHeight(font);
    metrics->tmHeight = height;
    metrics->tmAscent = height * 4 / 5;
    metrics->tmDescent = height - metrics->tmAscent;
    metrics->tmAveCharWidth = height / 2;
    metrics->tmExternalLeading = 0;
    return kTrue;
}

BOOL ChooseFontA(CHOOSEFONT* choice) {
    std::lock_guard<std::mutex> hold(Lock);
    if (choice == nullptr) return kFalse;
    FakeFonts::Choice record;
    record.given = *choice;
    if (choice->lpLogFont != nullptr) record.initialFont = *choice->lpLogFont;
    ChoiceLog.push_back(record);
    // The call is logged even when cancelled; a confirmed script answers only once, after which
    // the choice cancels again.
    if (!ChoiceConfirms || choice->lpLogFont == nullptr) return kFalse;
    ChoiceConfirms = false; // one answer per script
    *choice->lpLogFont = ChosenFont;
    choice->rgbColors = ChosenColor;
    return kTrue;
}
