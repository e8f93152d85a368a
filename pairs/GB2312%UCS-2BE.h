// The compiled conversion path of the pair GB2312 -> UCS-2BE: the engine's loop with both codesets'
// operations called directly, and bulk runs that convert the characters needing none of the loop's
// bookkeeping through one table owned by the pair (gb2312_source_runs.h walks the text).
#pragma once

#include <algorithm>
#include <bit>
#include <cstring>

#include "GB2312.h"
#include "UCS-2.h"
#include "generic_cycle.h"
#include "gb2312_source_runs.h"

// What a GB2312 character becomes inside a run, looked up by its first two bytes b0 b1 (an ASCII byte
// and the byte after it, or a lead and a trail byte): the two UCS-2BE bytes as they stand in memory,
// first byte in the low half (00 b0 for ASCII), or 0 where the run leaves the bytes to the loop's own
// cycle: NUL, an empty cell, and every pair of bytes that is no character (a first byte 80-A0 or F8-FF,
// or a second byte outside A1-FE), whose illegal unit the reader cuts (two bytes, four, or the first
// alone). No cell is U+0000, so 0 is free to mark them.
// The table is indexed by the two bytes loaded as one native 16-bit value, so that one load and one
// table read make a character whatever its length; the length is 1 + (b0 >> 7).
struct gb2312_ucs2be_run_table {
    uint16_t bytes[0x10000];
};

// Two bytes as one native 16-bit value that stores them in this order; also the table index of b0 b1.
constexpr uint16_t gb2312_ucs2be_in_memory(uint32_t first, uint32_t second)
{
    return static_cast<uint16_t>(std::endian::native == std::endian::little ? first | second << 8
                                                                            : first << 8 | second);
}

// The UCS-2 code unit of a table value.
constexpr uint32_t gb2312_ucs2be_unit(uint16_t v)
{
    return std::endian::native == std::endian::little ? (v & 0xFFu) << 8 | v >> 8 : v;
}

constexpr gb2312_ucs2be_run_table make_gb2312_ucs2be_run_table()
{
    gb2312_ucs2be_run_table t{};
    for (uint32_t b0 = 1; b0 < 0x80; ++b0)
        for (uint32_t b1 = 0; b1 < 0x100; ++b1)
            t.bytes[gb2312_ucs2be_in_memory(b0, b1)] = gb2312_ucs2be_in_memory(0, b0);
    for (uint32_t lead = 0xA1; lead <= 0xF7; ++lead) {
        for (uint32_t trail = 0xA1; trail <= 0xFE; ++trail) {
            const uint32_t u = gb2312_unicode_tab[(lead - 0xA1) * 94 + (trail - 0xA1)].ucs4;
            t.bytes[gb2312_ucs2be_in_memory(lead, trail)] = gb2312_ucs2be_in_memory(u >> 8, u & 0xFF);
        }
    }
    return t;
}

inline constexpr gb2312_ucs2be_run_table gb2312_ucs2be_runs = make_gb2312_ucs2be_run_table();

// The run's entry for the bytes b0 b1.
constexpr uint16_t gb2312_ucs2be_entry(uint32_t b0, uint32_t b1)
{
    return gb2312_ucs2be_runs.bytes[gb2312_ucs2be_in_memory(b0, b1)];
}

// ASCII other than NUL is itself whatever follows it; every cell of GB 2312 with a character has its
// UCS-2BE bytes, none an ASCII code unit or one the target refuses (a surrogate, U+FFFE, U+FFFF); and
// nothing else is converted.
constexpr bool gb2312_ucs2be_run_table_is_well_formed()
{
    size_t converted = 0;
    for (uint32_t b0 = 0; b0 < 0x100; ++b0) {
        for (uint32_t b1 = 0; b1 < 0x100; ++b1) {
            const uint32_t unit = gb2312_ucs2be_unit(gb2312_ucs2be_entry(b0, b1));
            if (b0 < 0x80) {
                if (unit != b0)
                    return false;
                continue;
            }
            if (unit == 0)
                continue;
            if (b0 < 0xA1 || b0 > 0xF7 || b1 < 0xA1 || b1 > 0xFE)
                return false;
            if (unit != gb2312_unicode_tab[(b0 - 0xA1) * 94 + (b1 - 0xA1)].ucs4 || unit < 0x80 ||
                (unit >= 0xD800 && unit <= 0xDFFF) || unit >= 0xFFFE)
                return false;
            ++converted;
        }
    }
    return converted == std::size(unicode_gb2312_tab);
}
static_assert(gb2312_ucs2be_run_table_is_well_formed());
static_assert(gb2312_ucs2be_unit(gb2312_ucs2be_entry(0xB0, 0xA1)) == 0x554A &&
              gb2312_ucs2be_unit(gb2312_ucs2be_entry(0xA1, 0xA1)) == 0x3000 &&
              gb2312_ucs2be_unit(gb2312_ucs2be_entry(0xD7, 0xFA)) == 0xE810 &&
              gb2312_ucs2be_unit(gb2312_ucs2be_entry('A', 0xB0)) == 'A');
static_assert(gb2312_ucs2be_entry(0, 'A') == 0 && gb2312_ucs2be_entry(0xAA, 0xA1) == 0 &&
              gb2312_ucs2be_entry(0xA1, 0x41) == 0 && gb2312_ucs2be_entry(0xA1, 0xFF) == 0 &&
              gb2312_ucs2be_entry(0xF8, 0xA1) == 0 && gb2312_ucs2be_entry(0x80, 0xA1) == 0 &&
              gb2312_ucs2be_entry(0x81, 0x40) == 0 && gb2312_ucs2be_entry(0x81, 0x30) == 0);

struct gb2312_ucs2be_ops : compiled_ops<gb2312_desc_value, ucs2be_desc_value> {
    static constexpr bool has_runs = true;
    static constexpr size_t hex_unit = 1;
    static constexpr size_t longest_char = gb2312_longest_unit;
    static void run(generic_iconv_state *st, conversion_cursor &c);
};

// The target's part of the run: two bytes for every character.
struct gb2312_ucs2be_target {
    static uint32_t value(uint16_t two) { return gb2312_ucs2be_runs.bytes[two]; }
    static constexpr size_t overhang = 0;
    static unsigned char *store(unsigned char *o, uint32_t value)
    {
        const auto v = static_cast<uint16_t>(value);
        std::memcpy(o, &v, sizeof v);
        return o + 2;
    }
    static unsigned char *store_exact(unsigned char *o, uint32_t value) { return store(o, value); }
#if defined(__SSE2__)
    static unsigned char *ascii16(__m128i bytes, unsigned char *o)
    {
        const __m128i zero = _mm_setzero_si128();
        _mm_storeu_si128(reinterpret_cast<__m128i *>(o), _mm_unpacklo_epi8(zero, bytes));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(o + 16), _mm_unpackhi_epi8(zero, bytes));
        return o + 32;
    }
#endif
};

// Converts, from the cursor on, ASCII and two-byte characters (gb2312_source_run), and stops in front
// of anything else: NUL, an empty cell, an illegal unit, a first byte at the end of the input. Only as many
// input bytes are taken as have room for two output bytes each (a two-byte character begun at the last
// of them has room too), so nothing is written beyond the caller's room and a character that might not
// fit is left to the cycle, which reports E2BIG exactly where the descriptors would.
inline void gb2312_ucs2be_ops::run(generic_iconv_state *st, conversion_cursor &c)
{
    // The first write of a converter settles the target's byte order: that one is the cycle's.
    if ((*static_cast<const unicode_udata *>(st->to_enc_udata) & UCS_ENDIANNESS_ASSIGNED_MASK) == 0)
        return;
    const size_t limit = std::min(c.in_left, c.room / 2);
    if (limit != 0)
        gb2312_source_run<gb2312_ucs2be_target>(st, c, limit);
}
