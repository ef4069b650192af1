// Platform layer: what the clock face paints with. The window layer hands one to every paint.
#pragma once

#include "platform/types.h"
#include "platform/window.h"

struct FacePainter {
    virtual ~FacePainter() = default;
    // Fills `rect` with `color` (0x00BBGGRR).
    virtual void FillRect(const Rect& rect, COLORREF color) = 0;
    // Draws `text` centred in `rect` in a fixed-pitch font of `pixelHeight`.
    virtual void DrawCentredText(const Rect& rect, const char* text, int pixelHeight) = 0;
};
