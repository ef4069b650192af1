// Centiseconds as signed seconds with two decimals, in integer arithmetic: the text never
// depends on the locale's decimal separator (a German desktop would otherwise write "+1,23"
// into the log file).
#include "clock/centiseconds_text.h"

#include <cstdio>

char* FormatCentiseconds(std::int32_t centiseconds, char* text, std::size_t size) {
    // 64 bits, so that the magnitude of INT32_MIN fits.
    const std::int64_t value = centiseconds;
    const char sign = value < 0 ? '-' : '+';
    const std::int64_t magnitude = value < 0 ? -value : value;
    std::snprintf(text, size, "%c%lld.%02lld", sign, static_cast<long long>(magnitude / 100),
                  static_cast<long long>(magnitude % 100));
    return text;
}
