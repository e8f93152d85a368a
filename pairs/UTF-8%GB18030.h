// The compiled conversion path of the pair UTF-8 -> GB18030: the engine's loop with both codesets'
// operations called directly, and the bulk run from UTF-8 (utf8_source_runs.h) over one table owned by
// the pair. GB 18030 has every scalar value, so nothing is lacking.
#pragma once

#include <iterator>

#include "GB18030.h"
#include "gb18030_target_runs.h"
#include "UTF-8.h"
#include "run_toolkit.h"
#include "utf8_source_runs.h"

namespace utf8_gb18030 {

// What each code point of the Basic Multilingual Plane becomes inside a run (run_toolkit::two_bytes):
// its GB 18030 bytes when they are one or two, `four_bytes` when they are four (gb18030_target_runs.h
// writes them), and `stop` for the code points the loop's own cycle takes (NUL, and surrogates, which a
// well-formed sequence never decodes to). The table is indexed by the code point.
struct run_table {
    uint16_t values[0x10000];
};

constexpr run_table make_run_table()
{
    run_table t{};
    run_toolkit::fill_double_byte_target(
        t.values, unicode_gb18030_tab, [](uint32_t u) { return u; },
        [](uint32_t) { return run_toolkit::four_bytes; },
        [](uint32_t u) { return u == 0 || (u >= 0xD800 && u <= 0xDFFF); });
    return t;
}

inline constexpr run_table runs = make_run_table();

// Every code point but ASCII, the surrogates and the two-byte characters has a four-byte code.
static_assert(run_toolkit::table_has_shape(
    runs.values, {.two_byte = std::size(unicode_gb18030_tab),
                  .lowest_second = 0x40,
                  .four_bytes = 0x10000 - 0x80 - 0x800 - std::size(unicode_gb18030_tab)}));
static_assert(runs.values[0x554A] == run_toolkit::two_bytes(0xB0, 0xA1) &&
              runs.values[0x4E02] == run_toolkit::two_bytes(0x81, 0x40) && runs.values[0x41] == 0x41);
static_assert(runs.values[0x20AC] == run_toolkit::two_bytes(0xA2, 0xE3) &&
              runs.values[0x0080] == run_toolkit::four_bytes && runs.values[0xFEFF] == run_toolkit::four_bytes &&
              runs.values[0xDC00] == run_toolkit::stop && runs.values[0] == run_toolkit::stop);

// The run's target.
struct target {
    static constexpr const encoding_desc &desc = gb18030_desc_value;
    static constexpr const uint16_t *values = runs.values;
    static constexpr bool single_80 = false;
    static constexpr bool four_bytes = true;

    // The four bytes of u, a code point with a four-byte code.
    static void put_four_bytes(uint32_t u, unsigned char *out) { gb18030_target_runs::put(u, out); }
};

}  // namespace utf8_gb18030

struct utf8_gb18030_ops : utf8_source_runs::ops_base<gb18030_desc_value> {
    static void run(generic_iconv_state *st, conversion_cursor &c)
    {
        utf8_source_runs::run<utf8_gb18030::target>(st, c);
    }
};
