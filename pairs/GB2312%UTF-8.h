// The compiled conversion path of the pair GB2312 -> UTF-8: the engine's loop with both codesets'
// operations called directly, and bulk runs that convert the characters needing none of the loop's
// bookkeeping through one table owned by the pair (gb2312_source_runs.h walks the text).
#pragma once

#include <algorithm>
#include <bit>
#include <cstring>

#include "GB2312.h"
#include "UTF-8.h"
#include "gb2312_source_runs.h"
#include "generic_cycle.h"

// What a GB2312 character becomes inside a run, looked up by its first two bytes b0 b1 (an ASCII byte
// and the byte after it, or a lead and a trail byte) loaded as one native 16-bit value: its UTF-8
// bytes as they stand in memory, first byte in the lowest, and their number in the highest byte; or 0
// where the run leaves the bytes to the loop's own cycle: NUL, an empty cell, and every pair of bytes
// that is no character (a first byte 80-A0 or F8-FF, or a second byte outside A1-FE), whose illegal unit
// the reader cuts (two bytes, four, or the first alone). A run stores all four bytes and advances by the
// number.
struct gb2312_utf8_run_table {
    uint32_t bytes[0x10000];
};

constexpr uint16_t gb2312_utf8_index(uint32_t b0, uint32_t b1)
{
    return static_cast<uint16_t>(std::endian::native == std::endian::little ? b0 | b1 << 8 : b0 << 8 | b1);
}

// The table value of the UTF-8 bytes of `u` (a character of the Basic Multilingual Plane).
constexpr uint32_t gb2312_utf8_value(uint32_t u)
{
    uint32_t b[3] = {u, 0, 0};
    uint32_t n = 1;
    if (u >= 0x800) {
        b[0] = 0xE0 | u >> 12;
        b[1] = 0x80 | (u >> 6 & 0x3F);
        b[2] = 0x80 | (u & 0x3F);
        n = 3;
    } else if (u >= 0x80) {
        b[0] = 0xC0 | u >> 6;
        b[1] = 0x80 | (u & 0x3F);
        n = 2;
    }
    if (std::endian::native == std::endian::little)
        return b[0] | b[1] << 8 | b[2] << 16 | n << 24;
    return b[0] << 24 | b[1] << 16 | b[2] << 8 | n;
}

// The number of bytes of a table value.
constexpr uint32_t gb2312_utf8_length(uint32_t v)
{
    return std::endian::native == std::endian::little ? v >> 24 : v & 0xFF;
}

constexpr gb2312_utf8_run_table make_gb2312_utf8_run_table()
{
    gb2312_utf8_run_table t{};
    for (uint32_t b0 = 1; b0 < 0x80; ++b0)
        for (uint32_t b1 = 0; b1 < 0x100; ++b1)
            t.bytes[gb2312_utf8_index(b0, b1)] = gb2312_utf8_value(b0);
    for (uint32_t lead = 0xA1; lead <= 0xF7; ++lead) {
        for (uint32_t trail = 0xA1; trail <= 0xFE; ++trail) {
            const uint32_t u = gb2312_unicode_tab[(lead - 0xA1) * 94 + (trail - 0xA1)].ucs4;
            t.bytes[gb2312_utf8_index(lead, trail)] = u == 0 ? 0 : gb2312_utf8_value(u);
        }
    }
    return t;
}

inline constexpr gb2312_utf8_run_table gb2312_utf8_runs = make_gb2312_utf8_run_table();

constexpr uint32_t gb2312_utf8_entry(uint32_t b0, uint32_t b1)
{
    return gb2312_utf8_runs.bytes[gb2312_utf8_index(b0, b1)];
}

// ASCII other than NUL is itself whatever follows it; every cell of GB 2312 with a character has the
// UTF-8 bytes of its code point (two or three, none of a surrogate), and nothing else is converted.
constexpr bool gb2312_utf8_run_table_is_well_formed()
{
    size_t converted = 0;
    for (uint32_t b0 = 0; b0 < 0x100; ++b0) {
        for (uint32_t b1 = 0; b1 < 0x100; ++b1) {
            const uint32_t v = gb2312_utf8_entry(b0, b1);
            if (b0 < 0x80) {
                if (v != (b0 == 0 ? 0 : gb2312_utf8_value(b0)))
                    return false;
                continue;
            }
            if (v == 0)
                continue;
            if (b0 < 0xA1 || b0 > 0xF7 || b1 < 0xA1 || b1 > 0xFE)
                return false;
            const uint32_t u = gb2312_unicode_tab[(b0 - 0xA1) * 94 + (b1 - 0xA1)].ucs4;
            if (u < 0x80 || (u >= 0xD800 && u <= 0xDFFF) || u > 0xFFFF || v != gb2312_utf8_value(u) ||
                gb2312_utf8_length(v) != (u < 0x800 ? 2u : 3u))
                return false;
            ++converted;
        }
    }
    return converted == std::size(unicode_gb2312_tab);
}
static_assert(gb2312_utf8_run_table_is_well_formed());
static_assert(std::endian::native != std::endian::little ||
              (gb2312_utf8_value(0x554A) == 0x038A95E5 && gb2312_utf8_value(0x00B7) == 0x0200B7C2 &&
               gb2312_utf8_value('A') == 0x01000041));
static_assert(gb2312_utf8_entry(0xB0, 0xA1) == gb2312_utf8_value(0x554A) &&
              gb2312_utf8_entry(0xA1, 0xA4) == gb2312_utf8_value(0x00B7) &&
              gb2312_utf8_entry('A', 0xB0) == gb2312_utf8_value('A'));
static_assert(gb2312_utf8_entry(0, 'A') == 0 && gb2312_utf8_entry(0xAA, 0xA1) == 0 &&
              gb2312_utf8_entry(0xA1, 0x41) == 0 && gb2312_utf8_entry(0xA1, 0xFF) == 0 &&
              gb2312_utf8_entry(0xF8, 0xA1) == 0 && gb2312_utf8_entry(0x81, 0x40) == 0 &&
              gb2312_utf8_entry(0x81, 0x30) == 0);

struct gb2312_utf8_ops : compiled_ops<gb2312_desc_value, utf8_desc_value> {
    static constexpr bool has_runs = true;
    static constexpr size_t hex_unit = 1;
    static constexpr size_t longest_char = gb2312_longest_unit;
    static void run(generic_iconv_state *st, conversion_cursor &c);
};

// The target's part of the run: one to three bytes.
struct gb2312_utf8_target {
    static uint32_t value(uint16_t two) { return gb2312_utf8_runs.bytes[two]; }
    // Stores all four bytes of the value; the run puts back what was after the character.
    static constexpr size_t overhang = 3;
    static unsigned char *store(unsigned char *o, uint32_t value)
    {
        std::memcpy(o, &value, sizeof value);
        return o + gb2312_utf8_length(value);
    }
    // Stores exactly the character's bytes, one at a time and without a branch on their number: the
    // third byte (0 for a shorter character) goes to the last place and the second to the middle one,
    // and then each place a shorter character has gets its own byte over them.
    static unsigned char *store_exact(unsigned char *o, uint32_t value)
    {
        constexpr bool little = std::endian::native == std::endian::little;
        const uint32_t n = gb2312_utf8_length(value);
        o[n - 1] = static_cast<unsigned char>(little ? value >> 16 : value >> 8);
        o[n >> 1] = static_cast<unsigned char>(little ? value >> 8 : value >> 16);
        o[0] = static_cast<unsigned char>(little ? value : value >> 24);
        return o + n;
    }
#if defined(__SSE2__)
    static unsigned char *ascii16(__m128i bytes, unsigned char *o)
    {
        _mm_storeu_si128(reinterpret_cast<__m128i *>(o), bytes);
        return o + 16;
    }
#endif
};

// Converts, from the cursor on, ASCII and two-byte characters (gb2312_source_run), and stops in front
// of anything else: NUL, an empty cell, an illegal unit, a first byte at the end of the input. A
// character of n input bytes writes at most 3n / 2 (three for two), so the run takes only the input
// bytes whose every character begins where four bytes of room are left: nothing is written beyond the
// caller's room, and a character that might not fit is left to the cycle, which reports E2BIG exactly
// where the descriptors would. The target keeps no state of its own.
inline void gb2312_utf8_ops::run(generic_iconv_state *st, conversion_cursor &c)
{
    if (c.room < 4)
        return;
    const size_t limit = std::min(c.in_left, (c.room - 4) / 3 * 2 + 1);
    gb2312_source_run<gb2312_utf8_target>(st, c, limit);
}
