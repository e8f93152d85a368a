// The compiled conversion path of the pair GB 18030 -> UTF-16BE: the engine's loop with both codesets'
// operations called directly, and bulk runs that convert the characters needing none of the loop's
// bookkeeping through one table owned by the pair (double_byte_source_runs.h walks the text).
#pragma once

#include "GB18030.h"
#include "UTF-16.h"
#include "double_byte_source_runs.h"
#include "generic_cycle.h"

namespace gb18030_utf16be {

inline constexpr auto value_of = double_byte_utf16::value_of<std::endian::big>;

inline constexpr double_byte_source_table<gb18030_source_cells, uint16_t, value_of> runs{};

// Each character's unit high byte first, as it stands in the output.
static_assert(runs.converts_only_characters());
static_assert(runs.entry(0xB0, 0xA1) == run_toolkit::native16(0x55, 0x4A) &&
              runs.entry(0xAA, 0xA1) == run_toolkit::native16(0xE0, 0x00) &&
              runs.entry(0xA6, 0xD9) == run_toolkit::native16(0xFE, 0x10) &&
              runs.entry('A', 0x80) == run_toolkit::native16(0x00, 0x41));
static_assert(runs.entry(0, 'A') == 0 && runs.entry(0x80, 'A') == 0 && runs.entry(0xFF, 0xA1) == 0 &&
              runs.entry(0x81, 0x7F) == 0 && runs.entry(0x81, 0xFF) == 0 && runs.entry(0x81, 0x30) == 0 &&
              runs.entry(0x90, 0x30) == 0 && runs.entry(0xB0, 0x00) == 0);

}  // namespace gb18030_utf16be

// Converts, from the cursor on, ASCII, two-byte characters and four-byte codes of a character
// (double_byte_source_run; one beyond the Basic Multilingual Plane becomes a surrogate pair), and
// stops in front of anything else: NUL, an illegal unit, a first byte at the end of the input.
struct gb18030_utf16be_ops
    : double_byte_source_ops<gb18030_desc_value, utf16be_desc_value,
                             double_byte_utf16::target<gb18030_utf16be::runs, std::endian::big>, true> {};
