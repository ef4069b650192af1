// The clock face's logic over the fake platform: the layout's sizes and places from the client
// size, the six fonts it makes (and frees), what a paint draws where and in which order (the
// raised look's three layers, the status word, the date line in the country's order with the
// day name cut by the style), the partial repaint of each second against the characters as
// drawn, the start as an icon and the Font command.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "clock/settings.h"
#include "engine/engine_state.h"
#include "fake/fake_clock.h"
#include "fake/fake_message_box.h"
#include "fake/fake_window.h"
#include "fake_fonts/fake_fonts.h"
#include "link/serial_port.h"
#include "platform/main_window.h"
#include "ui/clock_face.h"

namespace {

// A painter that records every text it draws with the state it was drawn in.
struct DrawnText {
    int x, y;
    std::string text;
    LOGFONT font; // the description of the selected font
    COLORREF color;
    int bkMode;
    COLORREF bkColor;
    UINT align;
};

class RecordingPainter : public FacePainter {
  public:
    std::vector<DrawnText> texts;
    std::vector<std::pair<Rect, COLORREF>> fills;
    HFONT font = nullptr;
    HFONT initialFont = reinterpret_cast<HFONT>(0x1234); // "the painter's own font"
    COLORREF color = 0, bkColor = 0xFFFFFF;
    int bkMode = OPAQUE;
    UINT align = 0;

    RecordingPainter() { font = initialFont; }
    void FillRect(const Rect& rect, COLORREF fill) override { fills.push_back({rect, fill}); }
    HFONT SelectFont(HFONT next) override {
        HFONT previous = font;
        font = next;
        return previous;
    }
    void GetTextMetrics(TEXTMETRIC* metrics) override { GetTextMetricsA(font, metrics); }
    COLORREF SetTextColor(COLORREF next) override { return std::exchange(color, next); }
    COLORREF SetBkColor(COLORREF next) override { return std::exchange(bkColor, next); }
    int SetBkMode(int next) override { return std::exchange(bkMode, next); }
    UINT SetTextAlign(UINT next) override { return std::exchange(align, next); }
    int TextWidth(const char*, int length) override {
        TEXTMETRIC metrics{};
        GetTextMetricsA(font, &metrics);
        return length * metrics.tmAveCharWidth;
    }
    void TextOut(int x, int y, const char* text, int length) override {
        texts.push_back({x, y, std::string(text, length), FakeFonts::DescriptionOf(font), color,
                         bkMode, bkColor, align});
    }
};

class FaceTest : public ::testing::Test {
  protected:
    void SetUp() override {
        FakeWindow::Reset();
        FakeMessageBox::Reset();
        FakeFonts::Reset();
        ResetEngineState();
        settings = Settings{};
        FaceLayout = FaceLayoutState{};
        window = FakeWindow::Window();
        // As start-up leaves the record: Courier New, bold, italic, the button face colour.
        record.FaceLogFont.lfHeight = 12;
        record.FaceLogFont.lfWeight = 700;
        record.FaceLogFont.lfItalic = 1;
        record.FaceLogFont.lfCharSet = 128;
        record.FaceLogFont.lfPitchAndFamily = FIXED_PITCH | FF_MODERN;
        std::strcpy(record.FaceLogFont.lfFaceName, "Courier New");
        record.FaceColor = 0x00C0C0C0;
        SetConnectionOf(window, &record);
        settings.threeD = 0;
        settings.showDate = 0;
        settings.dayOfWeekStyle = 0;
        SetTime(2026, 12, 6, 12, 34, 56); // a Sunday
    }

    void TearDown() override {
        DeleteFaceFonts(window);
        SetConnectionOf(window, nullptr);
    }

    // The engine's sample and time text of a new second.
    void SetTime(int year, int month, int day, int hour, int minute, int second) {
        TimeRecord now = Sample(year, month, day, hour, minute, second);
        Engine.NowSample.Store(now);
        std::snprintf(Engine.TimeText, sizeof Engine.TimeText, "%u:%02u:%02u ", now.wHour,
                      now.wMinute, now.wSecond);
    }

    // A local time with its day of week, as the engine samples it.
    static TimeRecord Sample(int year, int month, int day, int hour, int minute, int second) {
        FakeClock::Set(FakeClock::Time(year, month, day, hour, minute, second));
        return FakeClock::Now();
    }

    RecordingPainter Paint(int width, int height) {
        RecordingPainter painter;
        EXPECT_EQ(PaintFace(window, painter, Rect{0, 0, width, height}), 1);
        return painter;
    }

    // The texts drawn in `color` whose text is a single character: the time's characters.
    static std::vector<DrawnText> Layer(const RecordingPainter& painter, COLORREF color,
                                        bool singleCharacters = true) {
        std::vector<DrawnText> layer;
        for (const DrawnText& text : painter.texts)
            if (text.color == color && (text.text.size() == 1) == singleCharacters)
                layer.push_back(text);
        return layer;
    }

    HWND window = nullptr;
    ConnectionRecord record;
};

// ---- layout ---------------------------------------------------------------------------------

struct LayoutCase {
    const char* name;
    int width, height, showDate, style;
    int centerX, timeBaseline, dateTop, dirtyBottom, timeFont, dateFont;
};

const LayoutCase kLayoutCases[] = {
    {"DateStyle0", 400, 200, 1, 0, 200, 80, 120, 100, 88, 66},
    {"DateStyle1", 400, 200, 1, 1, 200, 80, 120, 100, 88, 57},
    {"DateStyle2", 400, 200, 1, 2, 200, 80, 120, 100, 88, 50},
    // A wide window with the date is sized by twice its height, not its width.
    {"WideWithDate", 1000, 200, 1, 0, 500, 80, 120, 100, 88, 66},
    // Without the date the time font is 2/9 of the width, at most the height; the baseline
    // sits a third of the font height below the middle.
    {"NoDate", 400, 100, 0, 0, 200, 50 + 44 - 14, 60, 100, 88, 88},
    {"NoDateLimitedByHeight", 900, 100, 0, 0, 450, 50 + 50 - 16, 60, 100, 100, 100},
    // An empty client area: heights 0, the platform's default font measures the step.
    {"Empty", 0, 0, 1, 0, 0, 0, 0, 0, 0, 0},
};

class LayoutTest : public FaceTest, public ::testing::WithParamInterface<LayoutCase> {};

TEST_P(LayoutTest, PlacesAndSizesFollowTheClientArea) {
    const LayoutCase& c = GetParam();
    settings.showDate = c.showDate;
    settings.dayOfWeekStyle = c.style;
    ASSERT_EQ(LayoutFace(window, c.width, c.height), 1);

    EXPECT_EQ(FaceLayout.CenterX, c.centerX);
    EXPECT_EQ(FaceLayout.TimeBaselineY, c.timeBaseline);
    EXPECT_EQ(FaceLayout.DateTopY, c.dateTop);
    EXPECT_EQ(FaceLayout.TimeFontHeight, c.timeFont);
    EXPECT_EQ(FaceLayout.DateFontHeight, c.showDate ? c.dateFont : 0);
    EXPECT_EQ(Engine.DirtyRect.top, 0);
    EXPECT_EQ(Engine.DirtyRect.right, c.width);
    EXPECT_EQ(Engine.DirtyRect.bottom, c.dirtyBottom);

    // The step is the time font's average width; the time's 8 cells are centred.
    const int cell = c.timeFont != 0 ? c.timeFont : 16;
    EXPECT_EQ(Engine.CharWidth, cell / 2);
    EXPECT_EQ(record.CharWidth, Engine.CharWidth);
    EXPECT_EQ(record.LineHeight, cell);
    EXPECT_EQ(Engine.TextLeft, c.centerX - 4 * Engine.CharWidth);

    // The fonts: three date fonts (at the date height, or the time height without the date),
    // then three time fonts, never italic; the description keeps its italic flag.
    std::vector<LOGFONT> made = FakeFonts::Made();
    ASSERT_EQ(made.size(), 6u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(made[i].lfHeight, c.showDate ? c.dateFont : c.timeFont) << i;
        EXPECT_EQ(made[i].lfItalic, 1) << i;
        EXPECT_EQ(made[3 + i].lfHeight, c.timeFont) << i;
        EXPECT_EQ(made[3 + i].lfItalic, 0) << i;
        EXPECT_STREQ(made[3 + i].lfFaceName, "Courier New");
        EXPECT_EQ(made[3 + i].lfWeight, 700);
    }
    EXPECT_EQ(record.FaceLogFont.lfItalic, 1);
    EXPECT_EQ(record.FaceLogFont.lfHeight, c.timeFont);

    // The whole client area is repainted with erasing.
    auto invalidations = FakeWindow::CallsOf(FakeWindow::CallKind::InvalidateRect);
    ASSERT_EQ(invalidations.size(), 1u);
    EXPECT_EQ(invalidations[0].rect.right, c.width);
    EXPECT_EQ(invalidations[0].rect.bottom, c.height);
    EXPECT_TRUE(invalidations[0].erase);
}

INSTANTIATE_TEST_SUITE_P(Sizes, LayoutTest, ::testing::ValuesIn(kLayoutCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(FaceTest, EachLayoutFreesTheFontsOfTheLastAndAFailedTimeFontBeeps) {
    settings.showDate = 1;
    for (int i = 0; i < 5; ++i)
        ASSERT_EQ(LayoutFace(window, 300 + 10 * i, 200), 1);
    EXPECT_EQ(FakeFonts::Alive(), 6);
    EXPECT_EQ(FakeMessageBox::Beeps(), 0);

    FakeFonts::FailCreate(true);
    ASSERT_EQ(LayoutFace(window, 300, 200), 1);
    EXPECT_EQ(FakeFonts::Alive(), 0);
    EXPECT_EQ(FakeMessageBox::Beeps(), 1);
    EXPECT_EQ(record.TimeFont, nullptr);
    // Painting still works, in the default font.
    SetTime(2026, 12, 6, 12, 34, 56);
    RecordingPainter painter = Paint(300, 200);
    EXPECT_FALSE(painter.texts.empty());

    DeleteFaceFonts(window);
    EXPECT_EQ(FakeFonts::Alive(), 0);
}

TEST_F(FaceTest, WithoutARecordNothingIsLaidOutOrPainted) {
    SetConnectionOf(window, nullptr);
    EXPECT_EQ(LayoutFace(window, 400, 200), 0);
    RecordingPainter painter;
    EXPECT_EQ(PaintFace(window, painter, Rect{0, 0, 400, 200}), 0);
    EXPECT_EQ(ChooseFaceFont(window), 0);
    EXPECT_TRUE(painter.texts.empty());
    EXPECT_TRUE(painter.fills.empty());
    EXPECT_EQ(FakeFonts::Alive(), 0);
    EXPECT_TRUE(FakeFonts::Choices().empty());
}

// ---- painting the time ----------------------------------------------------------------------

struct TimeCase {
    const char* name;
    int hour;
    const char* text; // TimeText
    int shift;        // added to TextLeft for the first character, in half characters
};

const TimeCase kTimeCases[] = {
    {"TwoDigitHour", 10, "10:05:07 ", 0},
    {"OneDigitHour", 9, "9:05:07 ", 1},
};

class TimeLineTest : public FaceTest, public ::testing::WithParamInterface<TimeCase> {};

TEST_P(TimeLineTest, CharactersStandAtFixedStepsFromTheLeftEdge) {
    const TimeCase& c = GetParam();
    ASSERT_EQ(LayoutFace(window, 400, 100), 1); // step 44, left 200 - 176
    SetTime(2026, 12, 6, c.hour, 5, 7);
    ASSERT_STREQ(Engine.TimeText, c.text);
    RecordingPainter painter = Paint(400, 100);

    // The background first, in the button face.
    ASSERT_EQ(painter.fills.size(), 1u);
    EXPECT_EQ(painter.fills[0].first.right, 400);
    EXPECT_EQ(painter.fills[0].second, 0x00C0C0C0u);

    std::vector<DrawnText> layer = Layer(painter, record.FaceColor);
    ASSERT_EQ(layer.size(), std::strlen(c.text)); // the trailing blank too
    const int step = Engine.CharWidth;
    for (std::size_t i = 0; i < layer.size(); ++i) {
        EXPECT_EQ(layer[i].text, std::string(1, c.text[i]));
        EXPECT_EQ(layer[i].x, Engine.TextLeft + c.shift * (step / 2) + static_cast<int>(i) * step);
        EXPECT_EQ(layer[i].y, FaceLayout.TimeBaselineY);
        EXPECT_EQ(layer[i].align, TA_LEFT | TA_BASELINE);
        EXPECT_EQ(layer[i].bkMode, OPAQUE); // without 3D the face layer clears the old digit
        EXPECT_EQ(layer[i].bkColor, 0x00C0C0C0u);
        EXPECT_EQ(layer[i].font.lfItalic, 0);
    }
    // Nothing but the time (no date without ShowDate); the painter's font is given back.
    EXPECT_EQ(painter.texts.size(), layer.size());
    EXPECT_EQ(painter.font, painter.initialFont);
}

INSTANTIATE_TEST_SUITE_P(Hours, TimeLineTest, ::testing::ValuesIn(kTimeCases),
                         [](const auto& info) { return std::string(info.param.name); });

struct RaisedCase {
    int width;  // no date: time font 2/9 of the width
    int offset; // of the shadow: CharWidth / 100 + 1
};

TEST_F(FaceTest, RaisedLookDrawsWhiteUpLeftThenBlackDownRightThenTheFace) {
    settings.threeD = 1;
    record.FaceColor = 0x00C0C0C0;
    // Widths giving a step of 40 (offset 1) and 150 (offset 2).
    for (RaisedCase c : {RaisedCase{360, 1}, RaisedCase{1350, 2}}) {
        SCOPED_TRACE(c.width);
        ASSERT_EQ(LayoutFace(window, c.width, 2000), 1);
        ASSERT_EQ(Engine.CharWidth, c.width == 360 ? 40 : 150);
        RecordingPainter painter = Paint(c.width, 2000);
        ASSERT_EQ(painter.texts.size(), 27u); // three layers of nine characters
        for (int i = 0; i < 9; ++i) {
            const DrawnText& light = painter.texts[i];
            const DrawnText& shadow = painter.texts[9 + i];
            const DrawnText& face = painter.texts[18 + i];
            EXPECT_EQ(light.color, 0x00FFFFFFu);
            EXPECT_EQ(light.bkMode, OPAQUE);
            EXPECT_EQ(light.x, face.x - 1);
            EXPECT_EQ(light.y, face.y - 1);
            EXPECT_EQ(shadow.color, 0u);
            EXPECT_EQ(shadow.bkMode, TRANSPARENT);
            EXPECT_EQ(shadow.x, face.x + c.offset);
            EXPECT_EQ(shadow.y, face.y + c.offset);
            EXPECT_EQ(face.color, record.FaceColor);
            EXPECT_EQ(face.bkMode, TRANSPARENT); // the light layer already cleared the cell
            EXPECT_EQ(face.text, light.text);
        }
        EXPECT_EQ(painter.font, painter.initialFont);
    }
}

TEST_F(FaceTest, StatusWordReplacesTheTimeCentredOnItsBaselineAndTheDateStays) {
    settings.showDate = 1;
    settings.threeD = 1;
    ASSERT_EQ(LayoutFace(window, 400, 200), 1);
    Engine.OverrideText.Set("CORRECT");
    RecordingPainter painter = Paint(400, 200);

    std::vector<DrawnText> words;
    for (const DrawnText& text : painter.texts)
        if (text.text == "CORRECT") words.push_back(text);
    ASSERT_EQ(words.size(), 3u); // light, shadow, face
    EXPECT_EQ(words[2].x, 200);
    EXPECT_EQ(words[2].y, 80);
    EXPECT_EQ(words[2].align, TA_CENTER | TA_BASELINE);
    EXPECT_EQ(words[0].x, 199);
    EXPECT_EQ(words[0].y, 79);
    for (const DrawnText& text : painter.texts)
        EXPECT_EQ(text.text.find(':'), std::string::npos) << "no time while a status word shows";

    std::vector<DrawnText> dates = Layer(painter, record.FaceColor, false);
    ASSERT_EQ(dates.size(), 2u); // the word's face layer and the date's
    EXPECT_EQ(dates[1].text, " 12/06/26 ");
    EXPECT_EQ(dates[1].x, 200);
    EXPECT_EQ(dates[1].y, 120);
    EXPECT_EQ(dates[1].align, TA_CENTER | TA_TOP);
    EXPECT_EQ(dates[1].font.lfItalic, 1); // the date keeps the italic of the style
    EXPECT_EQ(dates[1].font.lfHeight, 66);
}

// ---- the date line --------------------------------------------------------------------------

struct DateCase {
    const char* name;
    int year, month, day;
    int country, style;
    const char* line;
};

const DateCase kDateCases[] = {
    {"UsaStyle2", 2026, 12, 6, 0, 2, " 12/06/26 SUN "},
    {"GermanyStyle2", 2026, 12, 6, 3, 2, " 6/12/26 SUN "},
    {"UsaStyle1", 2026, 12, 6, 0, 1, " 12/06/26 SU "},
    {"UsaStyle0", 2026, 12, 6, 0, 0, " 12/06/26 "},
    {"NetherlandsYear2000", 2000, 1, 5, 1, 2, " 5/01/00 WED "},
    {"AustriaStyle1", 1999, 3, 1, 4, 1, " 1/03/99 MO "},
};

class DateLineTest : public FaceTest, public ::testing::WithParamInterface<DateCase> {};

TEST_P(DateLineTest, ShowsTheDateInTheCountrysOrderWithTheDayNameByStyle) {
    const DateCase& c = GetParam();
    settings.showDate = 1;
    settings.country = static_cast<std::uint16_t>(c.country);
    settings.dayOfWeekStyle = c.style;
    ASSERT_EQ(LayoutFace(window, 400, 200), 1);
    SetTime(c.year, c.month, c.day, 9, 5, 7);
    RecordingPainter painter = Paint(400, 200);
    std::vector<DrawnText> dates = Layer(painter, record.FaceColor, false);
    ASSERT_EQ(dates.size(), 1u);
    EXPECT_EQ(dates[0].text, c.line);
    EXPECT_STREQ(FaceLayout.FaceDateText, c.line);
}

INSTANTIATE_TEST_SUITE_P(Dates, DateLineTest, ::testing::ValuesIn(kDateCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(FaceTest, StyleOneCutsTheDayNameForGood) {
    settings.showDate = 1;
    settings.dayOfWeekStyle = 1;
    ASSERT_EQ(LayoutFace(window, 400, 200), 1);
    Paint(400, 200);
    EXPECT_STREQ(Engine.DayNameTable[0], "SU");
    EXPECT_STREQ(Engine.DayNameTable[1], "MON"); // only the day painted
    settings.dayOfWeekStyle = 2;
    Paint(400, 200);
    EXPECT_STREQ(FaceLayout.FaceDateText, " 12/06/26 SU ");
}

// ---- the repaint of each second -------------------------------------------------------------

struct SecondCase {
    const char* name;
    int fromHour, fromMinute, fromSecond, toHour, toMinute, toSecond;
    int showDate;
};

const SecondCase kSecondCases[] = {
    {"NextSecond", 12, 34, 56, 12, 34, 57, 0},
    {"NewHour", 12, 59, 59, 13, 0, 0, 1},
    {"OneDigitHourNewMinute", 9, 5, 59, 9, 6, 0, 0},
    {"NewDayFirstCharacter", 23, 59, 59, 22, 0, 0, 1},
};

class SecondTest : public FaceTest, public ::testing::WithParamInterface<SecondCase> {};

// The engine repaints only DirtyRect each second: it must start at or before the first
// character that changed, as the face draws it, and reach over the time line.
TEST_P(SecondTest, DirtyRectCoversExactlyTheChangedCharacters) {
    const SecondCase& c = GetParam();
    settings.showDate = c.showDate;
    ASSERT_EQ(LayoutFace(window, 500, 240), 1);
    Engine.RedrawAll = 0;
    Engine.NowSample.Store(Sample(2026, 12, 6, c.fromHour, c.fromMinute, c.fromSecond));
    RefreshDisplay(window);
    RecordingPainter before = Paint(500, 240);
    FakeWindow::ClearCalls();

    Engine.NowSample.Store(Sample(2026, 12, 6, c.toHour, c.toMinute, c.toSecond));
    RefreshDisplay(window);
    auto invalidations = FakeWindow::CallsOf(FakeWindow::CallKind::InvalidateRect);
    ASSERT_EQ(invalidations.size(), 1u);
    ASSERT_FALSE(invalidations[0].wholeWindow);
    EXPECT_FALSE(invalidations[0].erase);
    const Rect dirty = invalidations[0].rect;
    RecordingPainter after = Paint(500, 240);

    std::vector<DrawnText> old = Layer(before, record.FaceColor);
    std::vector<DrawnText> now = Layer(after, record.FaceColor);
    ASSERT_EQ(old.size(), now.size());
    TEXTMETRIC metrics{};
    GetTextMetricsA(record.TimeFont, &metrics);
    std::size_t firstChange = now.size();
    for (std::size_t i = 0; i < now.size(); ++i)
        if (now[i].text != old[i].text && firstChange == now.size()) firstChange = i;
    ASSERT_LT(firstChange, now.size());
    for (std::size_t i = 0; i < now.size(); ++i) {
        EXPECT_EQ(now[i].x, old[i].x) << "characters never shift within an hour's digit count";
        if (i < firstChange) {
            // Kept as it was: left of the repainted part, so it is not drawn again.
            EXPECT_LE(now[i].x + Engine.CharWidth, dirty.left) << i;
        } else {
            // From the first change on: inside the repainted part, the cell's top included.
            EXPECT_GE(now[i].x, dirty.left) << i;
            EXPECT_LT(now[i].x, dirty.right) << i;
            EXPECT_GE(now[i].y - metrics.tmAscent, dirty.top) << i;
            EXPECT_LE(now[i].y, dirty.bottom) << i;
        }
    }
    EXPECT_EQ(now[firstChange].x, dirty.left) << "the first changed character starts it";
}

INSTANTIATE_TEST_SUITE_P(Seconds, SecondTest, ::testing::ValuesIn(kSecondCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- start as an icon -----------------------------------------------------------------------

TEST_F(FaceTest, FirstPaintMinimisesAProgramStartedAsAnIconOnce) {
    settings.startMinimized = 1;
    settings.placement.rcNormalPosition = RECT{10, 20, 330, 220};
    ASSERT_EQ(LayoutFace(window, 300, 200), 1);
    RecordingPainter painter = Paint(300, 200);
    EXPECT_FALSE(painter.texts.empty()); // painted normally first
    Paint(300, 200);

    std::vector<FakeMessageBox::Call> placed;
    for (const auto& call : FakeMessageBox::Calls())
        if (call.kind == FakeMessageBox::CallKind::SetWindowPlacement) placed.push_back(call);
    ASSERT_EQ(placed.size(), 1u);
    EXPECT_EQ(placed[0].placement.length, 44u);
    EXPECT_EQ(placed[0].placement.flags, WPF_SETMINPOSITION);
    EXPECT_EQ(placed[0].placement.showCmd, SW_SHOWMINIMIZED);
    EXPECT_EQ(placed[0].placement.rcNormalPosition.left, 10);
    EXPECT_EQ(placed[0].placement.rcNormalPosition.bottom, 220);
    EXPECT_EQ(settings.startMinimized, 0);
    EXPECT_EQ(FakeMessageBox::Beeps(), 0);
}

TEST_F(FaceTest, AFailedMinimisingPlacementClosesTheWindowAndBeeps) {
    settings.startMinimized = 1;
    FakeMessageBox::FailSetPlacement(true);
    ASSERT_EQ(LayoutFace(window, 300, 200), 1);
    Paint(300, 200);
    int closes = 0;
    for (const auto& call : FakeMessageBox::Calls())
        if (call.kind == FakeMessageBox::CallKind::CloseWindow) ++closes;
    EXPECT_EQ(closes, 1);
    EXPECT_EQ(FakeMessageBox::Beeps(), 1);
    EXPECT_EQ(settings.startMinimized, 0);
}

// ---- the Font command -----------------------------------------------------------------------

TEST_F(FaceTest, FontCommandTakesFaceStyleAndColourButNotTheSize) {
    settings.showDate = 1;
    ASSERT_EQ(LayoutFace(window, 400, 200), 1);
    LOGFONT chosen = record.FaceLogFont;
    std::strcpy(chosen.lfFaceName, "DejaVu Sans Mono");
    chosen.lfHeight = 96; // 72 points: ignored
    chosen.lfWeight = 400;
    chosen.lfItalic = 0;
    chosen.lfUnderline = 1;
    FakeFonts::ScriptChoice(chosen, 0x000000FF);
    EXPECT_EQ(ChooseFaceFont(window), 1);

    std::vector<FakeFonts::Choice> choices = FakeFonts::Choices();
    ASSERT_EQ(choices.size(), 1u);
    EXPECT_EQ(choices[0].given.lStructSize, 60u);
    EXPECT_EQ(choices[0].given.hwndOwner, window);
    EXPECT_EQ(choices[0].given.Flags, 0x4141u);
    EXPECT_EQ(choices[0].given.rgbColors, 0x00C0C0C0u);
    EXPECT_STREQ(choices[0].initialFont.lfFaceName, "Courier New");

    EXPECT_EQ(record.FaceColor, 0x000000FFu);
    EXPECT_STREQ(record.FaceLogFont.lfFaceName, "DejaVu Sans Mono");
    // Laid out again at the same client size: both lines in the new face, the sizes kept.
    EXPECT_EQ(FakeFonts::Alive(), 6);
    EXPECT_EQ(FaceLayout.TimeFontHeight, 88);
    EXPECT_STREQ(FakeFonts::DescriptionOf(record.TimeFont).lfFaceName, "DejaVu Sans Mono");
    EXPECT_EQ(FakeFonts::DescriptionOf(record.TimeFont).lfHeight, 88);
    EXPECT_STREQ(FakeFonts::DescriptionOf(record.DateFont).lfFaceName, "DejaVu Sans Mono");
    EXPECT_EQ(FakeFonts::DescriptionOf(record.DateFont).lfHeight, 66);
    EXPECT_EQ(FakeFonts::DescriptionOf(record.DateFont).lfUnderline, 1);
    RecordingPainter painter = Paint(400, 200);
    EXPECT_EQ(Layer(painter, 0x000000FF).size(), 9u);
}

TEST_F(FaceTest, CancelledFontCommandChangesNothing) {
    ASSERT_EQ(LayoutFace(window, 400, 200), 1);
    HFONT time = record.TimeFont;
    FakeWindow::ClearCalls();
    FakeFonts::ScriptCancel();
    EXPECT_EQ(ChooseFaceFont(window), 1);
    EXPECT_EQ(FakeFonts::Choices().size(), 1u);
    EXPECT_EQ(record.FaceColor, 0x00C0C0C0u);
    EXPECT_STREQ(record.FaceLogFont.lfFaceName, "Courier New");
    EXPECT_EQ(record.TimeFont, time);
    EXPECT_TRUE(FakeWindow::CallsOf(FakeWindow::CallKind::InvalidateRect).empty());
}

TEST_F(FaceTest, FontCommandBeforeAnyLayoutMakesTheTimeFontsAsChosen) {
    LOGFONT chosen = record.FaceLogFont;
    std::strcpy(chosen.lfFaceName, "Liberation Mono");
    FakeFonts::ScriptChoice(chosen, 0x00112233);
    EXPECT_EQ(ChooseFaceFont(window), 1);
    EXPECT_EQ(FakeFonts::Alive(), 3);
    EXPECT_STREQ(FakeFonts::DescriptionOf(record.TimeFont).lfFaceName, "Liberation Mono");
    EXPECT_EQ(record.DateFont, nullptr);
}

// ---- the Style, Font, 3D and Color keys ------------------------------------------------------

class FaceKeysTest : public FaceTest {
  protected:
    void SetUp() override {
        FaceTest::SetUp();
        char pattern[] = "/tmp/quorvane-face-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        scratch = pattern;
        setenv("XDG_CONFIG_HOME", scratch.c_str(), 1);
        std::system(("mkdir -p '" + scratch + "/quorvane'").c_str());
    }
    void TearDown() override {
        FaceTest::TearDown();
        std::system(("rm -rf '" + scratch + "'").c_str());
    }
    void Put(const std::string& text) {
        std::ofstream(scratch + "/quorvane/NUV.INI") << "[NUV]\n" << text;
    }
    std::string File() {
        std::ifstream in(scratch + "/quorvane/NUV.INI");
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    std::string scratch;
};

struct KeysCase {
    const char* name;
    const char* file;
    const char* face;
    int weight, dateItalic, layers; // layers: 3 raised, 1 flat
    COLORREF color;
};

const KeysCase kKeysCases[] = {
    {"FlatBlueLiberation", "Font=Liberation Mono\nStyle=1,400,0,0\n3D=0\nColor=16711680\n",
     "Liberation Mono", 400, 0, 1, 0x00FF0000},
    // 3D=2, as a first start writes nothing else: raised, in the button face.
    {"Defaults", "", "Courier New", 700, 1, 3, 0x00C0C0C0},
    {"RaisedRedItalicDate", "Font=DejaVu Sans Mono\nStyle=1,700,1,0\n3D=1\nColor=255\n",
     "DejaVu Sans Mono", 700, 1, 3, 0x000000FF},
};

class FaceKeysCaseTest : public FaceKeysTest, public ::testing::WithParamInterface<KeysCase> {};

TEST_P(FaceKeysCaseTest, FaceIsDrawnInTheFontStyleAndColourTheKeysSay) {
    const KeysCase& c = GetParam();
    Put(c.file);
    record.FaceColor = 0x00C0C0C0;
    ReadStartupSettings(&record);
    settings.showDate = 1;
    ASSERT_EQ(LayoutFace(window, 400, 200), 1);
    RecordingPainter painter = Paint(400, 200);

    std::vector<DrawnText> time = Layer(painter, c.color);
    ASSERT_EQ(time.size(), 9u);
    EXPECT_STREQ(time[0].font.lfFaceName, c.face);
    EXPECT_EQ(time[0].font.lfWeight, c.weight);
    EXPECT_EQ(time[0].font.lfItalic, 0);
    std::vector<DrawnText> date = Layer(painter, c.color, false);
    ASSERT_EQ(date.size(), 1u);
    EXPECT_EQ(date[0].font.lfItalic, c.dateItalic);
    EXPECT_EQ(painter.texts.size(), static_cast<std::size_t>(10 * c.layers));
}

INSTANTIATE_TEST_SUITE_P(Keys, FaceKeysCaseTest, ::testing::ValuesIn(kKeysCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(FaceKeysTest, FontCommandsChoiceIsSavedButItsUnderlineIsNot) {
    Put("");
    ReadStartupSettings(&record);
    ASSERT_EQ(LayoutFace(window, 400, 200), 1);
    LOGFONT chosen = record.FaceLogFont;
    std::strcpy(chosen.lfFaceName, "Liberation Mono");
    chosen.lfWeight = 400;
    chosen.lfItalic = 0;
    chosen.lfUnderline = 1;
    FakeFonts::ScriptChoice(chosen, 0x00123456);
    ASSERT_EQ(ChooseFaceFont(window), 1);
    ASSERT_EQ(SaveSettings(window), 1);

    const std::string saved = File();
    EXPECT_NE(saved.find("Font=Liberation Mono\n"), std::string::npos) << saved;
    EXPECT_NE(saved.find("Color=1193046\n"), std::string::npos) << saved;
    EXPECT_NE(saved.find("Style=1,400,0,128\n"), std::string::npos) << saved;

    // A new start reads them back; the underline was for this run only.
    ConnectionRecord fresh;
    fresh.FaceLogFont.lfWeight = 700;
    ReadStartupSettings(&fresh);
    EXPECT_STREQ(fresh.FaceLogFont.lfFaceName, "Liberation Mono");
    EXPECT_EQ(fresh.FaceLogFont.lfWeight, 400);
    EXPECT_EQ(fresh.FaceColor, 0x00123456u);
    EXPECT_EQ(fresh.FaceLogFont.lfUnderline, 0);
}

} // namespace
