// The Font command: the user chooses a fixed-pitch font and a colour for the clock face; the
// chosen face name, weight, italic flag, character set and colour are kept (and saved at
// exit), the size is not: the layout sets it from the window.
#include <cstdint>

#include "link/serial_port.h"
#include "platform/font_dialog.h"
#include "ui/clock_face.h"

std::int32_t ChooseFaceFont(HWND window) {
    ConnectionRecord* record = ConnectionOf(window);
    if (record == nullptr) return 0;
    CHOOSEFONT choice{};
    choice.lStructSize = 60;
    choice.hwndOwner = window;
    choice.lpLogFont = &record->FaceLogFont;
    choice.Flags = CF_SCREENFONTS | CF_INITTOLOGFONTSTRUCT | CF_EFFECTS | CF_FIXEDPITCHONLY;
    choice.rgbColors = record->FaceColor;
    if (ChooseFontA(&choice)) {
        record->FaceColor = choice.rgbColors;
        RebuildFaceFonts(window);
    }
    return 1;
}
