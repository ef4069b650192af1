// How an edit field's text reads as a number (GetDlgItemInt), shared by every dialog layer.
#pragma once

#include <string_view>

#include "platform/types.h"

// Blanks before the digits are skipped; a '-' is taken only when `isSigned`; anything else that
// is not a decimal digit, no digits at all, or a value out of range (of UINT, or of a 32-bit
// signed number when `isSigned`) reads as 0 with *translated = 0.
UINT DialogNumber(std::string_view text, BOOL* translated, BOOL isSigned);
