// Multibyte <-> wide-character methods of the zh_CN.EUC (EUC-CN) locale, with the contract of mbtowc
// and wctomb. A two-byte character's wide value is 0x30000000 | (lead & 0x7F) << 7 | (trail & 0x7F).
#pragma once

#include <cstddef>
#include <cstdint>

#include "encoding_common.h"

extern "C" {
// Returns the bytes of the character (1 or 2), 0 for NUL or for a null `s` (no shift states), or -1:
// for no bytes or an incomplete character with errno untouched, for an illegal sequence with EILSEQ.
ICV_EXPORT int __mbtowc_euc_euccn(void *ctx, uint32_t *pwc, const char *s, size_t n);
// Stores 1 or 2 bytes (room for 2) and returns their number; 0 for a null `s`; -1 when `wc` is no
// EUC-CN character. Never changes errno.
ICV_EXPORT int __wctomb_euc_euccn(void *ctx, char *s, uint32_t wc);
}
