// A font family's bytes: Latin-1 when Latin-1 can write it, else UTF-8, at most 31 bytes cut
// between characters; and which of the two a name's bytes are.
#include <gtest/gtest.h>

#include <string>

#include "platform/common/face_name.h"

namespace {

// Latin-1 is used only when every kept character is at most U+00FF; otherwise the whole name is
// UTF-8. For example, 11 copies of U+7B49 take 33 bytes, so only 10 (30 bytes) fit under the
// 31-byte cap. In the last case, 30 of é plus U+7B49 would need 63 UTF-8 bytes, and the 30 é kept
// fit in Latin-1.
TEST(FaceName, BytesAreLatin1WherePossibleElseUtf8AndReadBackAsTheSameName) {
    struct Case {
        const char* what;
        std::u32string name;
        std::string bytes;
    } cases[] = {
        {"ASCII", U"Liberation Mono", "Liberation Mono"},
        {"Latin-1", U"Caf\u00E9 \u00DF", "Caf\xE9 \xDF"},
        {"beyond Latin-1", U"IPA\u30B4\u30B7\u30C3\u30AF",
         "IPA\xE3\x82\xB4\xE3\x82\xB7\xE3\x83\x83\xE3\x82\xAF"},
        {"mixed: all of it UTF-8", U"\u00E9\u2013", "\xC3\xA9\xE2\x80\x93"},
        {"a character beyond the first plane", U"x\U0001F600", "x\xF0\x9F\x98\x80"},
        {"Latin-1 cut at 31 bytes", std::u32string(40, U'\u00E9'), std::string(31, '\xE9')},
        {"UTF-8 cut between characters", std::u32string(11, U'\u7B49'),
         std::string("\xE7\xAD\x89\xE7\xAD\x89\xE7\xAD\x89\xE7\xAD\x89\xE7\xAD\x89"
                     "\xE7\xAD\x89\xE7\xAD\x89\xE7\xAD\x89\xE7\xAD\x89\xE7\xAD\x89")},
        {"cut down to Latin-1 characters: written in Latin-1",
         std::u32string(30, U'\u00E9') + U"\u7B49", std::string(30, '\xE9')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string bytes = FaceNameBytes(c.name);
        EXPECT_EQ(bytes, c.bytes);
        EXPECT_LE(bytes.size(), kFaceNameBytes);
        // What is kept reads back as the start of the name.
        const std::u32string back = FaceNameText(bytes.c_str());
        // The bytes read back as the name's first characters, however many of them the cap kept.
        EXPECT_EQ(back, c.name.substr(0, back.size()));
        EXPECT_FALSE(back.empty());
    }
}

// Bytes become UTF-8 text only when they are valid UTF-8 of characters beyond Latin-1. Otherwise
// each byte is one Latin-1 character: \xC3\xA9 gives two characters, since é alone would have been
// written as Latin-1.
TEST(FaceName, BytesThatAreNoUtf8OfACharacterBeyondLatin1ReadAsLatin1) {
    struct Case {
        const char* what;
        const char* bytes;
        std::u32string name;
    } cases[] = {
        {"Latin-1 accents", "Caf\xE9", U"Caf\u00E9"},
        {"UTF-8 of Latin-1 letters only", "\xC3\xA9", U"\u00C3\u00A9"},
        {"a cut UTF-8 sequence", "ab\xE7\xAD", U"ab\u00E7\u00AD"},
        {"an overlong form", "\xC0\xAF", U"\u00C0\u00AF"},
        {"a surrogate", "\xED\xA0\x80", U"\u00ED\u00A0\u0080"},
        {"UTF-8 beyond Latin-1", "\xE7\xAD\x89", U"\u7B49"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(FaceNameText(c.bytes), c.name);
    }
}

} // namespace
