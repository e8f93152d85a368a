// The compiled conversion path of the pair UTF-16LE -> GB2312: the engine's loop with both codesets'
// operations called directly, and the bulk run from 16-bit code units (unit16_source_runs.h) over the
// GB2312 table of little-endian UTF-16 (utf16_source_tables.h).
#pragma once

#include <bit>
#include <iterator>

#include "GB2312.h"
#include "UTF-16.h"
#include "run_toolkit.h"
#include "unit16_source_runs.h"
#include "utf16_source_tables.h"

namespace utf16le_gb2312 {

using source = unit16_source_runs::utf16le_source;
inline constexpr const utf16_source_tables::run_table &runs = utf16_source_tables::gb2312<std::endian::little>;
using target = utf16_source_tables::gb2312_target<std::endian::little>;

// The run's entry for the code unit `unit`.
constexpr uint16_t entry(uint32_t unit)
{
    return runs.values[source::index_of(unit)];
}

static_assert(run_toolkit::two_byte_table_is_well_formed(runs.values, std::size(unicode_gb2312_tab)));
static_assert(entry('A') == 'A' && entry(0x4E2D) == 0xD0D6 && entry(0x3000) == 0xA1A1);
static_assert(entry(0x20AC) == run_toolkit::lacking && entry(0xFEFF) == run_toolkit::lacking &&
              entry(0xFFFE) == run_toolkit::lacking && entry(0xFFFF) == run_toolkit::lacking);
static_assert(entry(0xD800) == run_toolkit::stop && entry(0xDFFF) == run_toolkit::stop &&
              entry(0) == run_toolkit::stop);

}  // namespace utf16le_gb2312

struct utf16le_gb2312_ops : unit16_source_runs::ops_base<utf16le_gb2312::source, gb2312_desc_value> {
    static void run(generic_iconv_state *st, conversion_cursor &c)
    {
        unit16_source_runs::run<utf16le_gb2312::source, utf16le_gb2312::target>(st, c);
    }
};
