// The bulk run of the pairs whose source is GB2312, written once over what the target makes of a
// character, and the builder of their tables. A pair's header gives the target's part and its own
// table; see gb2312_source_run below.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "GB2312.h"
#include "generic_cycle.h"
#include "run_toolkit.h"

// A table of what a GB2312 character becomes, looked up by its first two bytes b0 b1 loaded as one
// native 16-bit value: `ValueOf(u)` for ASCII b0 other than NUL (u = b0, whatever b1 is) and for the
// cells A1-F7 x A1-FE that have a character u; 0 everywhere else, where the run leaves the bytes to
// the loop's own cycle: NUL, an empty cell, and every pair of bytes that is no character (a first byte
// 80-A0 or F8-FF, or a second byte outside A1-FE), whose illegal unit the reader cuts (two bytes,
// four, or the first alone). `ValueOf` is never 0.
template <class Value, Value (*ValueOf)(uint32_t)>
struct gb2312_source_table {
    Value values[0x10000];

    constexpr gb2312_source_table() : values{}
    {
        for (uint32_t b0 = 1; b0 < 0x80; ++b0)
            for (uint32_t b1 = 0; b1 < 0x100; ++b1)
                values[run_toolkit::native16(b0, b1)] = ValueOf(b0);
        for (uint32_t lead = 0xA1; lead <= 0xF7; ++lead) {
            for (uint32_t trail = 0xA1; trail <= 0xFE; ++trail) {
                const uint32_t u = gb2312_unicode_tab[(lead - 0xA1) * 94 + (trail - 0xA1)].ucs4;
                values[run_toolkit::native16(lead, trail)] = u == 0 ? 0 : ValueOf(u);
            }
        }
    }

    // The entry for the bytes b0 b1.
    constexpr Value entry(uint32_t b0, uint32_t b1) const { return values[run_toolkit::native16(b0, b1)]; }

    // The run converts ASCII other than NUL and the cells with a character, and nothing else: from the
    // same place the reader cuts each of them as the same unit.
    constexpr bool converts_only_characters() const
    {
        size_t cells = 0;
        for (uint32_t b0 = 0; b0 < 0x100; ++b0) {
            for (uint32_t b1 = 0; b1 < 0x100; ++b1) {
                const bool converted = entry(b0, b1) != 0;
                if (b0 < 0x80) {
                    if (converted != (b0 != 0))
                        return false;
                    continue;
                }
                if (!converted)
                    continue;
                if (b0 < 0xA1 || b0 > 0xF7 || b1 < 0xA1 || b1 > 0xFE)
                    return false;
                ++cells;
            }
        }
        return cells == std::size(unicode_gb2312_tab);
    }
};

// Where the characters start among 8 bytes, from the mask of their bytes from 0x80 up and whether the
// first byte is the second of a character begun before them: an ASCII byte starts one, a high byte
// starts one unless it is the second byte of the one before. Bits 0-7 of an entry are the starts, bit 8
// tells that the last byte starts a character whose second byte comes after the 8. In text that is not
// GB2312 the starts past the first illegal character mean nothing; the run stops in front of that one.
struct gb2312_start_table {
    uint16_t entry[2][256];
};

constexpr gb2312_start_table make_gb2312_start_table()
{
    gb2312_start_table t{};
    for (uint32_t carry = 0; carry < 2; ++carry) {
        for (uint32_t high = 0; high < 256; ++high) {
            bool second = carry != 0;
            uint32_t starts = 0;
            for (uint32_t i = 0; i < 8; ++i) {
                if (second) {
                    second = false;
                    continue;
                }
                starts |= 1u << i;
                second = (high >> i & 1) != 0;
            }
            t.entry[carry][high] = static_cast<uint16_t>(starts | (second ? 0x100 : 0));
        }
    }
    return t;
}

inline constexpr gb2312_start_table gb2312_starts = make_gb2312_start_table();

static_assert(gb2312_starts.entry[0][0x00] == 0xFF && gb2312_starts.entry[0][0xFF] == 0x55 &&
              gb2312_starts.entry[1][0xFF] == 0x1AA && gb2312_starts.entry[0][0x80] == 0x1FF &&
              gb2312_starts.entry[0][0x06] == 0xFB && gb2312_starts.entry[1][0x00] == 0xFE);

// Converts, from the cursor on and within the first `limit` bytes of the input, the characters that are
// one table read each, and commits the cursor once. `Target` gives, for the first two bytes b0 b1 of a
// character (loaded as one native 16-bit value; b1 is whatever follows an ASCII byte):
//   static uint32_t value(uint16_t two)            what the character becomes, 0 where the run stops
//                                                  (NUL, an empty cell, bytes that are no character);
//   static unsigned char *store(unsigned char *o, uint32_t value)   writes it, returns the new end;
//                                                  it may change `overhang` bytes after the end;
//   static unsigned char *store_exact(unsigned char *o, uint32_t value)   the same, changing nothing
//                                                  after the end;
//   static unsigned char *ascii16(run_toolkit::block16 bytes, unsigned char *o)  writes 16 ASCII
//                                                  characters.
// Only ASCII and the cells A1-F7 x A1-FE with a character are converted: from the same place the reader
// cuts each of them as the same unit, so a run that stops in front of the first other byte leaves the
// cycle to cut whatever illegal unit starts there (two bytes, four, or one) as the descriptors would.
// The caller chooses `limit` so that every store stays inside the room. Blocks of 16 bytes find where
// their characters start with one mask and two lookups, so that a character's table read never waits
// on the length of the one before; a block of ASCII other than NUL is written at once.
template <class Target>
inline void gb2312_source_run(generic_iconv_state *st, conversion_cursor &c, size_t limit)
{
    const unsigned char *const begin = reinterpret_cast<const unsigned char *>(c.in);
    const unsigned char *const in_end = begin + c.in_left;
    const unsigned char *const end = begin + limit;
    const unsigned char *p = begin;
    unsigned char *o = reinterpret_cast<unsigned char *>(c.out);

    const auto value_at = [](const unsigned char *q) __attribute__((always_inline)) {
        return Target::value(run_toolkit::load_native16(q));
    };

    bool stopped = false;
    // The bytes a block's wide stores may change after its output are put back as they were: each
    // block other than ASCII keeps the room's bytes from where its output starts, and `carry` holds
    // those of the `overhang` bytes after its output, the only ones changed in front of the next block. A
    // block starts with at least 28 bytes of room left (the caller's limit gives 3/2 of the 17 bytes
    // a block needs, and 4 more) and writes at most 25 (three for two of 17 bytes).
    constexpr size_t overhang = Target::overhang;
    static_assert(overhang <= 3);
    constexpr size_t kept = 28;
    unsigned char room_bytes[32] = {};
    uint32_t carry = 0;
    bool changed_after = false;  // bytes from o on may have changed; carry holds what they were
    // A block takes the 16 bytes from p and, when the last of them starts a two-byte character, the
    // byte after them: 17 bytes must be there.
    while (end - p >= 17) {
        run_toolkit::block16 bytes = run_toolkit::load(p);
        if (run_toolkit::is_ascii(bytes)) {
            // A stretch of ASCII blocks, in a loop of its own.
            do {
                o = Target::ascii16(bytes, o);
                p += 16;
                if (end - p < 17)
                    break;
                bytes = run_toolkit::load(p);
            } while (run_toolkit::is_ascii(bytes));
            changed_after = false;
            continue;
        }
        unsigned char *const block_out = o;
        if constexpr (overhang != 0) {
            if (!changed_after)
                std::memcpy(&carry, o, sizeof carry);  // nothing was stored past o
            changed_after = true;
            std::memcpy(room_bytes, &carry, sizeof carry);
            std::memcpy(room_bytes + overhang, o + overhang, 16);
            std::memcpy(room_bytes + kept - 16, o + kept - 16, 16);
        }
        const uint32_t high = run_toolkit::high_bits(bytes);
        const uint32_t low_half = gb2312_starts.entry[0][high & 0xFF];
        const uint32_t high_half = gb2312_starts.entry[low_half >> 8][high >> 8];
        uint32_t starts = (low_half & 0xFF) | (high_half & 0xFF) << 8;
        while (starts != 0) {
            const int at = std::countr_zero(starts);
            starts &= starts - 1;
            const uint32_t v = value_at(p + at);
            if (v == 0) [[unlikely]] {
                p += at;
                stopped = true;
                break;
            }
            o = Target::store(o, v);
        }
        if constexpr (overhang != 0)
            std::memcpy(&carry, room_bytes + (o - block_out), sizeof carry);
        if (stopped)
            break;
        p += 16 + (high_half >> 8);
    }
    if (overhang != 0 && changed_after)
        std::memcpy(o, &carry, overhang);
    // The rest, one character at a time. The last byte of the input is converted only if it is ASCII:
    // a lead byte there is the cycle's, and the table read needs the byte after it.
    if (!stopped) {
        while (p < end) {
            uint32_t v;
            if (in_end - p >= 2) {
                v = value_at(p);
            } else {
                const unsigned char last[2] = {p[0], 0x80};  // never a character after a lead byte
                v = value_at(last);
            }
            if (v == 0)
                break;
            o = Target::store_exact(o, v);
            p += 1 + (p[0] >> 7);
        }
    }
    run_toolkit::commit(st, c, p, o);
}

// The compiled operations of a pair whose source is GB2312, with its runs: `Target` as above, and
//   static size_t limit(const generic_iconv_state *st, const conversion_cursor &c)
//                      the input bytes a run may take so that every store stays inside the room, 0
//                      where the run leaves the character to the cycle.
template <const encoding_desc &To, class Target>
struct gb2312_source_ops : compiled_ops<gb2312_desc_value, To> {
    static constexpr bool has_runs = true;
    static constexpr size_t hex_unit = 1;
    static constexpr size_t longest_char = gb2312_longest_unit;
    static void run(generic_iconv_state *st, conversion_cursor &c)
    {
        const size_t limit = Target::limit(st, c);
        if (limit != 0)
            gb2312_source_run<Target>(st, c, limit);
    }
};
