// The compiled conversion path of the pair GB2312 -> UTF-8: the engine's loop with both codesets'
// operations called directly, and bulk runs that convert the characters needing none of the loop's
// bookkeeping through one table owned by the pair (double_byte_source_runs.h walks the text).
#pragma once

#include "GB2312.h"
#include "UTF-8.h"
#include "double_byte_source_runs.h"
#include "generic_cycle.h"

namespace gb2312_utf8 {

using double_byte_utf8::value_of;

inline constexpr double_byte_source_table<gb2312_source_cells, uint32_t, value_of> runs{};

static_assert(runs.converts_only_characters());
static_assert(runs.entry(0xB0, 0xA1) == value_of(0x554A) && runs.entry(0xA1, 0xA4) == value_of(0x00B7) &&
              runs.entry('A', 0xB0) == value_of('A'));
static_assert(runs.entry(0, 'A') == 0 && runs.entry(0xAA, 0xA1) == 0 && runs.entry(0xA1, 0x41) == 0 &&
              runs.entry(0xA1, 0xFF) == 0 && runs.entry(0xF8, 0xA1) == 0 && runs.entry(0x81, 0x40) == 0 &&
              runs.entry(0x81, 0x30) == 0 && runs.entry(0xB0, 0x00) == 0);

}  // namespace gb2312_utf8

// Converts, from the cursor on, ASCII and two-byte characters (double_byte_source_run), and stops in
// front of anything else: NUL, an empty cell, an illegal unit, a first byte at the end of the input.
struct gb2312_utf8_ops
    : double_byte_source_ops<gb2312_desc_value, utf8_desc_value, double_byte_utf8::target<gb2312_utf8::runs>> {};
