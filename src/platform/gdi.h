// Platform layer: giving back a drawing object the clock face made (its fonts).
#pragma once

#include "platform/font_types.h"

// Deletes `font`; nonzero when it was a font.
BOOL DeleteObject(HFONT font);
