// The compiled conversion path of the pair GBK -> UTF-8: the engine's loop with both codesets'
// operations called directly, and bulk runs that convert the characters needing none of the loop's
// bookkeeping through one table owned by the pair (double_byte_source_runs.h walks the text).
#pragma once

#include "GBK.h"
#include "UTF-8.h"
#include "double_byte_source_runs.h"
#include "generic_cycle.h"

namespace gbk_utf8 {

using double_byte_utf8::value_of;

inline constexpr double_byte_source_table<gbk_source_cells, uint32_t, value_of> runs{};

static_assert(runs.converts_only_characters());
// Hanzi of GB2312's rows and beyond them, both halves of the trails, symbols; and what stops the run:
// NUL, 0x80 (U+20AC, one byte), an empty cell, a second byte that is no trail, a four-byte shape, FF.
static_assert(runs.entry(0xB0, 0xA1) == value_of(0x554A) && runs.entry(0x81, 0x40) == value_of(0x4E02) &&
              runs.entry(0xFE, 0x4F) == value_of(0xFA29) && runs.entry(0xA1, 0xA4) == value_of(0x00B7) &&
              runs.entry('A', 0x80) == value_of('A'));
static_assert(runs.entry(0, 'A') == 0 && runs.entry(0x80, 'A') == 0 && runs.entry(0xA2, 0x40) == 0 &&
              runs.entry(0xFE, 0xFE) == 0 && runs.entry(0x81, 0x7F) == 0 && runs.entry(0x81, 0xFF) == 0 &&
              runs.entry(0x81, 0x30) == 0 && runs.entry(0xFF, 0xA1) == 0 && runs.entry(0xB0, 0x00) == 0);

}  // namespace gbk_utf8

// Converts, from the cursor on, ASCII and two-byte characters (double_byte_source_run), and stops in
// front of anything else: NUL, 0x80, an empty cell, an illegal unit, a first byte at the end of the
// input.
struct gbk_utf8_ops
    : double_byte_source_ops<gbk_desc_value, utf8_desc_value, double_byte_utf8::target<gbk_utf8::runs>> {};
