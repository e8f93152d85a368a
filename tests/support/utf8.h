// Code points written as UTF-8, for test input. Any value below 0x200000 is written by the pattern of
// its length, surrogates included, so that tests can write ill-formed text too.
#pragma once

#include <string>
#include <string_view>

namespace icv_test {

inline void append_utf8(std::string &out, char32_t c)
{
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | c >> 6);
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | c >> 12);
        out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | c >> 18);
        out += static_cast<char>(0x80 | (c >> 12 & 0x3F));
        out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// U"A\u4E2D\U0001F600" in UTF-8.
inline std::string utf8(std::u32string_view text)
{
    std::string out;
    for (const char32_t c : text)
        append_utf8(out, c);
    return out;
}

// Each 16-bit unit taken as the code point of its value (no surrogate pairs are joined).
inline std::string utf8(std::u16string_view text)
{
    return utf8(std::u32string(text.begin(), text.end()));
}

}  // namespace icv_test
