// Centiseconds written as signed seconds with two decimals: the same bytes the C library's
// "%+.2lf" of centiseconds * 0.01 gives in the C locale, across the whole 32-bit range, and a
// decimal point still under a comma locale.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <string>

#include "clock/centiseconds_text.h"
#include "comma_locale.h"

namespace {

// Formats into a buffer of the size the header gives and copies the returned text into a
// std::string.
std::string Formatted(std::int32_t centiseconds) {
    char text[kCentisecondsTextSize];
    return FormatCentiseconds(centiseconds, text, sizeof text);
}

// Zero, values on each side of a whole second (99, 100, 101), both signs, and the 32-bit ends,
// including INT32_MIN, which has no positive counterpart.
const std::int32_t kValues[] = {0,
                                1,
                                -1,
                                5,
                                -5,
                                10,
                                -10,
                                99,
                                -99,
                                100,
                                -100,
                                101,
                                -101,
                                275,
                                -199,
                                12345,
                                -12345,
                                999999,
                                -1000000,
                                std::numeric_limits<std::int32_t>::max(),
                                std::numeric_limits<std::int32_t>::min() + 1,
                                std::numeric_limits<std::int32_t>::min()};

TEST(CentisecondsText, MatchesTheLibraryInTheCLocale) {
    // The library's "%+.2lf" prints a point only in the C locale, so the reference text needs it
    // set first.
    ASSERT_NE(std::setlocale(LC_ALL, "C"), nullptr);
    for (std::int32_t c : kValues) {
        SCOPED_TRACE(c);
        char expected[64];
        std::snprintf(expected, sizeof expected, "%+.2lf", c * 0.01);
        EXPECT_EQ(Formatted(c), expected);
    }
    // The ends and small cases spelled out, so a fault shared with the library's text is still
    // caught.
    EXPECT_EQ(Formatted(std::numeric_limits<std::int32_t>::min()), "-21474836.48");
    EXPECT_EQ(Formatted(std::numeric_limits<std::int32_t>::max()), "+21474836.47");
    EXPECT_EQ(Formatted(-5), "-0.05");
    EXPECT_EQ(Formatted(0), "+0.00");
}

// The expected text keeps '.' even though the locale's decimal separator is a comma.
TEST(CentisecondsText, KeepsThePointUnderACommaLocale) {
    CommaLocale locale;
    REQUIRE_COMMA_LOCALE(locale);
    EXPECT_EQ(Formatted(123), "+1.23");
    EXPECT_EQ(Formatted(-12345), "-123.45");
}

TEST(CentisecondsText, CutsToTheRoomGiven) {
    // Room for three characters and the terminator: "-123.45" is cut to "-12", and the 'x' fill
    // shows the terminator was written.
    char text[4] = {'x', 'x', 'x', 'x'};
    FormatCentiseconds(-12345, text, sizeof text);
    EXPECT_STREQ(text, "-12");
}

} // namespace
