// The compiled conversion path of the pair UTF-8 -> GBK: the engine's loop with both codesets'
// operations called directly, and the bulk run from UTF-8 (utf8_source_runs.h) over one table owned by
// the pair.
#pragma once

#include <iterator>

#include "GBK.h"
#include "UTF-8.h"
#include "run_toolkit.h"
#include "utf8_source_runs.h"

namespace utf8_gbk {

// What each code point of the Basic Multilingual Plane becomes inside a run (run_toolkit::two_bytes):
// its GBK bytes, `byte_80` for U+20AC (the one byte 0x80), `stop` for the code points the loop's own cycle takes
// (NUL, and surrogates, which a well-formed sequence never decodes to) and `lacking` for the
// characters GBK lacks (U+FEFF among them: a byte-order mark inside the text is a character). The
// table is indexed by the code point.
struct run_table {
    uint16_t values[0x10000];
};

constexpr run_table make_run_table()
{
    run_table t{};
    run_toolkit::fill_double_byte_target(
        t.values, unicode_gbk_tab, [](uint32_t u) { return u; },
        [](uint32_t u) { return u == gbk_euro ? run_toolkit::byte_80 : run_toolkit::lacking; },
        [](uint32_t u) { return u == 0 || (u >= 0xD800 && u <= 0xDFFF); });
    return t;
}

inline constexpr run_table runs = make_run_table();

static_assert(run_toolkit::table_has_shape(runs.values, {.two_byte = std::size(unicode_gbk_tab),
                                                         .lowest_second = 0x40,
                                                         .single_80 = 1}));
static_assert(runs.values[0x554A] == run_toolkit::two_bytes(0xB0, 0xA1) &&
              runs.values[0x4E02] == run_toolkit::two_bytes(0x81, 0x40) && runs.values[0x41] == 0x41);
static_assert(runs.values[0x20AC] == run_toolkit::byte_80 && runs.values[0xFEFF] == run_toolkit::lacking &&
              runs.values[0xDC00] == run_toolkit::stop && runs.values[0] == run_toolkit::stop);

// The run's target.
struct target {
    static constexpr const encoding_desc &desc = gbk_desc_value;
    static constexpr const uint16_t *values = runs.values;
    static constexpr bool single_80 = true;
    static constexpr bool four_bytes = false;
};

}  // namespace utf8_gbk

struct utf8_gbk_ops : utf8_source_runs::ops_base<gbk_desc_value> {
    static void run(generic_iconv_state *st, conversion_cursor &c) { utf8_source_runs::run<utf8_gbk::target>(st, c); }
};
