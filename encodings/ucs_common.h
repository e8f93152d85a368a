// Shared by the Unicode codesets: the private state word that records the byte order of one side.
#pragma once

#include <cstdint>

#include "encoding_common.h"

// Bits 0-3 endianness_assigned (0 not settled, 1 settled), bits 4-7 endianness (0 big-endian),
// bits 8-11 bom_done (1: no byte-order mark is to be written). Bits 12-31 are not used.
using unicode_udata = uint32_t;

inline constexpr unicode_udata UCS_ENDIANNESS_ASSIGNED_MASK = 0x00F;
inline constexpr unicode_udata UCS_ENDIANNESS_MASK = 0x0F0;
inline constexpr unicode_udata UCS_BOM_DONE_MASK = 0xF00;
inline constexpr unicode_udata UCS_FIELDS_MASK = 0xFFF;

inline constexpr uint32_t UCS_BOM = 0xFEFF;

extern "C" {
ICV_EXPORT extern const encoding_desc ucs2be_desc;
}
