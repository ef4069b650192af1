// The clock face's painter on Qt: a FacePainter over a QPainter (a widget's paint event, or an
// image in the tests and the screenshot tool). The host makes one per paint:
//
//     QPainter qp(this);                 // clipped to the region being repainted
//     QtFacePainter painter(&qp);
//     PaintFace(window, painter, Rect{0, 0, width(), height()});
#pragma once

#include <QPainter>

#include "platform/painter.h"

class QtFacePainter : public FacePainter {
  public:
    explicit QtFacePainter(QPainter* painter);

    void FillRect(const Rect& rect, COLORREF color) override;
    HFONT SelectFont(HFONT font) override;
    void GetTextMetrics(TEXTMETRIC* metrics) override;
    COLORREF SetTextColor(COLORREF color) override;
    COLORREF SetBkColor(COLORREF color) override;
    int SetBkMode(int mode) override;
    UINT SetTextAlign(UINT align) override;
    int TextWidth(const char* text, int length) override;
    void TextOut(int x, int y, const char* text, int length) override;

  private:
    const QFont& CurrentFont() const;

    QPainter* painter_;
    HFONT font_ = nullptr;          // selected font; null is the default font
    COLORREF textColor_ = 0x000000; // black
    COLORREF bkColor_ = 0xFFFFFF;   // white
    int bkMode_ = OPAQUE;
    UINT align_ = TA_LEFT | TA_TOP;
};
