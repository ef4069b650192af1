// Dialog templates as plain data: the dialog's caption, font and rectangle, and each control
// with its id, kind, text, rectangle and style, in the order of the template (which is also the
// tab order). Rectangles are in dialog units: a quarter of the dialog font's average character
// width across, an eighth of its height down. The window layer builds the dialogs from these.
#pragma once

#include <cstddef>

#include "platform/types.h"

enum class ControlKind {
    GroupBox,     // a frame with a title
    Label,        // static text, left-aligned; '&' marks the mnemonic of the next control
    Edit,         // a one-line edit field
    ComboEdit,    // a combo box with an edit field (the list drops down)
    DropDownList, // a combo box without edit field
    RadioButton,  // checks itself and unchecks the other radio buttons of its group
    CheckBox,     // toggles its check mark
    PushButton,
};

// Control style bits.
inline constexpr UINT kControlGroup = 0x0001;       // starts a group (radio buttons, arrow keys)
inline constexpr UINT kControlTabStop = 0x0002;     // reached with Tab
inline constexpr UINT kControlSorted = 0x0004;      // a combo box that keeps its list sorted
inline constexpr UINT kControlBorder = 0x0008;      // an edit field with a border
inline constexpr UINT kControlAutoHScroll = 0x0010; // an edit field that scrolls horizontally
inline constexpr UINT kControlDefault = 0x0020;     // the push button Enter presses

// Dialog style bits.
inline constexpr UINT kDialogContextHelp = 0x0001; // the title bar has the "?" button

inline constexpr int kNoControlId = -1; // a label nobody refers to

struct DialogControl {
    int id;
    ControlKind kind;
    const char* text;
    short x, y, width, height; // dialog units
    UINT style;                // kControl* bits
};

struct DialogTemplate {
    UINT id; // resource number
    const char* caption;
    const char* fontFace;
    int fontPoints;
    short x, y, width, height; // dialog units; x, y from the owner's client area
    UINT style;                // kDialog* bits
    const DialogControl* controls;
    std::size_t count;
};

inline constexpr UINT kConfigurationDialogId = 101;

// The dialog template `id`, or null when there is none.
const DialogTemplate* FindDialogTemplate(UINT id);
