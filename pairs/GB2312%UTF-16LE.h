// The compiled conversion path of the pair GB2312 -> UTF-16LE: the engine's loop with both codesets'
// operations called directly, and bulk runs that convert the characters needing none of the loop's
// bookkeeping through one table owned by the pair (double_byte_source_runs.h walks the text).
#pragma once

#include "GB2312.h"
#include "UTF-16.h"
#include "double_byte_source_runs.h"
#include "generic_cycle.h"

namespace gb2312_utf16le {

inline constexpr auto value_of = double_byte_utf16::value_of<std::endian::little>;

inline constexpr double_byte_source_table<gb2312_source_cells, uint16_t, value_of> runs{};

// Each character's unit low byte first, as it stands in the output.
static_assert(runs.converts_only_characters());
static_assert(runs.entry(0xB0, 0xA1) == run_toolkit::native16(0x4A, 0x55) &&
              runs.entry(0xA1, 0xA1) == run_toolkit::native16(0x00, 0x30) &&
              runs.entry(0xD7, 0xFA) == run_toolkit::native16(0x10, 0xE8) &&
              runs.entry('A', 0xB0) == run_toolkit::native16(0x41, 0x00));
static_assert(runs.entry(0, 'A') == 0 && runs.entry(0xAA, 0xA1) == 0 && runs.entry(0xA1, 0x41) == 0 &&
              runs.entry(0xA1, 0xFF) == 0 && runs.entry(0xF8, 0xA1) == 0 && runs.entry(0x80, 0xA1) == 0 &&
              runs.entry(0x81, 0x40) == 0 && runs.entry(0x81, 0x30) == 0 && runs.entry(0xB0, 0x00) == 0);

}  // namespace gb2312_utf16le

// Converts, from the cursor on, ASCII and two-byte characters (double_byte_source_run), and stops in
// front of anything else: NUL, an empty cell, an illegal unit, a first byte at the end of the input.
struct gb2312_utf16le_ops
    : double_byte_source_ops<gb2312_desc_value, utf16le_desc_value,
                             double_byte_utf16::target<gb2312_utf16le::runs, std::endian::little>> {};
