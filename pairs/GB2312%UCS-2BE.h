// The compiled conversion path of the pair GB2312 -> UCS-2BE: the engine's loop with both codesets'
// operations called directly, and bulk runs that convert the characters needing none of the loop's
// bookkeeping through one table owned by the pair (gb2312_source_runs.h walks the text).
#pragma once

#include <algorithm>
#include <bit>
#include <cstring>

#include "GB2312.h"
#include "UCS-2.h"
#include "gb2312_source_runs.h"
#include "generic_cycle.h"
#include "run_toolkit.h"

namespace gb2312_ucs2be {

// What a GB2312 character becomes inside a run (gb2312_source_table): the two UCS-2BE bytes of its code
// unit as they stand in memory, so that one load and one table read make a character whatever its
// length; the length is 1 + (b0 >> 7). No cell is U+0000, so 0 is free to stop the run.
constexpr uint16_t value_of(uint32_t u)
{
    return run_toolkit::native16(u >> 8, u & 0xFF);
}

inline constexpr gb2312_source_table<uint16_t, value_of> runs{};

static_assert(runs.converts_only_characters());
static_assert(runs.entry(0xB0, 0xA1) == value_of(0x554A) && runs.entry(0xA1, 0xA1) == value_of(0x3000) &&
              runs.entry(0xD7, 0xFA) == value_of(0xE810) && runs.entry('A', 0xB0) == value_of('A'));
static_assert(runs.entry(0, 'A') == 0 && runs.entry(0xAA, 0xA1) == 0 && runs.entry(0xA1, 0x41) == 0 &&
              runs.entry(0xA1, 0xFF) == 0 && runs.entry(0xF8, 0xA1) == 0 && runs.entry(0x80, 0xA1) == 0 &&
              runs.entry(0x81, 0x40) == 0 && runs.entry(0x81, 0x30) == 0);

// The target's part of the run: two bytes for every character.
struct target {
    // Only as many input bytes are taken as have room for two output bytes each (a two-byte character
    // begun at the last of them has room too), so nothing is written beyond the caller's room and a
    // character that might not fit is left to the cycle, which reports E2BIG exactly where the
    // descriptors would. The first write of a converter settles the target's byte order: that one is
    // the cycle's.
    static size_t limit(const generic_iconv_state *st, const conversion_cursor &c)
    {
        if ((*static_cast<const unicode_udata *>(st->to_enc_udata) & UCS_ENDIANNESS_ASSIGNED_MASK) == 0)
            return 0;
        return std::min(c.in_left, c.room / 2);
    }
    static uint32_t value(uint16_t two) { return runs.values[two]; }
    static constexpr size_t overhang = 0;
    static unsigned char *store(unsigned char *o, uint32_t value)
    {
        const auto v = static_cast<uint16_t>(value);
        std::memcpy(o, &v, sizeof v);
        return o + 2;
    }
    static unsigned char *store_exact(unsigned char *o, uint32_t value) { return store(o, value); }
    static unsigned char *ascii16(run_toolkit::block16 bytes, unsigned char *o)
    {
        run_toolkit::store_as_ucs2be(o, bytes);
        return o + 32;
    }
};

}  // namespace gb2312_ucs2be

// Converts, from the cursor on, ASCII and two-byte characters (gb2312_source_run), and stops in front
// of anything else: NUL, an empty cell, an illegal unit, a first byte at the end of the input.
struct gb2312_ucs2be_ops : gb2312_source_ops<ucs2be_desc_value, gb2312_ucs2be::target> {};
