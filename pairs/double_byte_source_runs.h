// The bulk run of the pairs whose source is one of the double-byte codesets GB2312, GBK and GB 18030,
// written once over the source's cells and what the target makes of a character, the builder of their
// tables and the targets' parts (UTF-8, UCS-2BE, UTF-16). A pair's header gives its own table and
// names its ops; see double_byte_source_run below.
//
// The three sources cut their text alike: a byte below 0x80 is one character, a byte from 0x81 up
// starts a unit whose second byte is the next one whatever it is (the reader decides from it what the
// unit is, but a unit that is a two-byte character is always those two bytes). So a run that converts
// only ASCII and two-byte characters finds where they start from the high bits alone.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "GB18030.h"
#include "GB2312.h"
#include "GBK.h"
#include "UCS-2.h"
#include "UTF-16.h"
#include "UTF-8.h"
#include "generic_cycle.h"
#include "run_toolkit.h"

// ---------------------------------------------------------------------------------------------------
// The sources' two-byte characters: `ucs(lead, trail)` is the character of the cell, 0 for an empty
// cell and for every pair of bytes that is no cell; `characters` is how many cells have one.

// GB2312: the cells A1-F7 x A1-FE.
struct gb2312_source_cells {
    static constexpr uint32_t ucs(uint32_t lead, uint32_t trail)
    {
        if (lead < 0xA1 || lead > 0xF7 || trail < 0xA1 || trail > 0xFE)
            return 0;
        return gb2312_unicode_tab[(lead - 0xA1) * 94 + (trail - 0xA1)].ucs4;
    }
    static constexpr size_t characters = std::size(unicode_gb2312_tab);
};

// GBK and GB 18030: the cells 81-FE x 40-7E, 80-FE.
template <const uint16_t (&Cells)[double_byte_cells], size_t Characters>
struct double_byte_area_cells {
    static constexpr uint32_t ucs(uint32_t lead, uint32_t trail)
    {
        if (!double_byte_is_lead(lead) || !double_byte_is_trail(trail))
            return 0;
        return Cells[double_byte_cell_index(lead, trail)];
    }
    static constexpr size_t characters = Characters;
};

using gbk_source_cells = double_byte_area_cells<gbk_unicode_tab, std::size(unicode_gbk_tab)>;
using gb18030_source_cells = double_byte_area_cells<gb18030_unicode_tab, double_byte_cells>;

// A table of what a source character becomes, looked up by its first two bytes b0 b1 loaded as one
// native 16-bit value: `ValueOf(u)` for ASCII b0 other than NUL (u = b0, whatever b1 is) and for the
// cells of `Cells` that have a character u; 0 everywhere else, where the run leaves the bytes to the
// loop's own cycle: NUL, an empty cell, and every pair of bytes that is no character (GBK's 0x80, a
// first byte that starts no unit, a second byte that is no trail, the beginning of a four-byte code),
// whose unit the reader cuts (one byte, two, or four). `ValueOf` gives 0 for a character the target
// cannot hold, which the cycle then treats as it treats any such character, and nothing else.
template <class Cells, class Value, Value (*ValueOf)(uint32_t)>
struct double_byte_source_table {
    Value values[0x10000];

    constexpr double_byte_source_table() : values{}
    {
        for (uint32_t b0 = 1; b0 < 0x80; ++b0)
            for (uint32_t b1 = 0; b1 < 0x100; ++b1)
                values[run_toolkit::native16(b0, b1)] = ValueOf(b0);
        for (uint32_t lead = 0x81; lead <= 0xFE; ++lead) {
            for (uint32_t trail = 0; trail < 0x100; ++trail) {
                const uint32_t u = Cells::ucs(lead, trail);
                values[run_toolkit::native16(lead, trail)] = u == 0 ? 0 : ValueOf(u);
            }
        }
    }

    // The entry for the bytes b0 b1.
    constexpr Value entry(uint32_t b0, uint32_t b1) const { return values[run_toolkit::native16(b0, b1)]; }

    // The run converts ASCII other than NUL and the cells with a character, every one of them (the
    // target holds them all), and nothing else: from the same place the reader cuts each of them as
    // the same unit.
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
                if (Cells::ucs(b0, b1) == 0)
                    return false;
                ++cells;
            }
        }
        return cells == Cells::characters;
    }
};

// Where the characters start among 8 bytes, from the mask of their bytes from 0x80 up and whether the
// first byte is the second of a character begun before them: an ASCII byte starts one, a high byte
// starts one unless it is the second byte of the one before. Bits 0-7 of an entry are the starts, bit 8
// tells that the last byte starts a character whose second byte comes after the 8. Past the first
// unit that is no two-byte character the starts mean nothing; the run stops in front of that one.
struct double_byte_start_table {
    uint16_t entry[2][256];
};

constexpr double_byte_start_table make_double_byte_start_table()
{
    double_byte_start_table t{};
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

inline constexpr double_byte_start_table double_byte_starts = make_double_byte_start_table();

static_assert(double_byte_starts.entry[0][0x00] == 0xFF && double_byte_starts.entry[0][0xFF] == 0x55 &&
              double_byte_starts.entry[1][0xFF] == 0x1AA && double_byte_starts.entry[0][0x80] == 0x1FF &&
              double_byte_starts.entry[0][0x06] == 0xFB && double_byte_starts.entry[1][0x00] == 0xFE);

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
// and, where the source has GB 18030's four-byte codes (FourByte):
//   static run_toolkit::lacking_rule lacking(const generic_iconv_state *st)   what becomes of a
//                                                  character the target lacks;
//   static bool put_scalar(unsigned char *&o, uint32_t u, run_toolkit::lacking_rule &rule)
//                                                  writes the scalar value u (U+0080 up) of a four-byte
//                                                  code exactly, or what the rule makes of it; false,
//                                                  writing nothing, where the run stops in front of it.
// Only ASCII, the two-byte characters and (FourByte) the four-byte codes of a character are converted:
// from the same place the reader cuts each of them as the same unit, so a run that stops in front of
// the first other byte leaves the cycle to cut whatever starts there (GBK's 0x80, an illegal unit of
// one, two or four bytes, the four-byte shape in GBK or GB2312) as the descriptors would. The caller
// chooses `limit` so that every store stays inside the room: it leaves at each character's start the
// room a block's store needs, at least 4 bytes of UTF-8 or UTF-16 or 2 of UCS-2BE, which is all a
// four-byte code writes, and such a code writes no more bytes per input byte than a two-byte character.
// Blocks of 16 bytes find where their characters start with one mask and two lookups, so that a
// character's table read never waits on the length of the one before; a block of ASCII other than NUL
// is written at once. A four-byte code ends the block it is in (the starts after it are the two-byte
// shape's), and the walk begins again after it.
template <class Target, bool FourByte = false>
inline void double_byte_source_run(generic_iconv_state *st, conversion_cursor &c, size_t limit)
{
    const unsigned char *const begin = reinterpret_cast<const unsigned char *>(c.in);
    const unsigned char *const in_end = begin + c.in_left;
    const unsigned char *const end = begin + limit;
    const unsigned char *p = begin;
    unsigned char *o = reinterpret_cast<unsigned char *>(c.out);

    const auto value_at = [](const unsigned char *q) __attribute__((always_inline)) {
        return Target::value(run_toolkit::load_native16(q));
    };

    [[maybe_unused]] run_toolkit::lacking_rule rule{-1, 0};
    if constexpr (FourByte)
        rule = Target::lacking(st);
    // The four-byte code of a character at p, taken whole from the input when it starts inside the
    // limit; false, converting nothing, for anything else (an illegal unit is the cycle's).
    [[maybe_unused]] const auto four_byte = [&]() __attribute__((always_inline)) {
        if (p >= end || in_end - p < 4 || !double_byte_is_lead(p[0]) || p[1] - 0x30u > 9 ||
            !double_byte_is_lead(p[2]) || p[3] - 0x30u > 9)
            return false;
        const uint32_t u = gb18030_four_byte_ucs(gb18030_linear(p[0], p[1], p[2], p[3]));
        if (u == 0 || !Target::put_scalar(o, u, rule))
            return false;
        p += 4;
        return true;
    };

    for (;;) {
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
            const uint32_t low_half = double_byte_starts.entry[0][high & 0xFF];
            const uint32_t high_half = double_byte_starts.entry[low_half >> 8][high >> 8];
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
                    const unsigned char last[2] = {p[0], 0x00};  // no trail byte of any of the sources
                    v = value_at(last);
                }
                if (v == 0)
                    break;
                o = Target::store_exact(o, v);
                p += 1 + (p[0] >> 7);
            }
        }
        // Stopped in front of p, or at the limit. A four-byte character's bytes are stored exactly, so
        // nothing after the output has changed when the walk begins again. Where one came, others
        // tend to follow: the characters after it are taken one at a time, four-byte codes among
        // them, and the blocks take over again after 16 without one.
        if constexpr (!FourByte) {
            break;
        } else {
            if (!four_byte())
                break;
            bool more = true;
            for (size_t quiet = 0; quiet < 16 && p < end;) {
                uint32_t v;
                if (in_end - p >= 2) {
                    v = value_at(p);
                } else {
                    const unsigned char last[2] = {p[0], 0x00};
                    v = value_at(last);
                }
                if (v != 0) {
                    o = Target::store_exact(o, v);
                    p += 1 + (p[0] >> 7);
                    ++quiet;
                } else if (four_byte()) {
                    quiet = 0;
                } else {
                    more = false;
                    break;
                }
            }
            if (!more)
                break;
        }
    }
    run_toolkit::commit(st, c, p, o, rule.input_bytes);
}

// The compiled operations of a pair from the double-byte codeset `From`, with its runs: `Target` as
// above, and
//   static size_t limit(const generic_iconv_state *st, const conversion_cursor &c)
//                      the input bytes a run may take so that every store stays inside the room, 0
//                      where the run leaves the character to the cycle.
// FourByte for a source whose four-byte codes are characters (GB 18030). The longest unit of each
// source is the four-byte shape.
template <const encoding_desc &From, const encoding_desc &To, class Target, bool FourByte = false>
struct double_byte_source_ops : compiled_ops<From, To> {
    static constexpr bool has_runs = true;
    static constexpr size_t hex_unit = 1;
    static constexpr size_t longest_char = 4;
    static void run(generic_iconv_state *st, conversion_cursor &c)
    {
        const size_t limit = Target::limit(st, c);
        if (limit != 0)
            double_byte_source_run<Target, FourByte>(st, c, limit);
    }
};

// ---------------------------------------------------------------------------------------------------
// UTF-8 as the target

namespace double_byte_utf8 {

// What a source character becomes inside a run (double_byte_source_table): its UTF-8 bytes as they
// stand in memory, first byte in the lowest, and their number in the highest byte. A run stores all
// four bytes and advances by the number. This is the value of `u`, a character of the Basic
// Multilingual Plane (every two-byte character of the sources is one).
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

static_assert(std::endian::native != std::endian::little ||
              (value_of(0x554A) == 0x038A95E5 && value_of(0x00B7) == 0x0200B7C2 && value_of('A') == 0x01000041));

// The target's part of the run over the table `Runs`: one to three bytes.
template <const auto &Runs>
struct target {
    // A character of n input bytes writes at most 3n / 2 (three for two), so the run takes only the
    // input bytes whose every character begins where four bytes of room are left: nothing is written
    // beyond the caller's room, and a character that might not fit is left to the cycle, which reports
    // E2BIG exactly where the descriptors would. The target keeps no state of its own.
    static size_t limit(const generic_iconv_state *, const conversion_cursor &c)
    {
        return c.room < 4 ? 0 : std::min(c.in_left, (c.room - 4) / 3 * 2 + 1);
    }
    static uint32_t value(uint16_t two) { return Runs.values[two]; }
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
    // UTF-8 holds every scalar value: two to four bytes, stored exactly.
    static run_toolkit::lacking_rule lacking(const generic_iconv_state *) { return {-1, 0}; }
    static bool put_scalar(unsigned char *&o, uint32_t u, run_toolkit::lacking_rule &)
    {
        if (u < 0x800) {
            o[0] = static_cast<unsigned char>(0xC0 | u >> 6);
            o[1] = static_cast<unsigned char>(0x80 | (u & 0x3F));
            o += 2;
        } else if (u < 0x10000) {
            o[0] = static_cast<unsigned char>(0xE0 | u >> 12);
            o[1] = static_cast<unsigned char>(0x80 | (u >> 6 & 0x3F));
            o[2] = static_cast<unsigned char>(0x80 | (u & 0x3F));
            o += 3;
        } else {
            o[0] = static_cast<unsigned char>(0xF0 | u >> 18);
            o[1] = static_cast<unsigned char>(0x80 | (u >> 12 & 0x3F));
            o[2] = static_cast<unsigned char>(0x80 | (u >> 6 & 0x3F));
            o[3] = static_cast<unsigned char>(0x80 | (u & 0x3F));
            o += 4;
        }
        return true;
    }
};

}  // namespace double_byte_utf8

// ---------------------------------------------------------------------------------------------------
// UCS-2BE as the target

namespace double_byte_ucs2be {

// What a source character becomes inside a run (double_byte_source_table): the two UCS-2BE bytes of
// its code unit as they stand in memory, so that one load and one table read make a character whatever
// its length; the length is 1 + (b0 >> 7). 0, a stop, for a character UCS-2BE cannot hold (U+FFFE,
// U+FFFF, a surrogate; no source cell has one): the cycle decides what becomes of it. No character
// read is U+0000, so 0 is free to stop the run.
constexpr uint16_t value_of(uint32_t u)
{
    if (u >= 0xFFFE || (u >= 0xD800 && u <= 0xDFFF))  // UCS-2BE's is_illegal_unit
        return 0;
    return run_toolkit::native16(u >> 8, u & 0xFF);
}

// The target's part of the run over the table `Runs`: two bytes for every character.
template <const auto &Runs>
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
    static uint32_t value(uint16_t two) { return Runs.values[two]; }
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
    // A scalar value beyond the Basic Multilingual Plane, U+FFFE and U+FFFF (GB 18030 has four-byte
    // codes for them) are characters UCS-2BE lacks: the replacement's code unit (00 3F for "?") or
    // nothing by the flags, else the cycle's.
    static run_toolkit::lacking_rule lacking(const generic_iconv_state *st)
    {
        return run_toolkit::lacking_rule_for<ucs2be_desc_value>(st);
    }
    static bool put_scalar(unsigned char *&o, uint32_t u, run_toolkit::lacking_rule &rule)
    {
        if (u >= 0xFFFE || (u >= 0xD800 && u <= 0xDFFF)) {  // UCS-2BE's is_illegal_unit
            if (rule.len < 0)
                return false;
            if (rule.len != 0) {
                store_be16(o, rule.replacement);
                o += 2;
            }
            rule.input_bytes += 4;
            return true;
        }
        store_be16(o, static_cast<uint16_t>(u));
        o += 2;
        return true;
    }
};

}  // namespace double_byte_ucs2be

// ---------------------------------------------------------------------------------------------------
// UTF-16 as the target, in either byte order: UTF-16LE and UTF-16BE, and UTF-16, whose units after its
// mark are big-endian

namespace double_byte_utf16 {

// What a source character becomes inside a run (double_byte_source_table): the two bytes of its code
// unit in the order `Order` as they stand in memory, so that one load and one table read make a
// character whatever its length, as for UCS-2BE. Every character of the Basic Multilingual Plane is one
// unit of UTF-16, and no character read is U+0000, so 0 is free to stop the run.
template <std::endian Order>
constexpr uint16_t value_of(uint32_t u)
{
    return Order == std::endian::big ? run_toolkit::native16(u >> 8, u & 0xFF)
                                     : run_toolkit::native16(u & 0xFF, u >> 8);
}

// The target's part of the run over the table `Runs`: two bytes for every character of the sources'
// cells, two or four for a four-byte code of GB 18030.
template <const auto &Runs, std::endian Order>
struct target {
    static constexpr bool little = Order == std::endian::little;

    // Every character writes at most two bytes per input byte, so the room for two output bytes per
    // input byte taken keeps every store inside the caller's room, and a character that might not fit
    // is left to the cycle, which reports E2BIG exactly where the descriptors would. Two bytes more are
    // kept for a four-byte code begun at the last byte taken, whose surrogate pair needs four (only GB
    // 18030 has such codes; from the others a full room's last character is the cycle's for it). Until
    // the text has started the writes are the cycle's: the first one writes UTF-16's mark in front of
    // the character and settles the side's state.
    static size_t limit(const generic_iconv_state *st, const conversion_cursor &c)
    {
        if (c.room < 4 || !utf16_started(st->to_enc_udata))
            return 0;
        return std::min(c.in_left, c.room / 2 - 1);
    }
    static uint32_t value(uint16_t two) { return Runs.values[two]; }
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
        if constexpr (little)
            run_toolkit::store_as_utf16le(o, bytes);
        else
            run_toolkit::store_as_ucs2be(o, bytes);
        return o + 32;
    }
    // UTF-16 holds every scalar value: U+FFFE and U+FFFF too are one unit, one beyond the Basic
    // Multilingual Plane is a surrogate pair.
    static run_toolkit::lacking_rule lacking(const generic_iconv_state *) { return {-1, 0}; }
    static bool put_scalar(unsigned char *&o, uint32_t u, run_toolkit::lacking_rule &)
    {
        if (u < 0x10000) {
            put_utf16_unit(o, u, little);
            o += 2;
            return true;
        }
        const uint32_t v = u - 0x10000;
        put_utf16_unit(o, 0xD800 | v >> 10, little);
        put_utf16_unit(o + 2, 0xDC00 | (v & 0x3FF), little);
        o += 4;
        return true;
    }
};

}  // namespace double_byte_utf16
