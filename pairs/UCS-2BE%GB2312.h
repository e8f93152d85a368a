// The compiled conversion path of the pair UCS-2BE -> GB2312: the engine's loop with both codesets'
// operations called directly, and the bulk run from UCS-2BE (unit16_source_runs.h) over one table owned
// by the pair.
#pragma once

#include <iterator>

#include "GB2312.h"
#include "UCS-2.h"
#include "run_toolkit.h"
#include "unit16_source_runs.h"

namespace ucs2be_gb2312 {

// What each UCS-2 code unit becomes inside a run (run_toolkit::two_bytes): its GB2312 bytes, `stop`
// for the units the loop's own cycle takes (source::is_stop) and `lacking` for the characters GB2312
// lacks, at source::index_of(unit).
struct run_table {
    uint16_t values[0x10000];
};

using source = unit16_source_runs::ucs2be_source;

constexpr run_table make_run_table()
{
    run_table t{};
    run_toolkit::fill_two_byte_target(
        t.values, unicode_gb2312_tab, source::index_of,
        [](const gb2312_map &m) { return run_toolkit::two_bytes((m.gb_code >> 8) | 0x80, (m.gb_code & 0xFF) | 0x80); },
        source::is_stop);
    return t;
}

inline constexpr run_table runs = make_run_table();

// The run's entry for the code unit `unit`.
constexpr uint16_t entry(uint32_t unit)
{
    return runs.values[source::index_of(unit)];
}

static_assert(run_toolkit::two_byte_table_is_well_formed(runs.values, std::size(unicode_gb2312_tab)));
static_assert(entry('A') == 'A' && entry(0x4E2D) == 0xD0D6 && entry(0x3000) == 0xA1A1);
static_assert(entry(0x20AC) == run_toolkit::lacking && entry(0xDC00) == run_toolkit::stop &&
              entry(0) == run_toolkit::stop);

// The run's target.
struct target {
    static constexpr const encoding_desc &desc = gb2312_desc_value;
    static constexpr const uint16_t *values = runs.values;
    static constexpr bool four_bytes = false;
};

}  // namespace ucs2be_gb2312

struct ucs2be_gb2312_ops : unit16_source_runs::ops_base<ucs2be_gb2312::source, gb2312_desc_value> {
    static void run(generic_iconv_state *st, conversion_cursor &c)
    {
        unit16_source_runs::run<ucs2be_gb2312::source, ucs2be_gb2312::target>(st, c);
    }
};
