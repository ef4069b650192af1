// The program's menus, accelerators and strings by their resource numbers.
#include "resources/resources.h"

#include <iterator>

namespace {

// Menu bar 300: one popup "&Settings".
constexpr MenuItemResource kMainMenu[] = {
    {0, "&Settings", kItemPopup},
    {256, "&Synchronization...\tShift+PageUp", 0},
    {257, "&Correction...\tShift+PageDown", 0},
    {0, "", kItemSeparator},
    {268, "Open NUV &log", 0},
    {269, "&Open host log", 0},
    {270, "Histor&y chart", 0},
    {0, "", kItemSeparator},
    {259, "C&onfiguration", 0},
    {261, "&Font", 0},
    {264, "&Always on the &top ", kItemChecked},
    {263, "&Hide title", 0},
    {281, "Close to tra&y", 0},
    {282, "Start at lo&gin", 0},
    {0, "", kItemSeparator},
    {266, "Hel&p", 0},
    {260, "&About", 0},
    {0, "", kItemSeparator},
    {265, "Auto &exit", kItemChecked},
    {258, "E&xit", 0},
    {0, nullptr, kItemEnd},
};

// Menu 301: the context menu of the title-less window, its first popup.
constexpr MenuItemResource kContextMenu[] = {
    {0, "FOO-Dummy Popup", kItemPopup},
    {256, "&Synchronization...", 0},
    {257, "&Correction...", 0},
    {0, "", kItemSeparator},
    {268, "Open NUV &log", 0},
    {269, "Open host lo&g", 0},
    {270, "Histor&y chart", 0},
    {0, "", kItemSeparator},
    {259, "C&onfiguration", 0},
    {261, "&Font", 0},
    {264, "&Always on the &top", 0},
    {263, "S&how title", 0},
    {281, "Close to tra&y", 0},
    {282, "Start at lo&gin", 0},
    {0, "", kItemSeparator},
    {266, "Hel&p", 0},
    {260, "&About", 0},
    {0, "", kItemSeparator},
    {265, "Auto &exit", 0},
    {258, "E&xit", 0},
    {0, nullptr, kItemEnd},
};

// Menu 302: the tray icon's menu, its first popup. The run commands are the window's own.
constexpr MenuItemResource kTrayMenu[] = {
    {0, "Tray", kItemPopup}, {256, "&Synchronization", 0},  {257, "&Correction", 0},
    {0, "", kItemSeparator}, {280, "Show/&Hide window", 0}, {0, "", kItemSeparator},
    {258, "E&xit", 0},       {0, nullptr, kItemEnd},
};

constexpr MenuResource kMenus[] = {
    {kMainMenuId, kMainMenu, std::size(kMainMenu)},
    {kContextMenuId, kContextMenu, std::size(kContextMenu)},
    {kTrayMenuId, kTrayMenu, std::size(kTrayMenu)},
};

// Accelerators 200: Shift+Page Up and Shift+Page Down start the two runs.
constexpr AcceleratorResource kAccelerators[] = {
    {FVIRTKEY | FSHIFT, VK_PRIOR, 256},
    {FVIRTKEY | FSHIFT, VK_NEXT, 257},
};

constexpr AcceleratorTable kAcceleratorTables[] = {
    {kAcceleratorsId, kAccelerators, std::size(kAccelerators)},
};

struct StringResource {
    UINT id;
    const char* text;
};

// The string table: the port name prefix, the line speeds and the services' names.
constexpr StringResource kStrings[] = {
    {784, "COM"},
    {801, "1200"},
    {802, "2400"},
    {803, "9600"},
    {850, "[USA] - NlST (National Inst. of Standards & Technology)"},
    {851, "[Netherlands] - DMI (Dutch Measuring Institute)"},
    {852, "[Belgium] - ROB (Royal Observatory of Belgium)"},
    {853, "[Germany] - FIPM (Federal Institute of Physics & Metrology)"},
    {854, "[Austria] - TUG (Technical University of Graz)"},
};

} // namespace

const MenuResource* FindMenuResource(UINT id) {
    for (const MenuResource& menu : kMenus)
        if (menu.id == id) return &menu;
    return nullptr;
}

const AcceleratorTable* FindAcceleratorTable(UINT id) {
    for (const AcceleratorTable& table : kAcceleratorTables)
        if (table.id == id) return &table;
    return nullptr;
}

const char* FindStringResource(UINT id) {
    for (const StringResource& entry : kStrings)
        if (entry.id == id) return entry.text;
    return nullptr;
}
