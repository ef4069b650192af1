// Writes an amount of centiseconds as seconds with a sign and two decimals ("+1.23",
// "-0.05", "+0.00"), with a decimal point whatever locale the C library has taken.
#pragma once

#include <cstddef>
#include <cstdint>

// Room for the longest text, "-21474836.48", and its NUL.
inline constexpr std::size_t kCentisecondsTextSize = 16;

// Writes `centiseconds` into `text` (at most `size` bytes, NUL included) as "%+.2lf" writes
// centiseconds * 0.01 in the C locale, and returns `text`.
char* FormatCentiseconds(std::int32_t centiseconds, char* text, std::size_t size);
