// The About box (resource 100) as plain data: its caption, font and rectangle, and each item
// with its id, kind, text and rectangle. Rectangles are in dialog units: a quarter of the
// font's average character width across, an eighth of its height down. The window layer
// builds the box from this.
#pragma once

#include <cstddef>

#include "platform/types.h"

enum class AboutItemKind {
    Icon,          // the program's icon
    CentredText,   // static text, centred, an '&' shown as it stands
    DefaultButton, // the push button Enter presses
};

struct AboutItem {
    UINT id;
    AboutItemKind kind;
    const char* text;
    short x, y, width, height; // dialog units
};

struct AboutTemplate {
    UINT id; // resource number
    const char* caption;
    const char* fontFace;
    int fontPoints;
    short x, y, width, height; // dialog units; x, y from the owner's client area
    const AboutItem* items;
    std::size_t count;
};

inline constexpr UINT kAboutDialogId = 100;

// The About box's template.
const AboutTemplate* FindAboutTemplate();
