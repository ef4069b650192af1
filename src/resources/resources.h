// The program's resources as plain data: menu bar 300, context menu 301, accelerator table 200
// and the string table, each found by its number. The window layer builds its menus and
// shortcuts from these tables; nothing here knows how they are shown.
#pragma once

#include <cstddef>

#include "platform/types.h"

// Menu item flags as the resources state them.
inline constexpr UINT kItemChecked = 0x0008;   // shown with a check mark
inline constexpr UINT kItemGrayed = 0x0001;    // shown grayed, cannot be chosen
inline constexpr UINT kItemSeparator = 0x0800; // a separator line (id and text unused)
inline constexpr UINT kItemPopup = 0x0010;     // opens the following items up to kItemEnd
inline constexpr UINT kItemEnd = 0x0080;       // closes the innermost popup

// One line of a menu resource: a popup (with its text), an item, a separator or the end of a
// popup.
struct MenuItemResource {
    UINT id;          // command id (0 for popups, separators and ends)
    const char* text; // text with its '&' mnemonic and an optional "\t" shortcut text
    UINT flags;       // kItem* bits
};

struct MenuResource {
    UINT id;                       // resource number
    const MenuItemResource* items; // in order, nested by kItemPopup / kItemEnd
    std::size_t count;
};

// Accelerator flags and the two keys the table uses.
inline constexpr BYTE FVIRTKEY = 0x01;
inline constexpr BYTE FSHIFT = 0x04;
inline constexpr BYTE FCONTROL = 0x08;
inline constexpr BYTE FALT = 0x10;
inline constexpr WORD VK_ESCAPE = 0x1B;
inline constexpr WORD VK_PRIOR = 0x21; // Page Up
inline constexpr WORD VK_NEXT = 0x22;  // Page Down

struct AcceleratorResource {
    BYTE flags; // FVIRTKEY and the modifier bits that must be held
    WORD key;   // virtual key code
    WORD command;
};

struct AcceleratorTable {
    UINT id;
    const AcceleratorResource* entries;
    std::size_t count;
};

inline constexpr UINT kMainMenuId = 300;
inline constexpr UINT kContextMenuId = 301;
inline constexpr UINT kTrayMenuId = 302; // the tray icon's menu, its first popup
inline constexpr UINT kAcceleratorsId = 200;

// The menu resource `id`, or null when there is none.
const MenuResource* FindMenuResource(UINT id);
// The accelerator table `id`, or null.
const AcceleratorTable* FindAcceleratorTable(UINT id);
// The string resource `id`, or null when the table has none.
const char* FindStringResource(UINT id);
