// UTF-16 input and expected output for tests, in either byte order: code units as they are (lone
// surrogates, U+FFFE and NUL included), and scalar values, a supplementary one as its surrogate pair.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

namespace icv_test {

enum class byte_order { big, little };

// Appends one code unit (its low 16 bits).
inline void put_utf16_unit(std::string &out, uint32_t unit, byte_order order)
{
    const char high = static_cast<char>((unit >> 8) & 0xFF);
    const char low = static_cast<char>(unit & 0xFF);
    if (order == byte_order::big) {
        out += high;
        out += low;
    } else {
        out += low;
        out += high;
    }
}

// Appends a scalar value: one unit, or the surrogate pair of one from U+10000 up.
inline void put_utf16(std::string &out, uint32_t scalar, byte_order order)
{
    if (scalar < 0x10000) {
        put_utf16_unit(out, scalar, order);
        return;
    }
    const uint32_t v = scalar - 0x10000;
    put_utf16_unit(out, 0xD800 | v >> 10, order);
    put_utf16_unit(out, 0xDC00 | (v & 0x3FF), order);
}

// Code units as they are: u"\u4E2D" or u"\xD800" (a lone surrogate).
inline std::string utf16_units(std::u16string_view units, byte_order order)
{
    std::string out;
    for (const char16_t u : units)
        put_utf16_unit(out, u, order);
    return out;
}

// Scalar values: U"\U00020000" gives a surrogate pair.
inline std::string utf16(std::u32string_view scalars, byte_order order)
{
    std::string out;
    for (const char32_t c : scalars)
        put_utf16(out, c, order);
    return out;
}

inline std::string utf16(std::initializer_list<uint32_t> scalars, byte_order order)
{
    std::string out;
    for (const uint32_t c : scalars)
        put_utf16(out, c, order);
    return out;
}

inline std::string utf16le(std::u32string_view scalars) { return utf16(scalars, byte_order::little); }
inline std::string utf16be(std::u32string_view scalars) { return utf16(scalars, byte_order::big); }

}  // namespace icv_test
