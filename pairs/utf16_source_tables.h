// The run tables of the pairs from UTF-16 to GB2312, GBK and GB 18030 (unit16_source_runs.h): one for
// each target and byte order, shared by the three forms of the source. UTF-16BE and UTF-16LE take the
// table of their order, UTF-16 both. What each code unit becomes inside a run (run_toolkit::two_bytes):
// its bytes in the target, `lacking` for a character the target lacks, `four_bytes` for one whose GB
// 18030 code is four bytes (gb18030_target_runs.h writes them), and `stop` for the units the loop's own
// cycle takes (unit16_source_runs::utf16_common::is_stop: NUL and the surrogates), at
// unit16_source_runs::index_of<Order>(unit). U+FEFF, U+FFFE and U+FFFF are characters: GB 18030 has
// four-byte codes for them, GB2312 and GBK lack them.
#pragma once

#include <bit>
#include <cstdint>

#include "GB18030.h"
#include "GB2312.h"
#include "GBK.h"
#include "gb18030_target_runs.h"
#include "run_toolkit.h"
#include "unit16_source_runs.h"

namespace utf16_source_tables {

struct run_table {
    uint16_t values[0x10000];
};

using unit16_source_runs::index_of;
using unit16_source_runs::utf16_common;

template <std::endian Order>
constexpr run_table make_gb2312_table()
{
    run_table t{};
    run_toolkit::fill_two_byte_target(
        t.values, unicode_gb2312_tab, index_of<Order>,
        [](const gb2312_map &m) { return run_toolkit::two_bytes((m.gb_code >> 8) | 0x80, (m.gb_code & 0xFF) | 0x80); },
        utf16_common::is_stop);
    return t;
}

template <std::endian Order>
constexpr run_table make_gbk_table()
{
    run_table t{};
    run_toolkit::fill_double_byte_target(
        t.values, unicode_gbk_tab, index_of<Order>,
        [](uint32_t u) { return u == gbk_euro ? run_toolkit::single_80 : run_toolkit::lacking; },
        utf16_common::is_stop);
    return t;
}

template <std::endian Order>
constexpr run_table make_gb18030_table()
{
    run_table t{};
    run_toolkit::fill_double_byte_target(
        t.values, unicode_gb18030_tab, index_of<Order>, [](uint32_t) { return run_toolkit::four_bytes; },
        utf16_common::is_stop);
    return t;
}

template <std::endian Order>
inline constexpr run_table gb2312 = make_gb2312_table<Order>();
template <std::endian Order>
inline constexpr run_table gbk = make_gbk_table<Order>();
template <std::endian Order>
inline constexpr run_table gb18030 = make_gb18030_table<Order>();

// The entry of table `t`, of the order `Order`, for the code unit `unit`.
template <std::endian Order>
constexpr uint16_t entry(const run_table &t, uint32_t unit)
{
    return t.values[index_of<Order>(unit)];
}

// The runs' targets.
template <std::endian Order>
struct gb2312_target {
    static constexpr const encoding_desc &desc = gb2312_desc_value;
    static constexpr const uint16_t *values = gb2312<Order>.values;
    static constexpr bool four_bytes = false;
};

template <std::endian Order>
struct gbk_target {
    static constexpr const encoding_desc &desc = gbk_desc_value;
    static constexpr const uint16_t *values = gbk<Order>.values;
    static constexpr bool four_bytes = false;
};

template <std::endian Order>
struct gb18030_target {
    static constexpr const encoding_desc &desc = gb18030_desc_value;
    static constexpr const uint16_t *values = gb18030<Order>.values;
    static constexpr bool four_bytes = true;

    // The four bytes of u, a scalar value with a four-byte code.
    static void put_four_bytes(uint32_t u, unsigned char *out) { gb18030_target_runs::put(u, out); }
};

}  // namespace utf16_source_tables
