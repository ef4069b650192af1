// Fonts made from a LOGFONT on Qt: CreateFontIndirectA, DeleteObject and GetTextMetricsA.
#include "platform/qt/qt_fonts.h"

#include <QFontInfo>
#include <QFontMetrics>
#include <QString>

#include <cstdio>
#include <string>

#include "platform/common/face_name.h"
#include "platform/painter.h"

namespace {

constexpr int kDefaultCellHeight = 16;

// Sets the pixel size at which the font's cell is as tall as `cell`, never taller.
void FitCellHeight(QFont& font, int cell) {
    font.setPixelSize(cell);
    const int measured = QFontMetrics(font).height();
    // A font that measures nothing, or already fits exactly, keeps `cell` as its pixel size.
    if (measured <= 0 || measured == cell) return;
    // Scales by cell over measured, rounded: a 16 cell measuring 19 gives (256 + 9) / 19 = 13; the
    // loop below then steps down a pixel at a time while the cell is still too tall.
    int pixels = (cell * cell + measured / 2) / measured;
    if (pixels < 1) pixels = 1;
    font.setPixelSize(pixels);
    while (pixels > 1 && QFontMetrics(font).height() > cell)
        font.setPixelSize(--pixels);
}

} // namespace

QFont QtFontFromLogFont(const LOGFONT& description) {
    QFont font;
    char family[LF_FACESIZE + 1] = {};
    // lfFaceName need not end in a NUL: at most LF_FACESIZE - 1 characters are copied, and the
    // zero-filled buffer ends the string.
    std::snprintf(family, sizeof family, "%.*s", LF_FACESIZE - 1, description.lfFaceName);
    const std::u32string name = FaceNameText(family);
    // An empty name keeps QFont's default family.
    if (!name.empty())
        font.setFamily(QString::fromUcs4(name.data(), static_cast<qsizetype>(name.size())));
    // Either the fixed-pitch bit or the modern family in the upper four bits asks for a monospaced
    // font.
    if ((description.lfPitchAndFamily & FIXED_PITCH) != 0 ||
        (description.lfPitchAndFamily & 0xF0) == FF_MODERN) {
        font.setStyleHint(QFont::Monospace);
        font.setFixedPitch(true);
    }
    LONG weight = description.lfWeight;
    // Weight 0 (no preference) and negatives become 400, and anything above 1000 becomes 1000, so
    // the number always fits QFont's weight scale.
    if (weight <= 0) weight = 400;
    if (weight > 1000) weight = 1000;
    font.setWeight(static_cast<QFont::Weight>(weight));
    font.setItalic(description.lfItalic != 0);
    font.setUnderline(description.lfUnderline != 0);
    font.setStrikeOut(description.lfStrikeOut != 0);
    font.setKerning(false);
    // A negative and a positive height both give the cell height here; 0 gives the 16-pixel
    // default.
    LONG cell = description.lfHeight < 0 ? -description.lfHeight : description.lfHeight;
    FitCellHeight(font, cell > 0 ? static_cast<int>(cell) : kDefaultCellHeight);
    return font;
}

void QtFontIntoLogFont(const QFont& font, LOGFONT* description) {
    QString family = font.family();
    // An empty family is replaced by the family QFontInfo reports as actually matched.
    if (family.isEmpty()) family = QFontInfo(font).family();
    const QList<uint> characters = family.toUcs4();
    const std::string name = FaceNameBytes(std::u32string(characters.begin(), characters.end()));
    // The name is cut to LF_FACESIZE - 1 bytes and always ends in a NUL.
    std::snprintf(description->lfFaceName, LF_FACESIZE, "%.*s", LF_FACESIZE - 1, name.c_str());
    description->lfWeight = static_cast<LONG>(font.weight());
    description->lfItalic = font.italic() ? 1 : 0;
    description->lfUnderline = font.underline() ? 1 : 0;
    description->lfStrikeOut = font.strikeOut() ? 1 : 0;
}

FontObject::FontObject(const QFont& made)
    : font(made), metrics(made), ascent(metrics.ascent()), height(metrics.height()) {}

const QFont& QtDefaultFaceFont() {
    return QtDefaultFaceObject().font;
}

FontObject& QtDefaultFaceObject() {
    // A function-local static: made once on the first call, from a zeroed LOGFONT whose height 0
    // gives the 16-pixel cell.
    static FontObject object = [] {
        LOGFONT description{};
        description.lfWeight = 400;
        description.lfPitchAndFamily = FIXED_PITCH | FF_MODERN;
        return FontObject(QtFontFromLogFont(description));
    }();
    return object;
}

HFONT CreateFontIndirectA(const LOGFONT* font) {
    if (font == nullptr) return nullptr;
    // The caller owns the returned object and releases it with DeleteObject.
    return new FontObject(QtFontFromLogFont(*font));
}

BOOL DeleteObject(HFONT font) {
    if (font == nullptr) return kFalse;
    delete font;
    return kTrue;
}

BOOL GetTextMetricsA(HFONT font, TEXTMETRIC* metrics) {
    if (metrics == nullptr) return kFalse;
    // A null HFONT measures the shared default font.
    const QFontMetrics& measured = (font != nullptr ? *font : QtDefaultFaceObject()).metrics;
    metrics->tmHeight = measured.height();
    metrics->tmAscent = measured.ascent();
    metrics->tmDescent = measured.descent();
    metrics->tmAveCharWidth = measured.averageCharWidth();
    // Where the font gives no average width, the advance of '0' is used instead.
    if (metrics->tmAveCharWidth <= 0)
        metrics->tmAveCharWidth = measured.horizontalAdvance(QChar('0'));
    // A negative leading is reported as 0.
    metrics->tmExternalLeading = measured.leading() > 0 ? measured.leading() : 0;
    return kTrue;
}
