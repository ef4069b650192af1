// Platform layer: the font choice of the Font command. The real layer offers the fixed-pitch
// fonts with their style, underline and strike-out, and a colour beside them; the fake layer of
// the tests answers from a script.
#pragma once

#include "platform/font_types.h"
#include "platform/types.h"

inline constexpr DWORD CF_SCREENFONTS = 0x00000001;
inline constexpr DWORD CF_INITTOLOGFONTSTRUCT = 0x00000040;
inline constexpr DWORD CF_EFFECTS = 0x00000100; // colour, underline and strike-out offered
inline constexpr DWORD CF_FIXEDPITCHONLY = 0x00004000;

struct CHOOSEFONT {
    DWORD lStructSize;  // 60, the size the program was designed around
    HWND hwndOwner;     // the window the choice belongs to
    LOGFONT* lpLogFont; // the font to start from; receives the choice when confirmed
    DWORD Flags;        // CF_* bits
    COLORREF rgbColors; // the colour to start from; receives the chosen colour (CF_EFFECTS)
};

// Lets the user choose a font (and, with CF_EFFECTS, a colour). Nonzero when the user
// confirmed the font: *lpLogFont then holds it, and rgbColors the chosen colour (the colour it
// held when the user cancelled the colour alone). 0 when the font was cancelled, or the window
// ended the choice; nothing changes then.
BOOL ChooseFontA(CHOOSEFONT* choice);
