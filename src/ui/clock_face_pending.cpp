// A plain clock face that stands in until the full face arrives: the time text (or the status
// word) in one line across the window on the face colour. No raised look, date or day name,
// no font choice; it makes and deletes no fonts.
#include <cstring>

#include "engine/engine_state.h"
#include "link/serial_port.h"
#include "platform/gdi.h"
#include "ui/clock_face.h"

void LayoutFace(HWND window, int clientWidth, int clientHeight) {
    ConnectionRecord* record = ConnectionOf(window);
    if (record == nullptr) return;
    Engine.TextLeft = 0;
    Engine.CharWidth = clientWidth / 10;
    Engine.DirtyRect = Rect{0, 0, clientWidth, clientHeight};
}

void PaintFace(HWND window, FacePainter& painter, const Rect& client) {
    ConnectionRecord* record = ConnectionOf(window);
    if (record == nullptr) return;
    painter.FillRect(client, record->FaceColor);
    char text[StatusText::kSize] = {};
    Engine.OverrideText.CopyTo(text);
    if (text[0] == '\0') std::memcpy(text, Engine.TimeText, sizeof Engine.TimeText);
    const int width = client.right - client.left;
    const int height = client.bottom - client.top;
    int pixelHeight = width / 6 < height / 2 ? width / 6 : height / 2;
    painter.DrawCentredText(client, text, pixelHeight > 6 ? pixelHeight : 6);
}

void ChooseFaceFont(HWND) {}

BOOL DeleteObject(HFONT) {
    return 0;
}
