// The two-byte area that GBK and GB 18030 share: a lead byte 0x81-0xFE and a trail byte 0x40-0x7E or
// 0x80-0xFE, 126 x 190 cells. A cell's index is its place in byte order, so a table of one entry per
// cell is read directly, with no search. Also shared: the page index that takes Unicode to a two-byte
// code, the compile-time checks of a pair of tables, and the output of a packed inc.
#pragma once

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "encoding_common.h"
#include "generic_iconv.h"

inline constexpr size_t double_byte_leads = 126;
inline constexpr size_t double_byte_trails = 190;
inline constexpr size_t double_byte_cells = double_byte_leads * double_byte_trails;

inline constexpr bool double_byte_is_lead(uint32_t b)
{
    return b >= 0x81 && b <= 0xFE;
}

inline constexpr bool double_byte_is_trail(uint32_t b)
{
    return (b >= 0x40 && b <= 0x7E) || (b >= 0x80 && b <= 0xFE);
}

// The index of the cell of a lead and a trail byte that are in range (0x7F is no trail, so the trails
// above it close the gap).
inline constexpr size_t double_byte_cell_index(uint32_t lead, uint32_t trail)
{
    return (lead - 0x81) * double_byte_trails + trail - 0x40 - (trail > 0x7F);
}

// The two bytes of a cell, lead << 8 | trail: the inverse of double_byte_cell_index.
inline constexpr uint16_t double_byte_cell_code(size_t index)
{
    const size_t lead = 0x81 + index / double_byte_trails, offset = index % double_byte_trails;
    return static_cast<uint16_t>(lead << 8 | (0x40 + offset + (offset >= 0x3F)));
}

// One two-byte character of a Unicode -> codeset table: code = lead << 8 | trail.
struct double_byte_map {
    uint16_t ucs;
    uint16_t code;
};

static_assert(double_byte_cell_index(0x81, 0x40) == 0);
static_assert(double_byte_cell_index(0x81, 0x7E) == 0x3E);
static_assert(double_byte_cell_index(0x81, 0x80) == 0x3F);
static_assert(double_byte_cell_index(0xFE, 0xFE) == double_byte_cells - 1);
static_assert(double_byte_cell_code(0) == 0x8140 && double_byte_cell_code(0x3E) == 0x817E &&
              double_byte_cell_code(0x3F) == 0x8180 && double_byte_cell_code(double_byte_cells - 1) == 0xFEFE);

// Unicode -> two-byte code through a page index built at compile time from a table sorted by ucs: each
// 256-code-point page of the Basic Multilingual Plane that has entries gets a row holding, per code
// point, its code (0 where there is none: no code is 0); every other page maps to row 0, which is
// empty. A lookup is two loads.
template <size_t Rows>
struct double_byte_pages {
    uint8_t row_of_page[256];
    uint16_t rows[Rows][256];

    // The code of u (at most 0xFFFF), 0 when the table has none.
    constexpr uint16_t code(uint32_t u) const { return rows[row_of_page[u >> 8 & 0xFF]][u & 0xFF]; }
};

// The rows a page index of `tab` takes: one per populated page and the empty row 0.
template <size_t N>
constexpr size_t double_byte_page_rows(const double_byte_map (&tab)[N])
{
    size_t rows = 1;
    for (size_t i = 0; i < N; ++i)
        rows += i == 0 || (tab[i].ucs >> 8) != (tab[i - 1].ucs >> 8);
    return rows;
}

template <size_t Rows, size_t N>
constexpr double_byte_pages<Rows> make_double_byte_pages(const double_byte_map (&tab)[N])
{
    static_assert(Rows <= 256, "a row number is one byte");
    double_byte_pages<Rows> pi{};
    uint8_t used = 0;
    for (size_t i = 0; i < N; ++i) {
        const uint32_t page = tab[i].ucs >> 8;
        if (pi.row_of_page[page] == 0)
            pi.row_of_page[page] = ++used;
        pi.rows[pi.row_of_page[page]][tab[i].ucs & 0xFF] = tab[i].code;
    }
    return pi;
}

// Checks of a pair of tables, for their static_asserts: `cells` has one value per cell (0: none), `tab`
// is the Unicode -> code table.
namespace double_byte_checks {

template <size_t N>
constexpr bool strictly_ascending(const double_byte_map (&tab)[N])
{
    for (size_t i = 1; i < N; ++i)
        if (tab[i - 1].ucs >= tab[i].ucs)
            return false;
    return true;
}

// Every entry's code is a cell of the area and that cell holds the entry's ucs; with as many non-empty
// cells as entries (whose ucs are distinct when the table ascends), the two tables are exact inverses.
template <size_t N>
constexpr bool inverse_of(const double_byte_map (&tab)[N], const uint16_t (&cells)[double_byte_cells])
{
    for (const double_byte_map &m : tab) {
        if (!double_byte_is_lead(m.code >> 8u) || !double_byte_is_trail(m.code & 0xFFu) ||
            cells[double_byte_cell_index(m.code >> 8u, m.code & 0xFFu)] != m.ucs)
            return false;
    }
    size_t non_empty = 0;
    for (uint16_t u : cells)
        non_empty += u != 0;
    return non_empty == N;
}

// The page index gives every entry's code and nothing for code points the table lacks.
template <size_t Rows, size_t N>
constexpr bool pages_agree(const double_byte_pages<Rows> &pi, const double_byte_map (&tab)[N])
{
    size_t found = 0;
    for (const double_byte_map &m : tab)
        found += pi.code(m.ucs) == m.code;
    size_t filled = 0;
    for (const auto &row : pi.rows)
        for (uint16_t code : row)
            filled += code != 0;
    return found == N && filled == N;
}

}  // namespace double_byte_checks

// Writes a packed inc of 1 to 4 bytes (the inc of a character of a double-byte codeset), or reports
// E2BIG writing nothing. One and two bytes, nearly all text, go directly.
inline int output_packed_inc(generic_iconv_state *st, uint32_t inc, unsigned char *out, size_t room)
{
    if (inc <= 0xFF) {
        if (room >= 1) [[likely]] {
            out[0] = static_cast<unsigned char>(inc);
            return 1;
        }
    } else if (inc <= 0xFFFF) {
        if (room >= 2) [[likely]] {
            store_be16(out, static_cast<uint16_t>(inc));
            return 2;
        }
    } else {
        unsigned char mb[4];
        const int n = inc_to_mb(inc, mb);
        if (static_cast<size_t>(n) <= room) {
            std::memcpy(out, mb, static_cast<size_t>(n));
            return n;
        }
    }
    st->_errno = E2BIG;
    return 0;
}
