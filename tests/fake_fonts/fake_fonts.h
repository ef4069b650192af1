// The fake platform's fonts and font choice, kept apart from the rest of the fake so that a
// test can draw with the real fonts and still use the fake window side. A fake font measures
// like a fixed-pitch font: for a cell height h (16 when 0 was asked for) the ascent is 4h/5,
// the descent the rest and every character h/2 wide (a real fixed-pitch font's proportions). Every
// font made and freed is counted; making fonts can be made to fail. The font choice answers from a
// script and records what it was asked. Thread-safe; Reset() between tests.
#pragma once

#include <vector>

#include "platform/font_dialog.h"
#include "platform/painter.h"

namespace FakeFonts {

// No fonts alive, nothing counted, fonts can be made, the font choice cancels.
void Reset();

// CreateFontIndirectA returns null while set.
void FailCreate(bool fail);
// Fonts made and not freed yet.
int Alive();
// The description each font was made from, in order of making.
std::vector<LOGFONT> Made();
// The description of a live font (an empty one for null or unknown).
LOGFONT DescriptionOf(HFONT font);

// The next ChooseFontA confirms with `font` (its height included) and `color`.
void ScriptChoice(const LOGFONT& font, COLORREF color);
// The next ChooseFontA is cancelled (also the default).
void ScriptCancel();
// What each ChooseFontA was given, with a copy of the font it started from.
struct Choice {
    CHOOSEFONT given{};
    LOGFONT initialFont{};
};
std::vector<Choice> Choices();

} // namespace FakeFonts
