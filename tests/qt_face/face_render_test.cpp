// The clock face as a person sees it: drawn by the Qt painter with real fonts into an image
// (Qt's offscreen platform), over the fake window side. The time is there and grows with the
// window, the raised look has its light edge up and left and its dark edge down and right, a
// status word stands in place of the time, the date line reads in the country's order with
// the day name cut by the style, and the repaint of each second (only the engine's dirty
// rectangle) leaves the same picture as a full paint. Also the Qt font and colour choice.
#include <gtest/gtest.h>

#include <QApplication>
#include <QColorDialog>
#include <QFontDialog>
#include <QFontInfo>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QTimer>

#include <cstdio>
#include <cstring>
#include <string>

#include "clock/settings.h"
#include "engine/engine_state.h"
#include "fake/fake_clock.h"
#include "fake/fake_message_box.h"
#include "fake/fake_window.h"
#include "link/serial_port.h"
#include "platform/font_dialog.h"
#include "platform/qt/qt_face_painter.h"
#include "platform/qt/qt_fonts.h"
#include "ui/clock_face.h"

namespace {

constexpr COLORREF kButtonFace = 0x00C0C0C0; // what the fake's GetSysColor answers
constexpr QRgb kUnpainted = 0xFFFF00FF;      // the image before the face paints it

// The bounding box of the pixels in `area` that are not the button face.
QRect InkBox(const QImage& image, const QRect& area) {
    QRect box;
    const QRgb background = QtColorOf(kButtonFace).rgb();
    const QRect within = area.intersected(image.rect());
    for (int y = within.top(); y <= within.bottom(); ++y)
        for (int x = within.left(); x <= within.right(); ++x)
            if (image.pixel(x, y) != background) box |= QRect(x, y, 1, 1);
    return box;
}

int CountPixels(const QImage& image, const QRect& area, bool (*test)(QRgb)) {
    int count = 0;
    const QRect within = area.intersected(image.rect());
    for (int y = within.top(); y <= within.bottom(); ++y)
        for (int x = within.left(); x <= within.right(); ++x)
            if (test(image.pixel(x, y))) ++count;
    return count;
}

bool IsWhite(QRgb p) {
    return qRed(p) > 245 && qGreen(p) > 245 && qBlue(p) > 245;
}
bool IsBlack(QRgb p) {
    return qRed(p) < 10 && qGreen(p) < 10 && qBlue(p) < 10;
}
// Lighter than the button face.
bool IsLight(QRgb p) {
    return qGray(p) > qGray(QtColorOf(kButtonFace).rgb());
}

class FaceRenderTest : public ::testing::Test {
  protected:
    void SetUp() override {
        FakeWindow::Reset();
        FakeMessageBox::Reset();
        ResetEngineState();
        settings = Settings{};
        FaceLayout = FaceLayoutState{};
        window = FakeWindow::Window();
        record.FaceLogFont.lfHeight = 12;
        record.FaceLogFont.lfWeight = 700;
        record.FaceLogFont.lfItalic = 1;
        record.FaceLogFont.lfCharSet = 128;
        record.FaceLogFont.lfPitchAndFamily = FIXED_PITCH | FF_MODERN;
        std::strcpy(record.FaceLogFont.lfFaceName, "Courier New");
        record.FaceColor = 0x00800000; // dark blue: plain text that is neither white nor black
        SetConnectionOf(window, &record);
        settings.threeD = 0;
        settings.showDate = 0;
        settings.dayOfWeekStyle = 2;
        SetTime(12, 34, 56);
    }

    void TearDown() override {
        DeleteFaceFonts(window);
        SetConnectionOf(window, nullptr);
    }

    // A new second on Sunday 6 December 2026, as the engine's refresh makes it.
    void SetTime(int hour, int minute, int second) {
        FakeClock::Set(FakeClock::Time(2026, 12, 6, hour, minute, second));
        Engine.NowSample.Store(FakeClock::Now());
        RefreshDisplay(window);
    }

    // Lays the face out for `size` and paints all of it.
    QImage Render(QSize size) {
        EXPECT_EQ(LayoutFace(window, size.width(), size.height()), 1);
        return Paint(size, QRect());
    }

    // Paints the face as it stands onto `image` (a fresh one when null), clipped to `clip`,
    // which is also handed to the painter as the part being repainted (as a widget's paint
    // event does).
    QImage Paint(QSize size, QRect clip, QImage image = QImage()) {
        if (image.isNull()) {
            image = QImage(size, QImage::Format_RGB32);
            image.fill(kUnpainted);
        }
        QPainter qp(&image);
        if (!clip.isNull()) qp.setClipRect(clip);
        QtFacePainter painter(&qp, clip.isNull() ? QRegion() : QRegion(clip));
        EXPECT_EQ(PaintFace(window, painter, Rect{0, 0, size.width(), size.height()}), 1);
        return image;
    }

    // The time line's band: from the top to the middle with the date, else everything.
    QRect TimeBand(QSize size) const {
        return settings.showDate ? QRect(0, 0, size.width(), size.height() / 2)
                                 : QRect(QPoint(0, 0), size);
    }
    QRect DateBand(QSize size) const {
        return QRect(0, size.height() / 2, size.width(), size.height() - size.height() / 2);
    }

    HWND window = nullptr;
    ConnectionRecord record;
};

TEST_F(FaceRenderTest, CourierNewIsAFixedPitchFontWithTheCellHeightAskedFor) {
    for (int height : {20, 88, 200}) {
        LOGFONT description = record.FaceLogFont;
        description.lfHeight = height;
        HFONT font = CreateFontIndirectA(&description);
        ASSERT_NE(font, nullptr);
        TEXTMETRIC metrics{};
        ASSERT_TRUE(GetTextMetricsA(font, &metrics));
        EXPECT_LE(metrics.tmHeight, height);
        EXPECT_GE(metrics.tmHeight, height - height / 10 - 1);
        EXPECT_EQ(metrics.tmHeight, metrics.tmAscent + metrics.tmDescent);
        EXPECT_TRUE(QFontInfo(font->font).fixedPitch())
            << QFontInfo(font->font).family().toStdString();
        // Every digit and the colon advance by the average width.
        QFontMetrics measured(font->font);
        for (char c : std::string("0123456789: "))
            EXPECT_EQ(measured.horizontalAdvance(QChar(c)), metrics.tmAveCharWidth) << c;
        DeleteObject(font);
    }
}

// A family chosen in the font dialog reaches the face name whatever its script: Latin-1 bytes
// for a Latin-1 name, UTF-8 for a Japanese one (never "?"), and the font made from the face
// name asks for the same family again.
TEST_F(FaceRenderTest, FamilyBeyondLatin1SurvivesTheFaceName) {
    struct Case {
        const char* what;
        QString family;
        const char* bytes;
    } cases[] = {
        {"Latin-1", QString::fromUtf8("Caf\u00e9 Mono"), "Caf\xE9 Mono"},
        {"Japanese", QString::fromUtf8("IPA\u30b4\u30b7\u30c3\u30af"),
         "IPA\xE3\x82\xB4\xE3\x82\xB7\xE3\x83\x83\xE3\x82\xAF"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LOGFONT description = record.FaceLogFont;
        QtFontIntoLogFont(QFont(c.family), &description);
        EXPECT_STREQ(description.lfFaceName, c.bytes);
        EXPECT_EQ(QtFontFromLogFont(description).family(), c.family);
    }
}

TEST_F(FaceRenderTest, TimeIsShownCentredOnItsBaselineAndGrowsWithTheWindow) {
    QRect boxes[2];
    const QSize sizes[2] = {QSize(320, 100), QSize(640, 200)};
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        QImage image = Render(sizes[i]);
        EXPECT_EQ(CountPixels(image, image.rect(), [](QRgb p) { return p == kUnpainted; }), 0)
            << "the whole client area is painted";
        QRect ink = InkBox(image, image.rect());
        ASSERT_FALSE(ink.isEmpty());
        boxes[i] = ink;
        // Centred: the eight visible characters span TextLeft to TextLeft + 8 steps.
        EXPECT_NEAR(ink.center().x(), FaceLayout.CenterX, Engine.CharWidth / 2 + 2);
        EXPECT_GE(ink.left(), Engine.TextLeft - 1);
        EXPECT_LE(ink.right(), Engine.TextLeft + 8 * Engine.CharWidth + 1);
        // Digits stand on the baseline and are most of the cell high.
        EXPECT_NEAR(ink.bottom(), FaceLayout.TimeBaselineY - 1, 2);
        EXPECT_GT(ink.height(), FaceLayout.TimeFontHeight / 2);
        EXPECT_GT(ink.width(), 6 * Engine.CharWidth);
    }
    EXPECT_NEAR(static_cast<double>(boxes[1].height()) / boxes[0].height(), 2.0, 0.2);
    EXPECT_NEAR(static_cast<double>(boxes[1].width()) / boxes[0].width(), 2.0, 0.2);
}

TEST_F(FaceRenderTest, RaisedLookHasItsLightEdgeUpLeftAndItsShadowDownRight) {
    settings.threeD = 1;
    record.FaceColor = kButtonFace; // as at start-up: the text itself is the button face
    const QSize size(640, 200);
    QImage raised = Render(size);
    const QRect ink = InkBox(raised, raised.rect());
    ASSERT_FALSE(ink.isEmpty());
    // Going down each column and across each row, the first pixel of a character that is not
    // the button face is lighter than it (the white copy up and left), the last darker (the
    // black copy down and right).
    int firstLight = 0, firstDark = 0, lastLight = 0, lastDark = 0;
    auto classify = [&](QPoint first, QPoint last) {
        (IsLight(raised.pixel(first)) ? firstLight : firstDark) += 1;
        (IsLight(raised.pixel(last)) ? lastLight : lastDark) += 1;
    };
    const QRgb background = QtColorOf(kButtonFace).rgb();
    for (int x = ink.left(); x <= ink.right(); ++x) {
        int top = -1, bottom = -1;
        for (int y = ink.top(); y <= ink.bottom(); ++y)
            if (raised.pixel(x, y) != background) (top < 0 ? top : bottom) = y;
        if (top >= 0 && bottom >= 0) classify(QPoint(x, top), QPoint(x, bottom));
    }
    for (int y = ink.top(); y <= ink.bottom(); ++y) {
        int left = -1, right = -1;
        for (int x = ink.left(); x <= ink.right(); ++x)
            if (raised.pixel(x, y) != background) (left < 0 ? left : right) = x;
        if (left >= 0 && right >= 0) classify(QPoint(left, y), QPoint(right, y));
    }
    EXPECT_GT(firstLight, 100);
    EXPECT_GT(firstLight, 4 * firstDark);
    EXPECT_GT(lastDark, 100);
    EXPECT_GT(lastDark, 4 * lastLight);
    EXPECT_GT(CountPixels(raised, ink, IsWhite), 50);
    EXPECT_GT(CountPixels(raised, ink, IsBlack), 50);

    // Flat: neither edge, the text in its colour.
    settings.threeD = 0;
    record.FaceColor = 0x00800000;
    QImage flat = Render(size);
    EXPECT_EQ(CountPixels(flat, flat.rect(), IsWhite), 0);
    EXPECT_EQ(CountPixels(flat, flat.rect(), IsBlack), 0);
    EXPECT_GT(CountPixels(flat, flat.rect(), [](QRgb p) { return p == qRgb(0, 0, 0x80); }), 100);
}

TEST_F(FaceRenderTest, StatusWordStandsInPlaceOfTheTimeAndTheDateStays) {
    settings.showDate = 1;
    const QSize size(640, 240);
    QImage time = Render(size);
    Engine.OverrideText.Set("MODEM");
    QImage status = Paint(size, QRect());

    const QRect word = InkBox(status, TimeBand(size));
    ASSERT_FALSE(word.isEmpty());
    EXPECT_NEAR(word.center().x(), FaceLayout.CenterX, 3);
    EXPECT_NEAR(word.bottom(), FaceLayout.TimeBaselineY - 1, 2);
    // Five letters, not the time's eight characters.
    EXPECT_GT(word.width(), 4 * Engine.CharWidth);
    EXPECT_LT(word.width(), 5 * Engine.CharWidth + 2);
    EXPECT_LT(word.width(), InkBox(time, TimeBand(size)).width() * 3 / 4);
    // The date line is the same picture in both.
    EXPECT_EQ(status.copy(DateBand(size)), time.copy(DateBand(size)));
    EXPECT_FALSE(InkBox(status, DateBand(size)).isEmpty());
}

struct DateCase {
    const char* name;
    int country, style;
    const char* expected; // the date line a person reads
    const char* other;    // a line it must not be
};

const DateCase kDateCases[] = {
    {"UsaStyle2", 0, 2, " 12/06/26 SUN ", " 12/06/26 SU "},
    {"UsaStyle1", 0, 1, " 12/06/26 SU ", " 12/06/26 SUN "},
    {"GermanyStyle2", 3, 2, " 6/12/26 SUN ", " 12/06/26 SUN "},
    {"BelgiumStyle0", 2, 0, " 6/12/26 ", " 12/06/26 "},
};

class DateRenderTest : public FaceRenderTest, public ::testing::WithParamInterface<DateCase> {
  protected:
    // `text` drawn alone in the date font where the face puts the date line.
    QImage Reference(QSize size, const char* text) {
        QImage image(size, QImage::Format_RGB32);
        QPainter qp(&image);
        QtFacePainter painter(&qp);
        painter.FillRect(Rect{0, 0, size.width(), size.height()}, kButtonFace);
        painter.SetBkColor(kButtonFace);
        painter.SetTextColor(record.FaceColor);
        painter.SelectFont(record.DateFont);
        painter.SetTextAlign(TA_CENTER | TA_TOP);
        painter.TextOut(FaceLayout.CenterX, FaceLayout.DateTopY, text,
                        static_cast<int>(std::strlen(text)));
        return image;
    }
};

TEST_P(DateRenderTest, DateLineReadsInTheCountrysOrderWithTheDayNameByStyle) {
    const DateCase& c = GetParam();
    settings.showDate = 1;
    settings.country = static_cast<std::uint16_t>(c.country);
    settings.dayOfWeekStyle = c.style;
    const QSize size(560, 240);
    QImage face = Render(size);
    const QImage date = face.copy(DateBand(size));
    EXPECT_EQ(date, Reference(size, c.expected).copy(DateBand(size)));
    EXPECT_NE(date, Reference(size, c.other).copy(DateBand(size)));
}

INSTANTIATE_TEST_SUITE_P(Dates, DateRenderTest, ::testing::ValuesIn(kDateCases),
                         [](const auto& info) { return std::string(info.param.name); });

struct SecondCase {
    const char* name;
    int fromHour, fromMinute, fromSecond, toHour, toMinute, toSecond;
    int showDate, threeD;
};

const SecondCase kSecondCases[] = {
    {"NextSecondFlat", 12, 34, 56, 12, 34, 57, 0, 0},
    {"NewHourRaisedWithDate", 12, 59, 59, 13, 0, 0, 1, 1},
    {"OneDigitHourRaised", 9, 59, 59, 8, 0, 0, 0, 1},
    {"EveryCharacterWithDate", 19, 59, 59, 18, 0, 0, 1, 0},
};

class SecondRenderTest : public FaceRenderTest, public ::testing::WithParamInterface<SecondCase> {};

// Each second the engine repaints only its dirty rectangle, without erasing: what it leaves
// must be the picture a full paint of the new second gives.
TEST_P(SecondRenderTest, RepaintOfTheDirtyRectangleLeavesTheFullPicture) {
    const SecondCase& c = GetParam();
    settings.showDate = c.showDate;
    settings.threeD = c.threeD;
    if (c.threeD) record.FaceColor = kButtonFace;
    const QSize size(600, 240);
    ASSERT_EQ(LayoutFace(window, size.width(), size.height()), 1);
    SetTime(c.fromHour, c.fromMinute, c.fromSecond);
    Engine.RedrawAll = 0;
    QImage screen = Paint(size, QRect());

    FakeWindow::ClearCalls();
    SetTime(c.toHour, c.toMinute, c.toSecond);
    auto invalidations = FakeWindow::CallsOf(FakeWindow::CallKind::InvalidateRect);
    ASSERT_EQ(invalidations.size(), 1u);
    ASSERT_FALSE(invalidations[0].wholeWindow);
    const Rect dirty = invalidations[0].rect;
    screen = Paint(size,
                   QRect(dirty.left, dirty.top, dirty.right - dirty.left, dirty.bottom - dirty.top),
                   screen);

    QImage full = Paint(size, QRect());
    EXPECT_EQ(screen, full);
}

INSTANTIATE_TEST_SUITE_P(Seconds, SecondRenderTest, ::testing::ValuesIn(kSecondCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The face's painter keeps the outline of a large character per font and point and fills it
// instead of asking Qt to outline it again: what it leaves must be the text call's very
// pixels, the first time and the times after, at every point, in every layer's colour, also
// where a neighbour overlaps it.
TEST_F(FaceRenderTest, PainterDrawsLargeCharactersAsTheTextCallDoes) {
    for (int cell : {40, 88, 177}) { // below and above the size Qt keeps glyphs as pictures
        SCOPED_TRACE(cell);
        LOGFONT description = record.FaceLogFont;
        description.lfHeight = cell;
        description.lfItalic = 0;
        HFONT font = CreateFontIndirectA(&description);
        ASSERT_NE(font, nullptr);
        const QSize size(9 * cell, 2 * cell);
        QPoint shift;
        auto draw = [&](bool byPainter, const char* text, int step, COLORREF color, int mode) {
            QImage image(size, QImage::Format_RGB32);
            image.fill(QtColorOf(kButtonFace));
            QPainter qp(&image);
            qp.translate(shift); // as a window's painter moves a child's drawing
            QtFacePainter painter(&qp);
            painter.SelectFont(font);
            painter.SetBkColor(kButtonFace);
            painter.SetTextColor(color);
            painter.SetTextAlign(TA_LEFT | TA_BASELINE);
            for (int i = 0; text[i] != '\0'; ++i) {
                const int x = 3 + i * step, y = cell + (i % 3);
                if (byPainter) {
                    painter.SetBkMode(mode);
                    painter.TextOut(x, y, text + i, 1);
                    continue;
                }
                const QFontMetrics metrics(font->font);
                const int advance = metrics.horizontalAdvance(QChar(text[i]));
                if (mode == OPAQUE)
                    qp.fillRect(QRect(x, y - metrics.ascent(), advance, metrics.height()),
                                QtColorOf(kButtonFace));
                qp.setFont(font->font);
                qp.setPen(QtColorOf(color));
                qp.drawText(QPoint(x, y), QString(QChar(text[i])));
            }
            return image;
        };
        TEXTMETRIC metrics{};
        GetTextMetricsA(font, &metrics);
        const int step = metrics.tmAveCharWidth;
        for (COLORREF color : {COLORREF{0x00FFFFFF}, COLORREF{0}, COLORREF{0x00800000}})
            for (int mode : {OPAQUE, TRANSPARENT})
                for (int pass = 0; pass < 6; ++pass) { // made, kept; unmoved, then moved
                    SCOPED_TRACE(pass);
                    shift = QPoint(pass / 2 * 3, pass / 2 * 21);
                    EXPECT_EQ(draw(true, "10:25:38 9", step, color, mode),
                              draw(false, "10:25:38 9", step, color, mode));
                    // Overlapping neighbours, drawn at points of their own.
                    EXPECT_EQ(draw(true, "8888", step / 2 + 1, color, mode),
                              draw(false, "8888", step / 2 + 1, color, mode));
                }
        DeleteObject(font);
    }
}

// ---- the font and colour choice -------------------------------------------------------------

// Answers the dialogs as they open: the font dialog with `family` (or cancels it), then the
// colour dialog with `color` (or cancels it). Records whether the font dialog offered fixed
// pitch only.
struct DialogAnswers {
    QString family;
    QColor color;
    bool cancelFont = false;
    bool cancelColor = false;
    bool monospacedOnly = false;
    int dialogs = 0;
};

void AnswerDialogs(DialogAnswers* answers) {
    auto* timer = new QTimer;
    QObject::connect(timer, &QTimer::timeout, [answers, timer] {
        QWidget* modal = QApplication::activeModalWidget();
        if (auto* fonts = qobject_cast<QFontDialog*>(modal)) {
            ++answers->dialogs;
            answers->monospacedOnly = fonts->testOption(QFontDialog::MonospacedFonts);
            if (answers->cancelFont) {
                fonts->reject();
                timer->deleteLater();
                return;
            }
            fonts->setCurrentFont(QFont(answers->family));
            fonts->accept();
        } else if (auto* colors = qobject_cast<QColorDialog*>(modal)) {
            ++answers->dialogs;
            colors->setCurrentColor(answers->color);
            if (answers->cancelColor)
                colors->reject();
            else
                colors->accept();
            timer->deleteLater();
        }
    });
    timer->start(20);
}

TEST_F(FaceRenderTest, FontChoiceOffersFixedPitchFontsThenAColour) {
    LOGFONT font = record.FaceLogFont;
    font.lfHeight = 88;
    CHOOSEFONT choice{60, window, &font, 0x4141, kButtonFace};
    DialogAnswers answers{"Liberation Mono", QColor(0x12, 0x34, 0x56)};
    AnswerDialogs(&answers);
    ASSERT_TRUE(ChooseFontA(&choice));
    EXPECT_EQ(answers.dialogs, 2);
    EXPECT_TRUE(answers.monospacedOnly);
    EXPECT_STREQ(font.lfFaceName, "Liberation Mono");
    EXPECT_EQ(font.lfWeight, 400); // the style chosen: regular, upright
    EXPECT_EQ(font.lfItalic, 0);
    EXPECT_EQ(choice.rgbColors, 0x00563412u);
    EXPECT_EQ(font.lfHeight, 88); // the size is the layout's business
    EXPECT_EQ(font.lfCharSet, 128);
}

// Cancel in the font dialog cancels the whole choice; Cancel in the colour dialog cancels the
// colour only: the font chosen a step before is taken, the colour stays as it was.
TEST_F(FaceRenderTest, CancelInEachStepCancelsThatStepsChoice) {
    struct Case {
        const char* what;
        bool cancelFont, cancelColor;
        bool confirmed;
        const char* face; // the face name afterwards
        COLORREF color;   // the colour afterwards
    } cases[] = {
        {"font cancelled", true, false, false, "Courier New", kButtonFace},
        {"colour cancelled", false, true, true, "Liberation Mono", kButtonFace},
        {"both confirmed", false, false, true, "Liberation Mono", 0x00563412u},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LOGFONT font = record.FaceLogFont;
        ASSERT_STREQ(font.lfFaceName, "Courier New");
        const LOGFONT before = font;
        CHOOSEFONT choice{60, window, &font, 0x4141, kButtonFace};
        DialogAnswers answers{"Liberation Mono", QColor(0x12, 0x34, 0x56)};
        answers.cancelFont = c.cancelFont;
        answers.cancelColor = c.cancelColor;
        AnswerDialogs(&answers);
        EXPECT_EQ(ChooseFontA(&choice) != 0, c.confirmed);
        EXPECT_EQ(answers.dialogs, c.cancelFont ? 1 : 2);
        EXPECT_STREQ(font.lfFaceName, c.face);
        if (!c.confirmed) {
            EXPECT_EQ(std::memcmp(&font, &before, sizeof font), 0);
        }
        EXPECT_EQ(choice.rgbColors, c.color);
    }
}

} // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
