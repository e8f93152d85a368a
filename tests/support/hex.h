// Byte strings as hex text and back: "41 D6 D0" for the bytes 41 D6 D0. Tests write expected bytes this
// way and print what they got the same way.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace icv_test {

// Upper-case digits, a blank between bytes. Past `limit` bytes the rest is summed up as
// "... (N bytes)".
inline std::string hex(std::string_view bytes, size_t limit = SIZE_MAX)
{
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string s;
    for (size_t i = 0; i < bytes.size() && i < limit; ++i) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        if (i)
            s += ' ';
        s += digits[b >> 4];
        s += digits[b & 0xF];
    }
    if (bytes.size() > limit)
        s += " ... (" + std::to_string(bytes.size()) + " bytes)";
    return s;
}

inline std::string hex(const unsigned char *bytes, size_t n)
{
    return hex(std::string_view(reinterpret_cast<const char *>(bytes), n));
}

// "00 41 4E2D" -> the bytes 00 41 4E 2D. Blanks are for the reader only; any other character that is
// not a hex digit, or an odd number of digits, is a mistake in the test.
inline std::string from_hex(std::string_view text)
{
    std::string out;
    int high = -1;
    for (const char c : text) {
        int v;
        if (c >= '0' && c <= '9')
            v = c - '0';
        else if (c >= 'A' && c <= 'F')
            v = c - 'A' + 10;
        else if (c >= 'a' && c <= 'f')
            v = c - 'a' + 10;
        else if (c == ' ')
            continue;
        else
            throw std::invalid_argument("not hex: \"" + std::string(text) + '"');
        if (high < 0) {
            high = v;
        } else {
            out += static_cast<char>(high << 4 | v);
            high = -1;
        }
    }
    if (high >= 0)
        throw std::invalid_argument("odd number of hex digits: \"" + std::string(text) + '"');
    return out;
}

}  // namespace icv_test
