// The clock face's painter on a QPainter.
#pragma once

#include <QPainter>

#include "platform/painter.h"

class QtFacePainter : public FacePainter {
  public:
    explicit QtFacePainter(QPainter* painter) : painter_(painter) {}
    void FillRect(const Rect& rect, COLORREF color) override;
    void DrawCentredText(const Rect& rect, const char* text, int pixelHeight) override;

  private:
    QPainter* painter_;
};
