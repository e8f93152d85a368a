// The compiled conversion path of the pair UTF-8 -> GB2312: the engine's loop with both codesets'
// operations called directly, and the bulk run from UTF-8 (utf8_source_runs.h) over one table owned by
// the pair.
#pragma once

#include <iterator>

#include "GB2312.h"
#include "UTF-8.h"
#include "run_toolkit.h"
#include "utf8_source_runs.h"

namespace utf8_gb2312 {

// What each code point of the Basic Multilingual Plane becomes inside a run (run_toolkit::two_bytes):
// its GB2312 bytes, `stop` for the code points the loop's own cycle takes (NUL, and surrogates, which a
// well-formed sequence never decodes to) and `lacking` for the characters GB2312 lacks (U+FEFF among
// them: a byte-order mark inside the text is a character). The table is indexed by the code point.
struct run_table {
    uint16_t values[0x10000];
};

constexpr run_table make_run_table()
{
    run_table t{};
    run_toolkit::fill_two_byte_target(
        t.values, unicode_gb2312_tab, [](uint32_t u) { return u; },
        [](const gb2312_map &m) { return run_toolkit::two_bytes((m.gb_code >> 8) | 0x80, (m.gb_code & 0xFF) | 0x80); },
        [](uint32_t u) { return u == 0 || (u >= 0xD800 && u <= 0xDFFF); });
    return t;
}

inline constexpr run_table runs = make_run_table();

static_assert(run_toolkit::two_byte_table_is_well_formed(runs.values, std::size(unicode_gb2312_tab)));
static_assert(runs.values[0x554A] == run_toolkit::two_bytes(0xB0, 0xA1) &&
              runs.values[0x3000] == run_toolkit::two_bytes(0xA1, 0xA1) && runs.values[0x41] == 0x41);
static_assert(runs.values[0xFEFF] == run_toolkit::lacking && runs.values[0x20AC] == run_toolkit::lacking &&
              runs.values[0xDC00] == run_toolkit::stop && runs.values[0] == run_toolkit::stop);

// The run's target.
struct target {
    static constexpr const encoding_desc &desc = gb2312_desc_value;
    static constexpr const uint16_t *values = runs.values;
    static constexpr bool single_80 = false;
    static constexpr bool four_bytes = false;
};

}  // namespace utf8_gb2312

struct utf8_gb2312_ops : utf8_source_runs::ops_base<gb2312_desc_value> {
    static void run(generic_iconv_state *st, conversion_cursor &c)
    {
        utf8_source_runs::run<utf8_gb2312::target>(st, c);
    }
};
