// The clock face: the time (or a status word) large in the window, laid out on every size
// change and painted on every paint; the Font command.
#pragma once

#include "platform/painter.h"
#include "platform/types.h"
#include "platform/window.h"

void LayoutFace(HWND window, int clientWidth, int clientHeight);
void PaintFace(HWND window, FacePainter& painter, const Rect& client);
void ChooseFaceFont(HWND window);
