// The compiled conversion path of the pair UCS-2BE -> GB18030: the engine's loop with both codesets'
// operations called directly, and the bulk run from UCS-2BE (unit16_source_runs.h) over one table owned
// by the pair. GB 18030 has every character of UCS-2, so nothing is lacking.
#pragma once

#include <iterator>

#include "GB18030.h"
#include "gb18030_target_runs.h"
#include "UCS-2.h"
#include "run_toolkit.h"
#include "unit16_source_runs.h"

namespace ucs2be_gb18030 {

// What each UCS-2 code unit becomes inside a run (run_toolkit::two_bytes): its GB 18030 bytes when they
// are one or two, `four_bytes` when they are four (gb18030_target_runs.h writes them), and `stop` for
// the units the loop's own cycle takes (source::is_stop), at source::index_of(unit).
struct run_table {
    uint16_t values[0x10000];
};

using source = unit16_source_runs::ucs2be_source;

constexpr run_table make_run_table()
{
    run_table t{};
    run_toolkit::fill_double_byte_target(
        t.values, unicode_gb18030_tab, source::index_of, [](uint32_t) { return run_toolkit::four_bytes; },
        source::is_stop);
    return t;
}

inline constexpr run_table runs = make_run_table();

// The run's entry for the code unit `unit`.
constexpr uint16_t entry(uint32_t unit)
{
    return runs.values[source::index_of(unit)];
}

// Every unit but ASCII, the surrogates, U+FEFF, U+FFFE, U+FFFF and the two-byte characters has a
// four-byte code.
static_assert(run_toolkit::table_has_shape(
    runs.values, {.two_byte = std::size(unicode_gb18030_tab),
                  .lowest_second = 0x40,
                  .four_bytes = 0x10000 - 0x80 - 0x800 - 3 - std::size(unicode_gb18030_tab)}));
static_assert(entry('A') == 'A' && entry(0x4E2D) == 0xD0D6 && entry(0x4E02) == 0x4081 &&
              entry(0x20AC) == run_toolkit::two_bytes(0xA2, 0xE3));
static_assert(entry(0x0080) == run_toolkit::four_bytes && entry(0xFFFD) == run_toolkit::four_bytes &&
              entry(0xFEFF) == run_toolkit::stop && entry(0xDC00) == run_toolkit::stop && entry(0) == run_toolkit::stop);

// The run's target.
struct target {
    static constexpr const encoding_desc &desc = gb18030_desc_value;
    static constexpr const uint16_t *values = runs.values;
    static constexpr bool four_bytes = true;

    // The four bytes of u, a code unit with a four-byte code.
    static void put_four_bytes(uint32_t u, unsigned char *out) { gb18030_target_runs::put(u, out); }
};

}  // namespace ucs2be_gb18030

struct ucs2be_gb18030_ops : unit16_source_runs::ops_base<ucs2be_gb18030::source, gb18030_desc_value> {
    static void run(generic_iconv_state *st, conversion_cursor &c)
    {
        unit16_source_runs::run<ucs2be_gb18030::source, ucs2be_gb18030::target>(st, c);
    }
};
