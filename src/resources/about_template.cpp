// Resource 100, the About box: the icon, three centred lines and OK. The second line names the
// program for the platform it runs on; the third carries the version of the build.
#include "resources/about_template.h"

#include <iterator>

#include "quorvane_version.h"

namespace {

constexpr AboutItem kAboutItems[] = {
    {528, AboutItemKind::Icon, "", 13, 15, 20, 20},
    {529, AboutItemKind::CentredText, "Synchronization & Correction", 43, 5, 120, 8},
    {530, AboutItemKind::CentredText, "Quorvane for Linux", 41, 15, 127, 8},
    {535, AboutItemKind::CentredText, "Version " QUORVANE_VERSION, 77, 25, 52, 8},
    {1, AboutItemKind::DefaultButton, "OK", 84, 59, 38, 14},
};

constexpr AboutTemplate kAbout = {
    kAboutDialogId,         "About", "MS Sans Serif", 8, 30, 25, 205, 83, kAboutItems,
    std::size(kAboutItems),
};

} // namespace

const AboutTemplate* FindAboutTemplate() {
    return &kAbout;
}
