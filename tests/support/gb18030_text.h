// GB 18030 text by its shape alone, for the round trips through GB 18030 and GBK with no flags (the
// round-trip test and its fuzz target; no GoogleTest here): how its bytes are cut into codes and which
// codes are characters, worked out from the byte ranges and the linear numbering of four-byte codes and
// never from a mapping table, and the repairs that bring any text inside a round trip's precondition.
//
// The codes: 00-7F; a first byte 81-FE with a second byte 40-7E or 80-FE (all 23,940 are characters);
// 81-FE 30-39 81-FE 30-39, a character when its linear number is below 39,420 (the BMP code points the
// two-byte area does not hold) or from 189,000 (90 30 81 30, U+10000) to 189,000 + 0xFFFFF (U+10FFFF),
// the supplementary code points in order. Every other byte or shape is illegal.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "round_trip.h"

namespace icv_gb18030_text {

inline constexpr uint32_t two_byte_codes = 126 * 190;
inline constexpr uint32_t bmp_four_byte_codes = 39420;  // 0x10000 - 2048 surrogates - 128 - 23,940
inline constexpr uint32_t supplementary_linear = 189000;
inline constexpr uint32_t last_linear = supplementary_linear + 0xFFFFF;

static_assert(128 + two_byte_codes + bmp_four_byte_codes == 0x10000 - 0x800);

// The four bytes of the four-byte code with this linear number.
inline std::string four_byte(uint32_t linear)
{
    std::string code(4, '\0');
    code[3] = static_cast<char>(0x30 + linear % 10);
    linear /= 10;
    code[2] = static_cast<char>(0x81 + linear % 126);
    linear /= 126;
    code[1] = static_cast<char>(0x30 + linear % 10);
    code[0] = static_cast<char>(0x81 + linear / 10);
    return code;
}

inline uint32_t linear_of(const unsigned char *p)
{
    return ((static_cast<uint32_t>(p[0] - 0x81) * 10 + (p[1] - 0x30)) * 126 + (p[2] - 0x81)) * 10 + (p[3] - 0x30);
}

inline bool four_byte_is_character(uint32_t linear)
{
    return linear < bmp_four_byte_codes || (linear >= supplementary_linear && linear <= last_linear);
}

// The two bytes of the two-byte code in cell `index` (first byte 81 up, second bytes 40-7E, 80-FE).
inline std::string two_byte(uint32_t index)
{
    const uint32_t trail = index % 190;
    return {static_cast<char>(0x81 + index / 190), static_cast<char>(0x40 + trail + (trail >= 0x3F))};
}

inline uint32_t cell_of(const unsigned char *p)
{
    return static_cast<uint32_t>(p[0] - 0x81) * 190 + (p[1] - 0x40) - (p[1] > 0x7F);
}

// The GB 18030 code or illegal unit at `p`: its length (0 when the `left` bytes are all a beginning of
// a longer one) and whether it is a character. Cut as the reader cuts: a first byte before a byte no
// code continues with is illegal alone, and the byte after it starts the next unit.
struct unit {
    size_t length;
    bool character;
};

inline unit unit_at(const unsigned char *p, size_t left)
{
    const auto in = [](unsigned c, unsigned lo, unsigned hi) { return c >= lo && c <= hi; };
    if (p[0] < 0x80)
        return {1, true};
    if (!in(p[0], 0x81, 0xFE))
        return {1, false};
    if (left < 2)
        return {0, false};
    if (in(p[1], 0x40, 0x7E) || in(p[1], 0x80, 0xFE))
        return {2, true};
    if (!in(p[1], 0x30, 0x39))
        return {1, false};
    if (left < 3)
        return {0, false};
    if (!in(p[2], 0x81, 0xFE))
        return {1, false};
    if (left < 4)
        return {0, false};
    if (!in(p[3], 0x30, 0x39))
        return {1, false};
    return {4, four_byte_is_character(linear_of(p))};
}

// U+FEFF, U+FFFE and U+FFFF in GB 18030: the code points UCS-2BE does not give back (a byte-order
// mark is dropped wherever it stands, the other two are illegal in UCS-2BE text).
inline constexpr std::string_view feff = "\x84\x31\x95\x33";
inline constexpr std::string_view fffe = "\x84\x31\xA4\x38";
inline constexpr std::string_view ffff = "\x84\x31\xA4\x39";  // the last BMP code

// Keeps the units of `text` that `keep` accepts, and drops a unit the text ends inside: what is kept
// is still cut into the same units, each of which is self-delimiting.
template <typename Keep>
std::string kept_units(std::string_view text, Keep &&keep)
{
    std::string out;
    const auto *p = reinterpret_cast<const unsigned char *>(text.data());
    for (size_t i = 0; i < text.size();) {
        const unit u = unit_at(p + i, text.size() - i);
        if (u.length == 0)
            break;
        if (u.character && keep(text.substr(i, u.length)))
            out.append(text.substr(i, u.length));
        i += u.length;
    }
    return out;
}

// A text whose first character is U+FEFF gets an "x" in front: read back from UTF-8 it would be a
// byte-order mark at the start, which the UTF-8 reader drops.
inline void guard_first_feff(std::string &text, std::string_view feff_bytes)
{
    if (text.compare(0, feff_bytes.size(), feff_bytes) == 0)
        text = "x" + text;
}

// GB 18030 -> UTF-8 -> GB 18030: every character of any kind.
inline void repair_gb18030(std::string &text)
{
    text = kept_units(text, [](std::string_view) { return true; });
    guard_first_feff(text, feff);
}

// GB 18030 -> UCS-2BE -> GB 18030: the BMP characters UCS-2BE gives back.
inline void repair_gb18030_bmp(std::string &text)
{
    text = kept_units(text, [](std::string_view c) {
        if (c.size() < 4)
            return true;
        const uint32_t linear = linear_of(reinterpret_cast<const unsigned char *>(c.data()));
        return linear < bmp_four_byte_codes && c != feff && c != fffe && c != ffff;
    });
}

// UTF-8 -> GB 18030 -> UTF-8: well-formed UTF-8 (each ill-formed sequence dropped, and a character the
// text ends inside), not starting with a byte-order mark.
inline void repair_utf8(std::string &text)
{
    std::string out;
    const auto *p = reinterpret_cast<const unsigned char *>(text.data());
    for (size_t i = 0; i < text.size();) {
        const size_t len = icv_round_trip::utf8_unit(p + i, text.size() - i);
        if (len == 0)
            break;
        const size_t whole = p[i] < 0x80 ? 1 : p[i] < 0xE0 ? 2 : p[i] < 0xF0 ? 3 : 4;
        if (len == whole)  // else an ill-formed sequence (a byte no character starts with is one byte)
            out.append(text, i, len);
        i += len;
    }
    guard_first_feff(out, "\xEF\xBB\xBF");
    text = std::move(out);
}

inline bool ucs2be_gives_back(uint32_t u)
{
    return !(u >= 0xD800 && u <= 0xDFFF) && u != 0xFEFF && u != 0xFFFE && u != 0xFFFF;
}

// UCS-2BE -> GB 18030 -> UCS-2BE: an even number of bytes, none of the units UCS-2BE does not give back.
inline void repair_ucs2be(std::string &text)
{
    std::string out;
    for (size_t i = 0; i + 1 < text.size(); i += 2) {
        const uint32_t u = static_cast<unsigned char>(text[i]) << 8 | static_cast<unsigned char>(text[i + 1]);
        if (ucs2be_gives_back(u))
            out.append(text, i, 2);
    }
    text = std::move(out);
}

}  // namespace icv_gb18030_text
