// GB2312 in its EUC-CN byte form: 0x00-0x7F as single bytes, every other character as a lead byte
// 0xA1-0xF7 and a trail byte 0xA1-0xFE; other bytes are cut into illegal units the way GBK and GB 18030
// text would be (read_gb2312_char). The inc of a character is its bytes packed big-endian. It keeps
// no private state and has no shift sequences.
//
// The operations and tables are defined here, where a pair binding's compiled conversion path can call
// them directly; GB2312.cpp exports the descriptor that points to these same functions.
#pragma once

#include <cerrno>
#include <cstring>
#include <iterator>

#include "encoding_common.h"
#include "generic_iconv.h"
#include "zh_CN.EUC.h"

extern "C" {
ICV_EXPORT extern const encoding_desc gb2312_desc;
}

inline constexpr unsigned char MSB = 0x80;

struct gb2312_map {
    uint32_t ucs4;
    uint32_t gb_code;  // 7-bit form: (row + 0x20) << 8 | (cell + 0x20)
};

// Unicode -> GB 2312, sorted strictly ascending by ucs4.
inline constexpr gb2312_map unicode_gb2312_tab[] = {
#include "unicode_gb2312_tab.inc"
};

// GB 2312 -> Unicode: one entry per cell of lead bytes 0xA1-0xF7 and trail bytes 0xA1-0xFE, indexed by
// (lead - 0xA1) * 94 + (trail - 0xA1), each holding its own cell's gb_code. It is the inverse of
// unicode_gb2312_tab, generated from it; a cell without a character has ucs4 0 (no two-byte cell is
// U+0000, NUL being the one-byte character 0x00).
inline constexpr size_t gb2312_cells = 87 * 94;
inline constexpr gb2312_map gb2312_unicode_tab[] = {
#include "gb2312_unicode_tab.inc"
};

namespace gb2312_table_checks {

constexpr bool strictly_ascending()
{
    for (size_t i = 1; i < std::size(unicode_gb2312_tab); ++i)
        if (unicode_gb2312_tab[i - 1].ucs4 >= unicode_gb2312_tab[i].ucs4)
            return false;
    return true;
}

constexpr bool entry_is(size_t index, uint32_t ucs4, uint32_t gb_code)
{
    return unicode_gb2312_tab[index].ucs4 == ucs4 && unicode_gb2312_tab[index].gb_code == gb_code;
}

constexpr size_t cell_index(uint32_t gb_code)
{
    return ((gb_code >> 8) - 0x21) * 94 + (gb_code & 0xFF) - 0x21;
}

// Each cell holds its own code, and its index lies inside the table for every code in range.
constexpr bool cells_describe_themselves()
{
    for (size_t i = 0; i < std::size(gb2312_unicode_tab); ++i) {
        const uint32_t code = gb2312_unicode_tab[i].gb_code;
        if ((code >> 8) < 0x21 || (code >> 8) > 0x77 || (code & 0xFF) < 0x21 || (code & 0xFF) > 0x7E ||
            cell_index(code) != i)
            return false;
    }
    return true;
}

// Every forward entry's cell holds its value: with as many non-empty cells as forward entries (and the
// forward values distinct), the two tables are exact inverses.
constexpr bool inverse_holds_every_entry()
{
    for (const gb2312_map &m : unicode_gb2312_tab) {
        const uint32_t lead = m.gb_code >> 8, trail = m.gb_code & 0xFF;
        if (lead < 0x21 || lead > 0x77 || trail < 0x21 || trail > 0x7E)
            return false;
        if (gb2312_unicode_tab[cell_index(m.gb_code)].ucs4 != m.ucs4)
            return false;
    }
    return true;
}

constexpr size_t non_empty_cells()
{
    size_t n = 0;
    for (const gb2312_map &m : gb2312_unicode_tab)
        n += m.ucs4 != 0;
    return n;
}

// The value in the cell of EUC-CN bytes lead, trail.
constexpr uint32_t cell_value(unsigned lead, unsigned trail)
{
    return gb2312_unicode_tab[(lead - 0xA1) * 94 + (trail - 0xA1)].ucs4;
}

}  // namespace gb2312_table_checks

static_assert(std::size(unicode_gb2312_tab) == 7450);
static_assert(gb2312_table_checks::strictly_ascending());
static_assert(gb2312_table_checks::entry_is(0, 0x00A4, 0x2168));
static_assert(gb2312_table_checks::entry_is(5, 0x00B7, 0x2124));
static_assert(gb2312_table_checks::entry_is(150, 0x2014, 0x212A));
static_assert(gb2312_table_checks::entry_is(348, 0x3000, 0x2121));
static_assert(gb2312_table_checks::entry_is(584, 0x4E00, 0x523B));
static_assert(gb2312_table_checks::entry_is(1419, 0x554A, 0x3021));
static_assert(gb2312_table_checks::entry_is(7347, 0xE810, 0x577A));
static_assert(gb2312_table_checks::entry_is(7449, 0xFFE5, 0x2324));

static_assert(std::size(gb2312_unicode_tab) == gb2312_cells);
static_assert(gb2312_table_checks::cells_describe_themselves());
static_assert(gb2312_table_checks::inverse_holds_every_entry());
static_assert(gb2312_table_checks::non_empty_cells() == std::size(unicode_gb2312_tab));
static_assert(gb2312_table_checks::cell_value(0xA1, 0xA1) == 0x3000);
static_assert(gb2312_table_checks::cell_value(0xA1, 0xA4) == 0x00B7);
static_assert(gb2312_table_checks::cell_value(0xA1, 0xAA) == 0x2014);
static_assert(gb2312_table_checks::cell_value(0xB0, 0xA1) == 0x554A);
static_assert(gb2312_table_checks::cell_value(0xD7, 0xFA) == 0xE810);
static_assert(gb2312_table_checks::cell_value(0xF7, 0xFE) == 0x9F44);
static_assert(gb2312_table_checks::cell_value(0xAA, 0xA1) == 0);

// Page index of unicode_gb2312_tab, derived from it at compile time so that a lookup is two loads and
// one table read instead of a search. Each 256-code-point page of the Basic Multilingual Plane that has
// entries gets a row holding, per code point, the index of its table entry (gb2312_no_entry where
// there is none); every other page maps to row 0, which holds no entry at all.
inline constexpr uint16_t gb2312_no_entry = 0xFFFF;
static_assert(std::size(unicode_gb2312_tab) < gb2312_no_entry);

constexpr size_t gb2312_populated_pages()
{
    size_t pages = 0;
    uint32_t last = 0xFFFFFFFF;
    for (const gb2312_map &m : unicode_gb2312_tab) {
        if ((m.ucs4 >> 8) != last)
            ++pages;
        last = m.ucs4 >> 8;
    }
    return pages;
}

struct gb2312_page_index {
    uint8_t row_of_page[256];
    uint16_t rows[1 + gb2312_populated_pages()][256];
};

constexpr gb2312_page_index make_gb2312_page_index()
{
    gb2312_page_index pi{};
    for (auto &row : pi.rows)
        for (uint16_t &e : row)
            e = gb2312_no_entry;
    size_t used = 0;
    for (size_t i = 0; i < std::size(unicode_gb2312_tab); ++i) {
        const uint32_t u = unicode_gb2312_tab[i].ucs4;
        if (pi.row_of_page[u >> 8] == 0)
            pi.row_of_page[u >> 8] = static_cast<uint8_t>(++used);
        pi.rows[pi.row_of_page[u >> 8]][u & 0xFF] = static_cast<uint16_t>(i);
    }
    return pi;
}

static_assert(gb2312_populated_pages() < 256);
static_assert(unicode_gb2312_tab[std::size(unicode_gb2312_tab) - 1].ucs4 <= 0xFFFF);
inline constexpr gb2312_page_index unicode_gb2312_pages = make_gb2312_page_index();

inline int gb2312_to_wc(uint32_t *wc, const unsigned char *mb, size_t len)
{
    return __mbtowc_euc_euccn(nullptr, wc, reinterpret_cast<const char *>(mb), len);
}

inline int wc_to_gb2312(unsigned char *mb, uint32_t wc)
{
    return __wctomb_euc_euccn(nullptr, reinterpret_cast<char *>(mb), wc);
}

// Bytes -> UCS-4 through gb2312_unicode_tab. Returns false, storing nothing, for two bytes that are no
// GB 2312 character: an empty cell, or bytes outside A1-F7 A1-FE. The index alone cannot tell the latter,
// since other byte pairs wrap onto it (A3 41 lands on A1FD, A0 FF on A1A1): the cell's own code must
// match the bytes too.
inline bool gb2312_to_ucs4(const unsigned char *mb, size_t len, uint32_t *ucs4)
{
    ICV_ASSERT_TEXT(mb && ((len == 1 && *mb < MSB) || len == 2),
                    "mb && (len == 1 && *mb < MSB) || len == 2");
    if (len == 1) {
        *ucs4 = mb[0];
        return true;
    }
    const unsigned index = unsigned{mb[0]} * 94 + mb[1] - 15295;
    if (index >= gb2312_cells)
        return false;
    const gb2312_map &cell = gb2312_unicode_tab[index];
    if (cell.ucs4 == 0 || (cell.gb_code | 0x8080) != load_be16(mb))
        return false;
    *ucs4 = cell.ucs4;
    return true;
}

// UCS-4 -> bytes through unicode_gb2312_tab. Returns the number of bytes stored in `mb`, 0 when
// GB2312 has no identical character.
inline int ucs4_to_gb2312(uint32_t u, unsigned char *mb)
{
    ICV_ASSERT(mb);
    if (u < 0x80) {
        mb[0] = static_cast<unsigned char>(u);
        return 1;
    }
    if (u > 0xFFFF)
        return 0;
    const uint16_t index = unicode_gb2312_pages.rows[unicode_gb2312_pages.row_of_page[u >> 8]][u & 0xFF];
    if (index == gb2312_no_entry)
        return 0;
    // Lead byte (gb_code >> 8) | 0x80 and trail byte (gb_code & 0xFF) | 0x80, stored as one value.
    store_be16(mb, static_cast<uint16_t>(unicode_gb2312_tab[index].gb_code | 0x8080));
    return 2;
}

// Text labelled GB2312 is often GBK or GB 18030, so the bytes are cut into units of the shape they
// have there, and each unit is one character or one illegal sequence: a unit that is not GB 2312 is
// skipped, replaced or written as hex text whole, and no byte of it is read as a character of its own.
//   00-7F                      a character of one byte;
//   81-FE, then 40-7E or 80-FE a unit of two bytes: a character for lead A1-F7 and trail A1-FE (whether
//                              the cell has a value is gb2312_inc_to_ucs4's business), else illegal;
//   81-FE 30-39 81-FE 30-39    the shape of a GB 18030 four-byte code: illegal, four bytes;
//   81-FE, then anything else  the first byte alone is illegal, and the next one is read again as
//                              itself, so that a newline or a digit after a broken lead is kept;
//   80, FF                     illegal, one byte.
// A unit that the input ends inside (81-FE last, or 81-FE 30-39 and perhaps 81-FE last) is incomplete.
// The most bytes one unit takes: the four-byte shape.
inline constexpr size_t gb2312_longest_unit = 4;

inline constexpr bool gb2312_is_lead(unsigned b)
{
    return b >= 0x81 && b <= 0xFE;
}

inline constexpr bool gb2312_is_digit(unsigned b)
{
    return b >= 0x30 && b <= 0x39;
}

// The second byte of a two-byte unit.
inline constexpr bool gb2312_is_second(unsigned b)
{
    return (b >= 0x40 && b <= 0x7E) || (b >= 0x80 && b <= 0xFE);
}

inline int read_gb2312_char(generic_iconv_state *st, const unsigned char *inbuf, size_t inbytesleft,
                            uint32_t *inc)
{
    ICV_ASSERT(st != NULL && inbuf != NULL && inbytesleft != 0 && st->_errno == 0);
    const unsigned b0 = inbuf[0];
    if (b0 < 0x80) {
        *inc = b0;
        return 1;
    }
    if (!gb2312_is_lead(b0)) {
        st->_errno = EILSEQ;
        return 1;
    }
    if (inbytesleft < 2) {
        st->_errno = EINVAL;
        return 0;
    }
    const unsigned b1 = inbuf[1];
    if (gb2312_is_second(b1)) {
        if (b0 >= 0xA1 && b0 <= 0xF7 && b1 >= 0xA1) {
            *inc = b0 << 8 | b1;
            return 2;
        }
        st->_errno = EILSEQ;
        return 2;
    }
    if (!gb2312_is_digit(b1)) {
        st->_errno = EILSEQ;
        return 1;
    }
    // 81-FE 30-39: four bytes if the rest has the four-byte shape, else the first byte alone.
    if (inbytesleft >= 3 && !gb2312_is_lead(inbuf[2])) {
        st->_errno = EILSEQ;
        return 1;
    }
    if (inbytesleft < 4) {
        st->_errno = EINVAL;
        return 0;
    }
    st->_errno = EILSEQ;
    return gb2312_is_digit(inbuf[3]) ? 4 : 1;
}

inline int read_gb2312_wchar(generic_iconv_state *st, const unsigned char *inbuf, size_t inbytesleft,
                             uint32_t *inc)
{
    ICV_ASSERT(st != NULL && inbuf != NULL && inbytesleft != 0);
    if (inbytesleft < 4) {
        st->_errno = EINVAL;
        return 0;
    }
    uint32_t wc;
    std::memcpy(&wc, inbuf, sizeof wc);
    if (wc == 0) {
        *inc = 0;
        return 4;
    }
    unsigned char mb[4];
    const int n = wc_to_gb2312(mb, wc);
    if (n <= 0) {
        st->_errno = EILSEQ;
        return 4;
    }
    mb_to_inc(mb, static_cast<size_t>(n), inc);
    return 4;
}

inline int output_gb2312_char(generic_iconv_state *st, uint32_t inc, unsigned char *outbuf,
                              size_t outbytesleft)
{
    // One-byte and two-byte incs, all that ucs4_to_gb2312_inc makes, directly; others byte by byte.
    if (inc <= 0xFF) {
        if (outbytesleft >= 1) [[likely]] {
            outbuf[0] = static_cast<unsigned char>(inc);
            return 1;
        }
    } else if (inc <= 0xFFFF) {
        if (outbytesleft >= 2) [[likely]] {
            outbuf[0] = static_cast<unsigned char>(inc >> 8);
            outbuf[1] = static_cast<unsigned char>(inc);
            return 2;
        }
    } else {
        unsigned char mb[4];
        const int n = inc_to_mb(inc, mb);
        if (static_cast<size_t>(n) <= outbytesleft) {
            std::memcpy(outbuf, mb, static_cast<size_t>(n));
            return n;
        }
    }
    st->_errno = E2BIG;
    return 0;
}

inline int output_gb2312_wchar(generic_iconv_state *st, uint32_t inc, unsigned char *outbuf,
                               size_t outbytesleft)
{
    if (outbytesleft < 4) {
        st->_errno = E2BIG;
        return 0;
    }
    unsigned char mb[4];
    const int n = inc_to_mb(inc, mb);
    uint32_t wc = 0;
    gb2312_to_wc(&wc, mb, static_cast<size_t>(n));
    std::memcpy(outbuf, &wc, sizeof wc);
    return 4;
}

inline int gb2312_inc_to_ucs4(uint32_t *ucs4, size_t *ucs4_len, uint32_t inc)
{
    unsigned char mb[4];
    const int n = inc_to_mb(inc, mb);
    uint32_t value;
    if (!gb2312_to_ucs4(mb, static_cast<size_t>(n), &value))
        return 0;
    *ucs4 = value;
    *ucs4_len = sizeof(uint32_t);
    return sizeof(uint32_t);
}

inline int ucs4_to_gb2312_inc(uint32_t *inc, const uint32_t *ucs4, size_t /*ucs4_len*/)
{
    unsigned char mb[2];
    const int n = ucs4_to_gb2312(*ucs4, mb);
    if (n == 0)
        return 0;
    mb_to_inc(mb, static_cast<size_t>(n), inc);
    return sizeof(uint32_t);
}

// The contents of gb2312_desc, known at compile time.
inline constexpr encoding_desc gb2312_desc_value = {
    .read_char = read_gb2312_char,
    .read_wchar = read_gb2312_wchar,
    .output_char = output_gb2312_char,
    .output_wchar = output_gb2312_wchar,
    .inc_to_ucs4 = gb2312_inc_to_ucs4,
    .ucs4_to_inc = ucs4_to_gb2312_inc,
};
