// The clock face's font family as bytes (the LOGFONT's face name and the Font key of the
// settings file, which is Latin-1 text): a family that Latin-1 can write is kept in Latin-1, as
// every copy of the program always kept it; one that it cannot (a Japanese or Chinese family
// name) is kept in UTF-8, which no name written in Latin-1 is taken for (see FaceNameText).
#pragma once

#include <cstddef>
#include <string>

// At most this many bytes of a face name are kept (and the NUL after them).
inline constexpr std::size_t kFaceNameBytes = 31;

// The characters (Unicode code points) a face name's bytes stand for: UTF-8 when the bytes
// are well-formed UTF-8 that holds a character beyond Latin-1, else Latin-1, byte by byte.
// Latin-1 names that would read as such UTF-8 (a letter from "À" to "ß" followed by one from
// NBSP to "¿", where the pair spells a character beyond U+00FF) do not occur in font names.
std::u32string FaceNameText(const char* bytes);

// The bytes of a face name: Latin-1 when every character is one, else UTF-8; cut to at most
// kFaceNameBytes bytes, never inside a character.
std::string FaceNameBytes(const std::u32string& name);
