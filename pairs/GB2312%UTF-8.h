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
#include "run_toolkit.h"

namespace gb2312_utf8 {

// What a GB2312 character becomes inside a run (gb2312_source_table): its UTF-8 bytes as they stand
// in memory, first byte in the lowest, and their number in the highest byte. A run stores all four
// bytes and advances by the number. This is the value of `u`, a character of the Basic Multilingual
// Plane.
constexpr uint32_t value_of(uint32_t u)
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
constexpr uint32_t length(uint32_t v)
{
    return std::endian::native == std::endian::little ? v >> 24 : v & 0xFF;
}

inline constexpr gb2312_source_table<uint32_t, value_of> runs{};

static_assert(runs.converts_only_characters());
static_assert(std::endian::native != std::endian::little ||
              (value_of(0x554A) == 0x038A95E5 && value_of(0x00B7) == 0x0200B7C2 && value_of('A') == 0x01000041));
static_assert(runs.entry(0xB0, 0xA1) == value_of(0x554A) && runs.entry(0xA1, 0xA4) == value_of(0x00B7) &&
              runs.entry('A', 0xB0) == value_of('A'));
static_assert(runs.entry(0, 'A') == 0 && runs.entry(0xAA, 0xA1) == 0 && runs.entry(0xA1, 0x41) == 0 &&
              runs.entry(0xA1, 0xFF) == 0 && runs.entry(0xF8, 0xA1) == 0 && runs.entry(0x81, 0x40) == 0 &&
              runs.entry(0x81, 0x30) == 0);

// The target's part of the run: one to three bytes.
struct target {
    // A character of n input bytes writes at most 3n / 2 (three for two), so the run takes only the
    // input bytes whose every character begins where four bytes of room are left: nothing is written
    // beyond the caller's room, and a character that might not fit is left to the cycle, which reports
    // E2BIG exactly where the descriptors would. The target keeps no state of its own.
    static size_t limit(const generic_iconv_state *, const conversion_cursor &c)
    {
        return c.room < 4 ? 0 : std::min(c.in_left, (c.room - 4) / 3 * 2 + 1);
    }
    static uint32_t value(uint16_t two) { return runs.values[two]; }
    // Stores all four bytes of the value; the run puts back what was after the character.
    static constexpr size_t overhang = 3;
    static unsigned char *store(unsigned char *o, uint32_t value)
    {
        std::memcpy(o, &value, sizeof value);
        return o + length(value);
    }
    // Stores exactly the character's bytes, one at a time and without a branch on their number: the
    // third byte (0 for a shorter character) goes to the last place and the second to the middle one,
    // and then each place a shorter character has gets its own byte over them.
    static unsigned char *store_exact(unsigned char *o, uint32_t value)
    {
        constexpr bool little = std::endian::native == std::endian::little;
        const uint32_t n = length(value);
        o[n - 1] = static_cast<unsigned char>(little ? value >> 16 : value >> 8);
        o[n >> 1] = static_cast<unsigned char>(little ? value >> 8 : value >> 16);
        o[0] = static_cast<unsigned char>(little ? value : value >> 24);
        return o + n;
    }
    static unsigned char *ascii16(run_toolkit::block16 bytes, unsigned char *o)
    {
        run_toolkit::store(o, bytes);
        return o + 16;
    }
};

}  // namespace gb2312_utf8

// Converts, from the cursor on, ASCII and two-byte characters (gb2312_source_run), and stops in front
// of anything else: NUL, an empty cell, an illegal unit, a first byte at the end of the input.
struct gb2312_utf8_ops : gb2312_source_ops<utf8_desc_value, gb2312_utf8::target> {};
