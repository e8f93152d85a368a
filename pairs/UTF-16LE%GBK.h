// The compiled conversion path of the pair UTF-16LE -> GBK: the engine's loop with both codesets'
// operations called directly, and the bulk run from 16-bit code units (unit16_source_runs.h) over the
// GBK table of little-endian UTF-16 (utf16_source_tables.h).
#pragma once

#include <bit>
#include <iterator>

#include "GBK.h"
#include "UTF-16.h"
#include "run_toolkit.h"
#include "unit16_source_runs.h"
#include "utf16_source_tables.h"

namespace utf16le_gbk {

using source = unit16_source_runs::utf16le_source;
inline constexpr const utf16_source_tables::run_table &runs = utf16_source_tables::gbk<std::endian::little>;
using target = utf16_source_tables::gbk_target<std::endian::little>;

// The run's entry for the code unit `unit`.
constexpr uint16_t entry(uint32_t unit)
{
    return runs.values[source::index_of(unit)];
}

static_assert(run_toolkit::table_has_shape(runs.values, {.two_byte = std::size(unicode_gbk_tab),
                                                         .lowest_second = 0x40,
                                                         .single_80 = 1}));
static_assert(entry('A') == 'A' && entry(0x4E2D) == 0xD0D6 && entry(0x4E02) == 0x4081);
static_assert(entry(0x20AC) == run_toolkit::single_80 && entry(0xAC00) == run_toolkit::lacking &&
              entry(0xFEFF) == run_toolkit::lacking && entry(0xFFFF) == run_toolkit::lacking);
static_assert(entry(0xDBFF) == run_toolkit::stop && entry(0xDC00) == run_toolkit::stop &&
              entry(0) == run_toolkit::stop);

}  // namespace utf16le_gbk

struct utf16le_gbk_ops : unit16_source_runs::ops_base<utf16le_gbk::source, gbk_desc_value> {
    static void run(generic_iconv_state *st, conversion_cursor &c)
    {
        unit16_source_runs::run<utf16le_gbk::source, utf16le_gbk::target>(st, c);
    }
};
