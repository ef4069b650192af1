// The clock face's font family in bytes: Latin-1 where it can be, UTF-8 where it cannot.
#include "platform/common/face_name.h"

#include <algorithm>
#include <cstring>

namespace {

// Decodes `bytes` as UTF-8 into `text`; false when they are not well-formed UTF-8 (an overlong
// form, a surrogate, a code point past U+10FFFF, a stray or missing continuation byte).
bool DecodeUtf8(const unsigned char* bytes, std::size_t size, std::u32string* text) {
    for (std::size_t i = 0; i < size;) {
        const unsigned char lead = bytes[i];
        std::size_t length = 0;
        char32_t code = 0, least = 0;
        if (lead < 0x80) {
            length = 1, code = lead;
        } else if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2, code = lead & 0x1F, least = 0x80;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3, code = lead & 0x0F, least = 0x800;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4, code = lead & 0x07, least = 0x10000;
        } else {
            return false;
        }
        if (i + length > size) return false;
        for (std::size_t k = 1; k < length; ++k) {
            if ((bytes[i + k] & 0xC0) != 0x80) return false;
            code = code << 6 | (bytes[i + k] & 0x3F);
        }
        if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
        text->push_back(code);
        i += length;
    }
    return true;
}

void AppendUtf8(char32_t code, std::string* bytes) {
    if (code < 0x80) {
        bytes->push_back(static_cast<char>(code));
    } else if (code < 0x800) {
        bytes->push_back(static_cast<char>(0xC0 | code >> 6));
        bytes->push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else if (code < 0x10000) {
        bytes->push_back(static_cast<char>(0xE0 | code >> 12));
        bytes->push_back(static_cast<char>(0x80 | (code >> 6 & 0x3F)));
        bytes->push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else {
        bytes->push_back(static_cast<char>(0xF0 | code >> 18));
        bytes->push_back(static_cast<char>(0x80 | (code >> 12 & 0x3F)));
        bytes->push_back(static_cast<char>(0x80 | (code >> 6 & 0x3F)));
        bytes->push_back(static_cast<char>(0x80 | (code & 0x3F)));
    }
}

bool AllLatin1(const std::u32string& name) {
    return std::all_of(name.begin(), name.end(), [](char32_t c) { return c <= 0xFF; });
}

} // namespace

std::u32string FaceNameText(const char* bytes) {
    if (bytes == nullptr) return {};
    const auto* data = reinterpret_cast<const unsigned char*>(bytes);
    const std::size_t size = std::strlen(bytes);
    std::u32string text;
    if (DecodeUtf8(data, size, &text) && !AllLatin1(text)) return text;
    return std::u32string(data, data + size);
}

std::string FaceNameBytes(const std::u32string& name) {
    std::u32string kept;
    for (char32_t c : name) {
        if (c == 0) break;                                          // a NUL ends the name
        if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = U'?'; // no character at all
        kept.push_back(c);
    }
    // Characters are dropped from the end until the name fits; a name cut down to Latin-1
    // characters is written in Latin-1, so that it reads back as the same name.
    for (;;) {
        std::string bytes;
        const bool latin1 = AllLatin1(kept);
        for (char32_t c : kept)
            if (latin1)
                bytes.push_back(static_cast<char>(c));
            else
                AppendUtf8(c, &bytes);
        if (bytes.size() <= kFaceNameBytes) return bytes;
        kept.pop_back();
    }
}
