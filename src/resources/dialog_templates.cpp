// Dialog template 101, "Configuration": the modem (its port and the device behind it), the time
// service and its number, the intervals, the options, the clock-face display and the kind of PC
// and operating system.
#include "resources/dialog_templates.h"

namespace {

// Every one-line edit field gets a border, horizontal scrolling and a Tab stop; with the header's
// bits that is 0x0008 | 0x0010 | 0x0002 = 0x001A.
constexpr UINT kEdit = kControlBorder | kControlAutoHScroll | kControlTabStop;
constexpr UINT kTab = kControlTabStop;
// Marks the first control of a group, which runs until the next control carrying kControlGroup:
// &Tone opens the dialling buttons, IBM &AT the kind of PC, &95/98 the OS and OK the two push
// buttons.
constexpr UINT kTabGroup = kControlTabStop | kControlGroup;

using K = ControlKind;

// Listed in template order, which is also the tab order, so each label comes right before the
// control its '&' mnemonic reaches. Labels have style 0, so Tab never stops on them. The two
// kNoControlId labels ("day", "sec") are never referred to by id.
constexpr DialogControl kConfigurationControls[] = {
    {572, K::GroupBox, "Modem", 7, 1, 139, 121, 0},
    {573, K::Label, "&Com Port:", 33, 15, 36, 8, 0},
    {544, K::ComboEdit, "", 73, 12, 66, 54, kTab | kControlSorted},
    {589, K::Label, "Po&rt device:", 13, 29, 60, 8, 0},
    {588, K::ComboEdit, "", 14, 38, 125, 54, kTab},
    {574, K::Label, "&Baud Rate:", 29, 54, 41, 8, 0},
    {545, K::DropDownList, "", 73, 53, 66, 54, kTab},
    {575, K::Label, "Initiali&ze Command", 13, 69, 70, 8, 0},
    {546, K::Edit, "", 14, 78, 125, 12, kEdit},
    {576, K::Label, "Dialing:", 14, 95, 25, 8, 0},
    {547, K::RadioButton, "&Tone", 40, 94, 47, 10, kTabGroup},
    {548, K::RadioButton, "&Pulse", 90, 94, 45, 10, kTab},
    {564, K::CheckBox, "&Extension ->Outside &1st Dial", 15, 106, 100, 10, kTab},
    {549, K::Edit, "", 116, 105, 22, 12, kEdit},
    {581, K::Label, "&Host name  and  Phone number", 8, 127, 102, 8, 0},
    {585, K::ComboEdit, "", 8, 138, 139, 50, kTab},
    {550, K::Edit, "", 7, 152, 140, 12, kEdit},
    {571, K::CheckBox, "Use &Multimedia Timer", 8, 170, 133, 10, kTab},
    {580, K::Label, "Synchronization inter&val", 156, 8, 76, 8, 0},
    {551, K::Edit, "", 232, 4, 24, 12, kEdit},
    {kNoControlId, K::Label, "day", 258, 7, 12, 8, 0},
    {579, K::Label, "      &Waiting period", 167, 21, 63, 8, 0},
    {552, K::Edit, "", 232, 18, 24, 12, kEdit},
    {kNoControlId, K::Label, "sec", 258, 20, 12, 8, 0},
    {584, K::Label, "Display &Interrupt", 174, 34, 55, 8, 0},
    {553, K::Edit, "", 232, 32, 24, 12, kEdit},
    {133, K::Label, "/sec", 258, 34, 18, 8, 0},
    {565, K::CheckBox, "Don't &Synchro...", 156, 49, 62, 10, kTabGroup},
    {554, K::CheckBox, "Don&'t Correct", 219, 49, 60, 10, kTab},
    {556, K::CheckBox, "Show &Error", 156, 61, 60, 10, kTab},
    {566, K::CheckBox, "Show &Dialog", 219, 61, 61, 10, kTab},
    {561, K::CheckBox, "Create &Log", 156, 73, 56, 10, kTab},
    {555, K::CheckBox, "&Quick Hangup", 219, 73, 63, 10, kTab},
    {567, K::CheckBox, "&Update Date", 156, 85, 61, 10, kTab},
    {568, K::CheckBox, "Day of Wee&k", 219, 85, 60, 10, kTab},
    {586, K::CheckBox, "Show Date(&2)", 156, 97, 58, 10, kTab},
    {587, K::CheckBox, "&3D", 219, 97, 25, 10, kTab},
    {583, K::GroupBox, "Your PC", 155, 113, 79, 31, 0},
    {559, K::RadioButton, "IBM &AT Compatible", 159, 121, 71, 10, kTabGroup},
    {558, K::RadioButton, "&Others", 159, 131, 72, 10, kTab},
    {582, K::GroupBox, "OS", 237, 113, 37, 31, 0},
    {562, K::RadioButton, "&95/98", 240, 121, 31, 10, kTabGroup},
    {563, K::RadioButton, "&NT", 240, 132, 22, 10, kTab},
    {1, K::PushButton, "OK", 155, 183, 50, 14, kTabGroup},
    {2, K::PushButton, "Cancel", 225, 183, 50, 14, kTab},
};

// The only template, 45 controls. The count comes from sizeof, so adding a row needs no other
// edit. Width 285 in dialog units is 285 / 4 = 71.25 average character widths of the 8-point font.
// kDialogContextHelp adds the title bar's "?" button.
constexpr DialogTemplate kTemplates[] = {
    {kConfigurationDialogId, "Configuration", "MS Sans Serif", 8, 8, 14, 285, 206,
     kDialogContextHelp, kConfigurationControls,
     sizeof kConfigurationControls / sizeof kConfigurationControls[0]},
};

} // namespace

// Searches the table in order and returns the first entry whose id matches. An unknown id returns
// null, so callers must check the result. For example, 101 finds "Configuration", while 100
// returns null because the About box has a template type of its own.
const DialogTemplate* FindDialogTemplate(UINT id) {
    for (const DialogTemplate& dialog : kTemplates)
        if (dialog.id == id) return &dialog;
    return nullptr;
}
