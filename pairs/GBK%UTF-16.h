// The compiled conversion path of the pair GBK -> UTF-16: the engine's loop with both codesets'
// operations called directly, and bulk runs that convert the characters needing none of the loop's
// bookkeeping through one table owned by the pair (double_byte_source_runs.h walks the text).
//
// UTF-16 writes the mark FE FF in front of the first character of the text, then big-endian units:
// the first character is the cycle's, which writes the mark, and the runs take over after it.
#pragma once

#include "GBK.h"
#include "UTF-16.h"
#include "double_byte_source_runs.h"
#include "generic_cycle.h"

namespace gbk_utf16 {

inline constexpr auto value_of = double_byte_utf16::value_of<std::endian::big>;

inline constexpr double_byte_source_table<gbk_source_cells, uint16_t, value_of> runs{};

// Each character's unit high byte first, as it stands in the output.
static_assert(runs.converts_only_characters());
static_assert(runs.entry(0xB0, 0xA1) == run_toolkit::native16(0x55, 0x4A) &&
              runs.entry(0x81, 0x40) == run_toolkit::native16(0x4E, 0x02) &&
              runs.entry(0xFE, 0x4F) == run_toolkit::native16(0xFA, 0x29) &&
              runs.entry('A', 0x80) == run_toolkit::native16(0x00, 0x41));
static_assert(runs.entry(0, 'A') == 0 && runs.entry(0x80, 'A') == 0 && runs.entry(0xA2, 0x40) == 0 &&
              runs.entry(0xFE, 0xFE) == 0 && runs.entry(0x81, 0x7F) == 0 && runs.entry(0x81, 0xFF) == 0 &&
              runs.entry(0x81, 0x30) == 0 && runs.entry(0xFF, 0xA1) == 0 && runs.entry(0xB0, 0x00) == 0);

}  // namespace gbk_utf16

// Converts, from the cursor on, ASCII and two-byte characters (double_byte_source_run), and stops in
// front of anything else: NUL, 0x80, an empty cell, an illegal unit, a first byte at the end of the
// input.
struct gbk_utf16_ops
    : double_byte_source_ops<gbk_desc_value, utf16_desc_value,
                             double_byte_utf16::target<gbk_utf16::runs, std::endian::big>> {};
