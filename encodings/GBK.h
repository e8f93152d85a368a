// GBK (code page 936 as glibc has it): 0x00-0x7F as single bytes, 0x80 the single byte of U+20AC, and
// 21791 characters as a lead byte 0x81-0xFE and a trail byte 0x40-0x7E or 0x80-0xFE. Other bytes are
// cut into illegal units the way GB2312's reader cuts them (read_gbk_char). The inc of a character is
// its bytes packed big-endian. It keeps no private state and has no shift sequences.
//
// The operations and tables are defined here, where a pair binding's compiled conversion path can call
// them directly; GBK.cpp exports the descriptor that points to these same functions.
#pragma once

#include <cerrno>
#include <iterator>

#include "double_byte.h"
#include "encoding_common.h"
#include "generic_iconv.h"

extern "C" {
ICV_EXPORT extern const encoding_desc gbk_desc;
}

// Cell -> Unicode, one value per cell of the two-byte area in cell order; 0: the cell has no character.
inline constexpr uint16_t gbk_unicode_tab[double_byte_cells] = {
#include "gbk_unicode_tab.inc"
};

// Unicode -> GBK, one entry per two-byte character, sorted strictly ascending by ucs.
inline constexpr double_byte_map unicode_gbk_tab[] = {
#include "unicode_gbk_tab.inc"
};

// The one character of the single byte 0x80.
inline constexpr uint32_t gbk_euro = 0x20AC;

inline constexpr size_t gbk_two_byte_characters = 21791;

inline constexpr double_byte_pages<double_byte_page_rows(unicode_gbk_tab)> unicode_gbk_pages =
    make_double_byte_pages<double_byte_page_rows(unicode_gbk_tab)>(unicode_gbk_tab);

namespace gbk_table_checks {

constexpr uint16_t cell(uint32_t lead, uint32_t trail)
{
    return gbk_unicode_tab[double_byte_cell_index(lead, trail)];
}

}  // namespace gbk_table_checks

static_assert(std::size(unicode_gbk_tab) == gbk_two_byte_characters);
static_assert(double_byte_checks::strictly_ascending(unicode_gbk_tab));
static_assert(double_byte_checks::inverse_of(unicode_gbk_tab, gbk_unicode_tab));
static_assert(double_byte_checks::pages_agree(unicode_gbk_pages, unicode_gbk_tab));
// No two-byte character is ASCII or beyond the Basic Multilingual Plane, and U+20AC is only 0x80.
static_assert(unicode_gbk_tab[0].ucs >= 0x80);
static_assert(unicode_gbk_pages.code(gbk_euro) == 0);
static_assert(gbk_table_checks::cell(0x81, 0x40) == 0x4E02);
static_assert(gbk_table_checks::cell(0xA1, 0xA1) == 0x3000);
static_assert(gbk_table_checks::cell(0xA1, 0xA4) == 0x00B7);
static_assert(gbk_table_checks::cell(0xA1, 0xAA) == 0x2014);
static_assert(gbk_table_checks::cell(0xB0, 0xA1) == 0x554A);
static_assert(gbk_table_checks::cell(0xA2, 0xA1) == 0x2170);
static_assert(gbk_table_checks::cell(0xFE, 0x4F) == 0xFA29);
// Empty cells: the user-defined areas, and GB2312's empty D7FA-D7FE.
static_assert(gbk_table_checks::cell(0xAA, 0xA1) == 0 && gbk_table_checks::cell(0xF8, 0xFE) == 0);
static_assert(gbk_table_checks::cell(0xD7, 0xFA) == 0 && gbk_table_checks::cell(0xFE, 0xFE) == 0);

// The Unicode value of the cell of two bytes, 0 when they are no GBK character (out of range or an
// empty cell).
inline constexpr uint32_t gbk_cell_ucs(uint32_t lead, uint32_t trail)
{
    if (!double_byte_is_lead(lead) || !double_byte_is_trail(trail))
        return 0;
    return gbk_unicode_tab[double_byte_cell_index(lead, trail)];
}

// UCS-4 -> bytes. Returns the number stored in `mb`: 1 (ASCII, and 0x80 for U+20AC), 2, or 0 when GBK
// has no identical character.
inline int ucs4_to_gbk(uint32_t u, unsigned char *mb)
{
    ICV_ASSERT(mb);
    if (u < 0x80) {
        mb[0] = static_cast<unsigned char>(u);
        return 1;
    }
    if (u > 0xFFFF)
        return 0;
    if (const uint16_t code = unicode_gbk_pages.code(u)) {
        store_be16(mb, code);
        return 2;
    }
    if (u == gbk_euro) {
        mb[0] = 0x80;
        return 1;
    }
    return 0;
}

// The bytes are cut as GB2312's reader cuts them (read_gb2312_char), so that one text is read the same
// way labelled either:
//   00-7F                      a character of one byte;
//   80                         U+20AC, one byte;
//   81-FE, then 40-7E or 80-FE a unit of two bytes: the cell's character, or illegal if it is empty;
//   81-FE 30-39 81-FE 30-39    the shape of a GB 18030 four-byte code: illegal, four bytes;
//   81-FE, then anything else  the first byte alone is illegal, and the next one is read again;
//   FF                         illegal, one byte.
// A unit that the input ends inside (81-FE last, or 81-FE 30-39 and perhaps 81-FE last) is incomplete.
inline constexpr size_t gbk_longest_unit = 4;

inline int read_gbk_char(generic_iconv_state *st, const unsigned char *inbuf, size_t inbytesleft, uint32_t *inc)
{
    ICV_ASSERT(st != NULL && inbuf != NULL && inbytesleft != 0 && st->_errno == 0);
    const unsigned b0 = inbuf[0];
    if (b0 <= 0x80) {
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
        if (gbk_unicode_tab[double_byte_cell_index(b0, b1)] != 0) {
            *inc = b0 << 8 | b1;
            return 2;
        }
        st->_errno = EILSEQ;
        return 2;
    }
    if (b1 < 0x30 || b1 > 0x39) {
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
    st->_errno = EILSEQ;
    return inbuf[3] >= 0x30 && inbuf[3] <= 0x39 ? 4 : 1;
}

// Reads only produce one-byte and two-byte incs; any other is written byte by byte.
inline int output_gbk_char(generic_iconv_state *st, uint32_t inc, unsigned char *outbuf, size_t outbytesleft)
{
    return output_packed_inc(st, inc, outbuf, outbytesleft);
}

// The scalar value of an inc, 0 when it is none: one byte 00-80, or two bytes of a cell with a character.
inline constexpr uint32_t gbk_inc_ucs(uint32_t inc)
{
    if (inc < 0x80)
        return inc;
    if (inc == 0x80)
        return gbk_euro;
    if (inc > 0xFFFF)
        return 0;
    return gbk_cell_ucs(inc >> 8, inc & 0xFF);
}

inline int gbk_inc_to_ucs4(uint32_t *ucs4, size_t *ucs4_len, uint32_t inc)
{
    const uint32_t value = gbk_inc_ucs(inc);
    if (value == 0 && inc != 0)
        return 0;
    *ucs4 = value;
    *ucs4_len = sizeof(uint32_t);
    return sizeof(uint32_t);
}

inline int ucs4_to_gbk_inc(uint32_t *inc, const uint32_t *ucs4, size_t /*ucs4_len*/)
{
    unsigned char mb[2];
    const int n = ucs4_to_gbk(*ucs4, mb);
    if (n == 0)
        return 0;
    mb_to_inc(mb, static_cast<size_t>(n), inc);
    return sizeof(uint32_t);
}

// The contents of gbk_desc, known at compile time.
inline constexpr encoding_desc gbk_desc_value = {
    .read_char = read_gbk_char,
    .output_char = output_gbk_char,
    .inc_to_ucs4 = gbk_inc_to_ucs4,
    .ucs4_to_inc = ucs4_to_gbk_inc,
};
