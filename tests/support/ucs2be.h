// UCS-2BE input for tests: code units written high byte first. Any unit may be given, lone surrogates,
// U+FFFE and NUL included.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

namespace icv_test {

// Appends one code unit (its low 16 bits).
inline void put_ucs2be(std::string &out, uint32_t unit)
{
    out += static_cast<char>((unit >> 8) & 0xFF);
    out += static_cast<char>(unit & 0xFF);
}

// u"NI--41" or {0x41, 0xD800, 0x20AC}.
inline std::string ucs2be(std::u16string_view units)
{
    std::string out;
    for (const char16_t u : units)
        put_ucs2be(out, u);
    return out;
}

inline std::string ucs2be(std::initializer_list<uint32_t> units)
{
    std::string out;
    for (const uint32_t u : units)
        put_ucs2be(out, u);
    return out;
}

// Each byte of `text` as the code unit of the same value: ASCII text, NULs included when the view has
// them.
inline std::string ucs2be(std::string_view text)
{
    std::string out;
    for (const char c : text)
        put_ucs2be(out, static_cast<unsigned char>(c));
    return out;
}

}  // namespace icv_test
