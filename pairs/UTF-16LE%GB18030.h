// The compiled conversion path of the pair UTF-16LE -> GB18030: the engine's loop with both codesets'
// operations called directly, and the bulk run from 16-bit code units (unit16_source_runs.h) over the
// GB 18030 table of little-endian UTF-16 (utf16_source_tables.h).
#pragma once

#include <bit>
#include <iterator>

#include "GB18030.h"
#include "UTF-16.h"
#include "run_toolkit.h"
#include "unit16_source_runs.h"
#include "utf16_source_tables.h"

namespace utf16le_gb18030 {

using source = unit16_source_runs::utf16le_source;
inline constexpr const utf16_source_tables::run_table &runs = utf16_source_tables::gb18030<std::endian::little>;
using target = utf16_source_tables::gb18030_target<std::endian::little>;

// The run's entry for the code unit `unit`.
constexpr uint16_t entry(uint32_t unit)
{
    return runs.values[source::index_of(unit)];
}

// Every unit but ASCII, the surrogates and the two-byte characters has a four-byte code.
static_assert(run_toolkit::table_has_shape(
    runs.values, {.two_byte = std::size(unicode_gb18030_tab),
                  .lowest_second = 0x40,
                  .four_bytes = 0x10000 - 0x80 - 0x800 - std::size(unicode_gb18030_tab)}));
static_assert(entry('A') == 'A' && entry(0x4E2D) == 0xD0D6 && entry(0x4E02) == 0x4081 &&
              entry(0x20AC) == run_toolkit::two_bytes(0xA2, 0xE3));
static_assert(entry(0x0080) == run_toolkit::four_bytes && entry(0xFEFF) == run_toolkit::four_bytes &&
              entry(0xFFFE) == run_toolkit::four_bytes && entry(0xFFFF) == run_toolkit::four_bytes);
static_assert(entry(0xD800) == run_toolkit::stop && entry(0xDC00) == run_toolkit::stop &&
              entry(0) == run_toolkit::stop);

}  // namespace utf16le_gb18030

struct utf16le_gb18030_ops : unit16_source_runs::ops_base<utf16le_gb18030::source, gb18030_desc_value> {
    static void run(generic_iconv_state *st, conversion_cursor &c)
    {
        unit16_source_runs::run<utf16le_gb18030::source, utf16le_gb18030::target>(st, c);
    }
};
