// Platform layer: the font description and font handle that the clock face keeps in the
// connection record. The real layer makes a font from a LOGFONT (CreateFontIndirectA); the
// logic only stores and copies them.
#pragma once

#include "platform/types.h"

inline constexpr int LF_FACESIZE = 32; // face name: 31 bytes and the NUL

inline constexpr BYTE FIXED_PITCH = 0x01;
inline constexpr BYTE FF_MODERN = 0x30;

struct LOGFONT {
    LONG lfHeight;                // cell height in pixels (positive); 0 lets the platform choose
    LONG lfWidth;                 // average character width; 0 follows the height
    LONG lfEscapement;            // tenths of a degree; 0
    LONG lfOrientation;           // tenths of a degree; 0
    LONG lfWeight;                // 400 normal, 700 bold
    BYTE lfItalic;                // 1 italic
    BYTE lfUnderline;             // 1 underlined
    BYTE lfStrikeOut;             // 1 struck out
    BYTE lfCharSet;               // character set code (128 as the program was designed)
    BYTE lfOutPrecision;          // 0
    BYTE lfClipPrecision;         // 0
    BYTE lfQuality;               // 0
    BYTE lfPitchAndFamily;        // FIXED_PITCH | FF_MODERN for the clock face
    char lfFaceName[LF_FACESIZE]; // family name, NUL-terminated: Latin-1, or UTF-8 for a
                                  // name beyond it (platform/common/face_name.h)
};

struct FontObject; // a font made from a LOGFONT; only the platform knows it
using HFONT = FontObject*;
