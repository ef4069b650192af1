// An edit field's text read as a number, as GetDlgItemInt reads it.
#include "platform/common/dialog_number.h"

#include <climits>

UINT DialogNumber(std::string_view text, BOOL* translated, BOOL isSigned) {
    if (translated != nullptr) *translated = kFalse;
    std::size_t at = 0;
    while (at < text.size() && text[at] == ' ')
        ++at;
    bool negative = false;
    if (isSigned && at < text.size() && text[at] == '-') {
        negative = true;
        ++at;
    }
    // Only blanks, or a lone '-', reads as 0 with *translated left false.
    if (at == text.size()) return 0;
    unsigned long long value = 0;
    for (; at < text.size(); ++at) {
        if (text[at] < '0' || text[at] > '9') return 0;
        value = value * 10 + static_cast<unsigned>(text[at] - '0');
        // Checked after every digit, so value never exceeds UINT_MAX * 10 + 9 and cannot overflow.
        if (value > UINT_MAX) return 0;
    }
    // So "-2147483648" is taken but "2147483648" is not when signed.
    if (isSigned && value > (negative ? 2147483648ULL : 2147483647ULL)) return 0;
    if (translated != nullptr) *translated = kTrue;
    // A negative value wraps into UINT: "-5" gives 4294967291, the 32-bit two's-complement pattern
    // of -5.
    return negative ? static_cast<UINT>(-static_cast<long long>(value)) : static_cast<UINT>(value);
}
