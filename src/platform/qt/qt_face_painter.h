// The clock face's painter on Qt: a FacePainter over a QPainter (a widget's paint event, or an
// image in the tests and the screenshot tool). The host makes one per paint:
//
//     QPainter qp(this);                 // clipped to the region being repainted
//     QtFacePainter painter(&qp, event->region());
//     PaintFace(window, painter, Rect{0, 0, width(), height()});
//
// A text whose pixels all fall outside the region being repainted (and outside the painter's
// clip) is not drawn at all: the face repaints only the changed tail of the time each second.
#pragma once

#include <QPainter>
#include <QRegion>

#include "platform/painter.h"

class QtFacePainter : public FacePainter {
  public:
    // `exposed`: the part being repainted, in the painter's coordinates; empty for all of it.
    explicit QtFacePainter(QPainter* painter, const QRegion& exposed = QRegion());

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
    FontObject& CurrentFont() const;
    bool Visible(const QRect& area) const;

    QPainter* painter_;
    QRegion exposed_;               // empty: everything
    bool outlines_;                 // the painter draws large glyphs from their outlines
    QPoint shift_;                  // how far the painter moves what it draws, in pixels
    HFONT font_ = nullptr;          // selected font; null is the default font
    COLORREF textColor_ = 0x000000; // black
    COLORREF bkColor_ = 0xFFFFFF;   // white
    int bkMode_ = OPAQUE;
    UINT align_ = TA_LEFT | TA_TOP;
};
