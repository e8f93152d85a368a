// The compiled conversion path of the pair GB 18030 -> UCS-2BE: the engine's loop with both codesets'
// operations called directly, and bulk runs that convert the characters needing none of the loop's
// bookkeeping through one table owned by the pair (double_byte_source_runs.h walks the text).
#pragma once

#include "GB18030.h"
#include "UCS-2.h"
#include "double_byte_source_runs.h"
#include "generic_cycle.h"

namespace gb18030_ucs2be {

using double_byte_ucs2be::value_of;

inline constexpr double_byte_source_table<gb18030_source_cells, uint16_t, value_of> runs{};

static_assert(runs.converts_only_characters());
static_assert(runs.entry(0xB0, 0xA1) == value_of(0x554A) && runs.entry(0xAA, 0xA1) == value_of(0xE000) &&
              runs.entry(0xA6, 0xD9) == value_of(0xFE10) && runs.entry('A', 0x80) == value_of('A'));
static_assert(runs.entry(0, 'A') == 0 && runs.entry(0x80, 'A') == 0 && runs.entry(0xFF, 0xA1) == 0 &&
              runs.entry(0x81, 0x7F) == 0 && runs.entry(0x81, 0xFF) == 0 && runs.entry(0x81, 0x30) == 0 &&
              runs.entry(0x90, 0x30) == 0 && runs.entry(0xB0, 0x00) == 0);

}  // namespace gb18030_ucs2be

// Converts, from the cursor on, ASCII, two-byte characters and four-byte codes of a character
// (double_byte_source_run; one beyond the Basic Multilingual Plane, U+FFFE or U+FFFF is a character
// UCS-2BE lacks: "?" or nothing by the flags), and stops in front of anything else: NUL, an illegal
// unit, a lacking character the flags give to the cycle, a first byte at the end of the input.
struct gb18030_ucs2be_ops : double_byte_source_ops<gb18030_desc_value, ucs2be_desc_value,
                                                   double_byte_ucs2be::target<gb18030_ucs2be::runs>, true> {};
