// The compiled conversion path of the pair GBK -> UTF-16LE: the engine's loop with both codesets'
// operations called directly, and bulk runs that convert the characters needing none of the loop's
// bookkeeping through one table owned by the pair (double_byte_source_runs.h walks the text).
#pragma once

#include "GBK.h"
#include "UTF-16.h"
#include "double_byte_source_runs.h"
#include "generic_cycle.h"

namespace gbk_utf16le {

inline constexpr auto value_of = double_byte_utf16::value_of<std::endian::little>;

inline constexpr double_byte_source_table<gbk_source_cells, uint16_t, value_of> runs{};

// Each character's unit low byte first, as it stands in the output.
static_assert(runs.converts_only_characters());
static_assert(runs.entry(0xB0, 0xA1) == run_toolkit::native16(0x4A, 0x55) &&
              runs.entry(0x81, 0x40) == run_toolkit::native16(0x02, 0x4E) &&
              runs.entry(0xFE, 0x4F) == run_toolkit::native16(0x29, 0xFA) &&
              runs.entry('A', 0x80) == run_toolkit::native16(0x41, 0x00));
static_assert(runs.entry(0, 'A') == 0 && runs.entry(0x80, 'A') == 0 && runs.entry(0xA2, 0x40) == 0 &&
              runs.entry(0xFE, 0xFE) == 0 && runs.entry(0x81, 0x7F) == 0 && runs.entry(0x81, 0xFF) == 0 &&
              runs.entry(0x81, 0x30) == 0 && runs.entry(0xFF, 0xA1) == 0 && runs.entry(0xB0, 0x00) == 0);

}  // namespace gbk_utf16le

// Converts, from the cursor on, ASCII and two-byte characters (double_byte_source_run), and stops in
// front of anything else: NUL, 0x80, an empty cell, an illegal unit, a first byte at the end of the
// input.
struct gbk_utf16le_ops
    : double_byte_source_ops<gbk_desc_value, utf16le_desc_value,
                             double_byte_utf16::target<gbk_utf16le::runs, std::endian::little>> {};
