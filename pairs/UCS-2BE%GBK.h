// The compiled conversion path of the pair UCS-2BE -> GBK: the engine's loop with both codesets'
// operations called directly, and the bulk run from UCS-2BE (unit16_source_runs.h) over one table owned
// by the pair.
#pragma once

#include <iterator>

#include "GBK.h"
#include "UCS-2.h"
#include "run_toolkit.h"
#include "unit16_source_runs.h"

namespace ucs2be_gbk {

// What each UCS-2 code unit becomes inside a run (run_toolkit::two_bytes): its GBK bytes, the one byte
// 0x80 for U+20AC, `stop` for the units the loop's own cycle takes (source::is_stop) and
// `lacking` for the characters GBK lacks, at source::index_of(unit).
struct run_table {
    uint16_t values[0x10000];
};

using source = unit16_source_runs::ucs2be_source;

constexpr run_table make_run_table()
{
    run_table t{};
    run_toolkit::fill_double_byte_target(
        t.values, unicode_gbk_tab, source::index_of,
        [](uint32_t u) { return u == gbk_euro ? run_toolkit::single_80 : run_toolkit::lacking; },
        source::is_stop);
    return t;
}

inline constexpr run_table runs = make_run_table();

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
              entry(0xDC00) == run_toolkit::stop && entry(0) == run_toolkit::stop);

// The run's target.
struct target {
    static constexpr const encoding_desc &desc = gbk_desc_value;
    static constexpr const uint16_t *values = runs.values;
    static constexpr bool four_bytes = false;
};

}  // namespace ucs2be_gbk

struct ucs2be_gbk_ops : unit16_source_runs::ops_base<ucs2be_gbk::source, gbk_desc_value> {
    static void run(generic_iconv_state *st, conversion_cursor &c)
    {
        unit16_source_runs::run<ucs2be_gbk::source, ucs2be_gbk::target>(st, c);
    }
};
