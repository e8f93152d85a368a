// GB 18030-2022: every Unicode scalar value, one to one. 0x00-0x7F as single bytes; the 23940 two-byte
// codes, lead 0x81-0xFE and trail 0x40-0x7E or 0x80-0xFE, all characters; four-byte codes 81-FE 30-39
// 81-FE 30-39, numbered in byte order from 81 30 81 30: the Basic Multilingual Plane's code points
// that have no two-byte code, in the standard's order (runs of consecutive code points, gb18030_bmp_ranges),
// then from 90 30 81 30 U+10000-U+10FFFF in order. The inc of a character is its bytes packed
// big-endian. It keeps no private state and has no shift sequences.
//
// The operations and tables are defined here, where a pair binding's compiled conversion path can call
// them directly; GB18030.cpp exports the descriptor that points to these same functions.
#pragma once

#include <cerrno>
#include <iterator>

#include "double_byte.h"
#include "encoding_common.h"
#include "generic_iconv.h"

extern "C" {
ICV_EXPORT extern const encoding_desc gb18030_desc;
}

// Cell -> Unicode, one value per cell of the two-byte area in cell order; every cell is a character.
inline constexpr uint16_t gb18030_unicode_tab[double_byte_cells] = {
#include "gb18030_unicode_tab.inc"
};

// Unicode -> GB 18030 for the two-byte characters, sorted strictly ascending by ucs.
inline constexpr double_byte_map unicode_gb18030_tab[] = {
#include "unicode_gb18030_tab.inc"
};

// The linear number of a four-byte code (bytes in range).
inline constexpr uint32_t gb18030_linear(uint32_t b0, uint32_t b1, uint32_t b2, uint32_t b3)
{
    return (((b0 - 0x81) * 10 + (b1 - 0x30)) * 126 + (b2 - 0x81)) * 10 + (b3 - 0x30);
}

// The four bytes of a linear number, packed (its inc).
inline constexpr uint32_t gb18030_four_byte_inc(uint32_t linear)
{
    return (0x81 + linear / 12600) << 24 | (0x30 + linear / 1260 % 10) << 16 | (0x81 + linear / 10 % 126) << 8 |
           (0x30 + linear % 10);
}

inline constexpr uint32_t gb18030_bmp_four_byte_codes = 39420;  // 81 30 81 30 to 84 31 A4 39
inline constexpr uint32_t gb18030_supplementary_linear = 189000;  // 90 30 81 30 = U+10000
inline constexpr uint32_t gb18030_four_byte_codes = 126 * 10 * 126 * 10;

// A run of four-byte codes of the Basic Multilingual Plane whose code points go up by one with them.
struct gb18030_range {
    uint16_t linear;  // of the first code
    uint16_t ucs;     // of the first code
    uint16_t length;
};

// In order of linear number, from 0 to gb18030_bmp_four_byte_codes without a gap.
inline constexpr gb18030_range gb18030_bmp_ranges[] = {
#include "gb18030_ranges.inc"
};
inline constexpr size_t gb18030_range_count = std::size(gb18030_bmp_ranges);
static_assert(gb18030_range_count < 256, "a run's number is one byte");

// A small index over the runs by code point, so that a lookup is one load and a binary search among
// the few runs of one bucket of 256 code points in place of a search of all of them: by_ucs[b] is the
// position (in ucs_order) of the last run that starts at or before the bucket's first code point, and
// the run of any code point of bucket b lies from by_ucs[b] to by_ucs[b + 1].
struct gb18030_range_index {
    uint8_t ucs_order[gb18030_range_count];  // run numbers in order of code point
    uint8_t by_ucs[256 + 1];                 // positions in ucs_order
};

constexpr gb18030_range_index make_gb18030_range_index()
{
    gb18030_range_index ix{};
    for (size_t i = 0; i < gb18030_range_count; ++i) {
        size_t j = i;
        for (; j > 0 && gb18030_bmp_ranges[ix.ucs_order[j - 1]].ucs > gb18030_bmp_ranges[i].ucs; --j)
            ix.ucs_order[j] = ix.ucs_order[j - 1];
        ix.ucs_order[j] = static_cast<uint8_t>(i);
    }
    size_t pos = 0;
    for (size_t p = 0; p < 256; ++p) {
        while (pos + 1 < gb18030_range_count && gb18030_bmp_ranges[ix.ucs_order[pos + 1]].ucs <= p * 256)
            ++pos;
        ix.by_ucs[p] = static_cast<uint8_t>(pos);
    }
    ix.by_ucs[256] = gb18030_range_count - 1;
    return ix;
}

inline constexpr gb18030_range_index gb18030_ranges_index = make_gb18030_range_index();

// The code point of each four-byte code of the Basic Multilingual Plane, by linear number, laid out
// from the runs: a text of such characters (rare symbols, Latin, Cyrillic, Hangul) takes one load per
// character where the runs would take a search.
struct gb18030_bmp_four_byte_table {
    uint16_t ucs[gb18030_bmp_four_byte_codes];
};

constexpr gb18030_bmp_four_byte_table make_gb18030_bmp_four_byte_table()
{
    gb18030_bmp_four_byte_table t{};
    for (const gb18030_range &r : gb18030_bmp_ranges)
        for (uint32_t k = 0; k < r.length; ++k)
            t.ucs[r.linear + k] = static_cast<uint16_t>(r.ucs + k);
    return t;
}

inline constexpr gb18030_bmp_four_byte_table gb18030_bmp_four_byte = make_gb18030_bmp_four_byte_table();

// The code point of a four-byte code of the Basic Multilingual Plane (linear below
// gb18030_bmp_four_byte_codes).
inline constexpr uint32_t gb18030_bmp_four_byte_ucs(uint32_t linear)
{
    return gb18030_bmp_four_byte.ucs[linear];
}

// The linear number of the four-byte code of a BMP code point that has none of one or two bytes (and is
// no surrogate); -1 for any other code point.
inline constexpr int32_t gb18030_bmp_linear(uint32_t u)
{
    const uint8_t *order = gb18030_ranges_index.ucs_order;
    size_t lo = gb18030_ranges_index.by_ucs[u >> 8 & 0xFF], hi = gb18030_ranges_index.by_ucs[(u >> 8 & 0xFF) + 1];
    while (lo < hi) {
        const size_t mid = (lo + hi + 1) / 2;
        if (gb18030_bmp_ranges[order[mid]].ucs <= u)
            lo = mid;
        else
            hi = mid - 1;
    }
    const gb18030_range &r = gb18030_bmp_ranges[order[lo]];
    if (u < r.ucs || u - r.ucs >= r.length)
        return -1;
    return static_cast<int32_t>(r.linear + (u - r.ucs));
}

// The scalar value of a four-byte code, or 0 when the code is no character (past U+10FFFF, or in the
// stretch between the BMP's last four-byte code and 90 30 81 30).
inline constexpr uint32_t gb18030_four_byte_ucs(uint32_t linear)
{
    if (linear < gb18030_bmp_four_byte_codes)
        return gb18030_bmp_four_byte_ucs(linear);
    if (linear - gb18030_supplementary_linear < 0x100000)
        return 0x10000 + (linear - gb18030_supplementary_linear);
    return 0;
}

inline constexpr double_byte_pages<double_byte_page_rows(unicode_gb18030_tab)> unicode_gb18030_pages =
    make_double_byte_pages<double_byte_page_rows(unicode_gb18030_tab)>(unicode_gb18030_tab);

namespace gb18030_table_checks {

constexpr uint16_t cell(uint32_t lead, uint32_t trail)
{
    return gb18030_unicode_tab[double_byte_cell_index(lead, trail)];
}

constexpr uint32_t four(uint32_t b0, uint32_t b1, uint32_t b2, uint32_t b3)
{
    return gb18030_four_byte_ucs(gb18030_linear(b0, b1, b2, b3));
}

// The runs follow one another from linear number 0 to the last BMP code.
constexpr bool runs_are_contiguous()
{
    uint32_t next = 0;
    for (const gb18030_range &r : gb18030_bmp_ranges) {
        if (r.linear != next || r.length == 0)
            return false;
        next += r.length;
    }
    return next == gb18030_bmp_four_byte_codes;
}

// Walking the runs and the two-byte table together in order of code point, no code point is in both,
// none is ASCII or a surrogate, and every code point U+0080-U+FFFF is in one: with ASCII, the mapping
// covers the Basic Multilingual Plane one to one.
constexpr bool bmp_partitioned()
{
    const uint8_t *order = gb18030_ranges_index.ucs_order;
    size_t run = 0, entry = 0;
    uint32_t next = 0x80;
    while (next <= 0xFFFF) {
        if (next == 0xD800) {
            next = 0xE000;
        } else if (run < gb18030_range_count && gb18030_bmp_ranges[order[run]].ucs == next) {
            next += gb18030_bmp_ranges[order[run++]].length;
        } else if (entry < std::size(unicode_gb18030_tab) && unicode_gb18030_tab[entry].ucs == next) {
            ++entry;
            ++next;
        } else {
            return false;
        }
    }
    return next == 0x10000 && run == gb18030_range_count && entry == std::size(unicode_gb18030_tab);
}

// The index finds every code point of every run, and the linear number of each.
constexpr bool index_finds_every_run()
{
    for (const gb18030_range &r : gb18030_bmp_ranges) {
        for (uint32_t k : {uint32_t{0}, r.length - 1u}) {
            if (gb18030_bmp_four_byte_ucs(r.linear + k) != r.ucs + k ||
                gb18030_bmp_linear(r.ucs + k) != static_cast<int32_t>(r.linear + k))
                return false;
        }
    }
    return true;
}

}  // namespace gb18030_table_checks

static_assert(std::size(unicode_gb18030_tab) == double_byte_cells);
static_assert(double_byte_checks::strictly_ascending(unicode_gb18030_tab));
static_assert(double_byte_checks::inverse_of(unicode_gb18030_tab, gb18030_unicode_tab));
static_assert(double_byte_checks::pages_agree(unicode_gb18030_pages, unicode_gb18030_tab));
static_assert(gb18030_table_checks::runs_are_contiguous());
static_assert(gb18030_table_checks::bmp_partitioned());
static_assert(gb18030_table_checks::index_finds_every_run());
// The ends of the four-byte parts.
static_assert(gb18030_linear(0x81, 0x30, 0x81, 0x30) == 0 && gb18030_four_byte_ucs(0) == 0x0080);
static_assert(gb18030_linear(0x84, 0x31, 0xA4, 0x39) == gb18030_bmp_four_byte_codes - 1);
static_assert(gb18030_four_byte_ucs(gb18030_bmp_four_byte_codes - 1) == 0xFFFF);
static_assert(gb18030_four_byte_ucs(gb18030_bmp_four_byte_codes) == 0);
static_assert(gb18030_linear(0x90, 0x30, 0x81, 0x30) == gb18030_supplementary_linear);
static_assert(gb18030_four_byte_ucs(gb18030_supplementary_linear - 1) == 0);
static_assert(gb18030_four_byte_ucs(gb18030_supplementary_linear) == 0x10000);
static_assert(gb18030_table_checks::four(0xE3, 0x32, 0x9A, 0x35) == 0x10FFFF);
static_assert(gb18030_table_checks::four(0xE3, 0x32, 0x9A, 0x36) == 0);
static_assert(gb18030_linear(0xFE, 0x39, 0xFE, 0x39) == gb18030_four_byte_codes - 1);
static_assert(gb18030_four_byte_inc(0) == 0x81308130 && gb18030_four_byte_inc(39419) == 0x8431A439 &&
              gb18030_four_byte_inc(gb18030_four_byte_codes - 1) == 0xFE39FE39);
// The 2022 edition's moved cells: each cell now holds the character its four-byte code held, and that
// code the cell's former private-use value.
static_assert(gb18030_table_checks::cell(0xA6, 0xD9) == 0xFE10 && gb18030_table_checks::four(0x84, 0x31, 0x82, 0x36) == 0xE78D);
static_assert(gb18030_table_checks::cell(0xA6, 0xDA) == 0xFE12 && gb18030_table_checks::four(0x84, 0x31, 0x82, 0x38) == 0xE78E);
static_assert(gb18030_table_checks::cell(0xA6, 0xDB) == 0xFE11 && gb18030_table_checks::four(0x84, 0x31, 0x82, 0x37) == 0xE78F);
static_assert(gb18030_table_checks::cell(0xA6, 0xDC) == 0xFE13 && gb18030_table_checks::four(0x84, 0x31, 0x82, 0x39) == 0xE790);
static_assert(gb18030_table_checks::cell(0xA6, 0xDD) == 0xFE14 && gb18030_table_checks::four(0x84, 0x31, 0x83, 0x30) == 0xE791);
static_assert(gb18030_table_checks::cell(0xA6, 0xDE) == 0xFE15 && gb18030_table_checks::four(0x84, 0x31, 0x83, 0x31) == 0xE792);
static_assert(gb18030_table_checks::cell(0xA6, 0xDF) == 0xFE16 && gb18030_table_checks::four(0x84, 0x31, 0x83, 0x32) == 0xE793);
static_assert(gb18030_table_checks::cell(0xA6, 0xEC) == 0xFE17 && gb18030_table_checks::four(0x84, 0x31, 0x83, 0x33) == 0xE794);
static_assert(gb18030_table_checks::cell(0xA6, 0xED) == 0xFE18 && gb18030_table_checks::four(0x84, 0x31, 0x83, 0x34) == 0xE795);
static_assert(gb18030_table_checks::cell(0xA6, 0xF3) == 0xFE19 && gb18030_table_checks::four(0x84, 0x31, 0x83, 0x35) == 0xE796);
static_assert(gb18030_table_checks::cell(0xFE, 0x59) == 0x9FB4 && gb18030_table_checks::four(0x82, 0x35, 0x90, 0x37) == 0xE81E);
static_assert(gb18030_table_checks::cell(0xFE, 0x61) == 0x9FB5 && gb18030_table_checks::four(0x82, 0x35, 0x90, 0x38) == 0xE826);
static_assert(gb18030_table_checks::cell(0xFE, 0x66) == 0x9FB6 && gb18030_table_checks::four(0x82, 0x35, 0x90, 0x39) == 0xE82B);
static_assert(gb18030_table_checks::cell(0xFE, 0x67) == 0x9FB7 && gb18030_table_checks::four(0x82, 0x35, 0x91, 0x30) == 0xE82C);
static_assert(gb18030_table_checks::cell(0xFE, 0x6D) == 0x9FB8 && gb18030_table_checks::four(0x82, 0x35, 0x91, 0x31) == 0xE832);
static_assert(gb18030_table_checks::cell(0xFE, 0x7E) == 0x9FB9 && gb18030_table_checks::four(0x82, 0x35, 0x91, 0x32) == 0xE843);
static_assert(gb18030_table_checks::cell(0xFE, 0x90) == 0x9FBA && gb18030_table_checks::four(0x82, 0x35, 0x91, 0x33) == 0xE854);
static_assert(gb18030_table_checks::cell(0xFE, 0xA0) == 0x9FBB && gb18030_table_checks::four(0x82, 0x35, 0x91, 0x34) == 0xE864);
// Kept from the 2005 edition; and the cells where GBK and GB2312 agree.
static_assert(gb18030_table_checks::cell(0xA8, 0xBC) == 0x1E3F);
static_assert(gb18030_table_checks::cell(0xA1, 0xA4) == 0x00B7 && gb18030_table_checks::cell(0xA1, 0xAA) == 0x2014);
static_assert(gb18030_table_checks::cell(0xD7, 0xFA) == 0xE810 && gb18030_table_checks::cell(0xAA, 0xA1) == 0xE000);
// U+20AC is two bytes here (the byte 0x80 is illegal).
static_assert(unicode_gb18030_pages.code(0x20AC) == 0xA2E3);

// UCS-4 -> bytes: the number stored in `mb`, 1, 2 or 4; 0 only for a surrogate or a value past
// U+10FFFF, which are no scalar values.
inline int ucs4_to_gb18030(uint32_t u, unsigned char *mb)
{
    ICV_ASSERT(mb);
    if (u < 0x80) {
        mb[0] = static_cast<unsigned char>(u);
        return 1;
    }
    uint32_t linear;
    if (u <= 0xFFFF) {
        if (const uint16_t code = unicode_gb18030_pages.code(u)) {
            store_be16(mb, code);
            return 2;
        }
        const int32_t l = gb18030_bmp_linear(u);
        if (l < 0)
            return 0;  // a surrogate
        linear = static_cast<uint32_t>(l);
    } else if (u <= 0x10FFFF) {
        linear = gb18030_supplementary_linear + (u - 0x10000);
    } else {
        return 0;
    }
    const uint32_t inc = gb18030_four_byte_inc(linear);
    mb[0] = static_cast<unsigned char>(inc >> 24);
    mb[1] = static_cast<unsigned char>(inc >> 16);
    mb[2] = static_cast<unsigned char>(inc >> 8);
    mb[3] = static_cast<unsigned char>(inc);
    return 4;
}

inline constexpr bool gb18030_is_digit(uint32_t b)
{
    return b >= 0x30 && b <= 0x39;
}

// The bytes are cut as GB2312's reader cuts them (read_gb2312_char):
//   00-7F                      a character of one byte;
//   81-FE, then 40-7E or 80-FE a character of two bytes;
//   81-FE 30-39 81-FE 30-39    a four-byte code: a character, or illegal (four bytes) where
//                              gb18030_four_byte_ucs has none;
//   81-FE, then anything else  the first byte alone is illegal, and the next one is read again;
//   80, FF                     illegal, one byte.
// A unit that the input ends inside (81-FE last, or 81-FE 30-39 and perhaps 81-FE last) is incomplete.
inline constexpr size_t gb18030_longest_unit = 4;

inline int read_gb18030_char(generic_iconv_state *st, const unsigned char *inbuf, size_t inbytesleft,
                             uint32_t *inc)
{
    ICV_ASSERT(st != NULL && inbuf != NULL && inbytesleft != 0 && st->_errno == 0);
    const unsigned b0 = inbuf[0];
    if (b0 < 0x80) {
        *inc = b0;
        return 1;
    }
    if (!double_byte_is_lead(b0)) {
        st->_errno = EILSEQ;
        return 1;
    }
    if (inbytesleft < 2) {
        st->_errno = EINVAL;
        return 0;
    }
    const unsigned b1 = inbuf[1];
    if (double_byte_is_trail(b1)) {
        *inc = b0 << 8 | b1;
        return 2;
    }
    if (!gb18030_is_digit(b1)) {
        st->_errno = EILSEQ;
        return 1;
    }
    // 81-FE 30-39: four bytes if the rest has the four-byte shape, else the first byte alone.
    if (inbytesleft >= 3 && !double_byte_is_lead(inbuf[2])) {
        st->_errno = EILSEQ;
        return 1;
    }
    if (inbytesleft < 4) {
        st->_errno = EINVAL;
        return 0;
    }
    if (!gb18030_is_digit(inbuf[3])) {
        st->_errno = EILSEQ;
        return 1;
    }
    if (gb18030_four_byte_ucs(gb18030_linear(b0, b1, inbuf[2], inbuf[3])) == 0) {
        st->_errno = EILSEQ;
        return 4;
    }
    *inc = uint32_t{b0} << 24 | b1 << 16 | unsigned{inbuf[2]} << 8 | inbuf[3];
    return 4;
}

inline int output_gb18030_char(generic_iconv_state *st, uint32_t inc, unsigned char *outbuf, size_t outbytesleft)
{
    return output_packed_inc(st, inc, outbuf, outbytesleft);
}

// The scalar value of an inc, 0 when it is none: one byte 00-7F, two bytes of the area, or four bytes
// of the four-byte shape that gb18030_four_byte_ucs gives a value.
inline constexpr uint32_t gb18030_inc_ucs(uint32_t inc)
{
    if (inc < 0x80)
        return inc;
    if (inc <= 0xFFFF) {
        const uint32_t lead = inc >> 8, trail = inc & 0xFF;
        if (!double_byte_is_lead(lead) || !double_byte_is_trail(trail))
            return 0;
        return gb18030_unicode_tab[double_byte_cell_index(lead, trail)];
    }
    const uint32_t b0 = inc >> 24, b1 = inc >> 16 & 0xFF, b2 = inc >> 8 & 0xFF, b3 = inc & 0xFF;
    if (!double_byte_is_lead(b0) || !gb18030_is_digit(b1) || !double_byte_is_lead(b2) || !gb18030_is_digit(b3))
        return 0;
    return gb18030_four_byte_ucs(gb18030_linear(b0, b1, b2, b3));
}

// The contents of gb18030_desc, known at compile time.
inline constexpr encoding_desc gb18030_desc_value = {
    .read_char = read_gb18030_char,
    .output_char = output_gb18030_char,
    .inc_to_ucs4 = packed_inc_to_ucs4<gb18030_inc_ucs>,
    .ucs4_to_inc = ucs4_to_packed_inc<ucs4_to_gb18030>,
};
