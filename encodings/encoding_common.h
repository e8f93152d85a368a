// The encoding descriptor: the one record through which the codeset-independent engine reaches a codeset,
// and the helpers shared by byte-oriented codesets.
//
// Vocabulary used below:
//   inc        internal code, an unsigned 32-bit value standing for one character of a codeset. The
//              engine gives three values a meaning of its own: 0 is NUL, 0xFFFFFFFF left by a read means
//              "bytes consumed, no character", and target codes from 0xFFFF0000 up are composition
//              placeholders.
//   UCS-4 text an array of Unicode scalar values, always passed with its length in bytes (4 per value).
//   udata      a codeset's private state block, one malloc block per converter side, opaque to the engine.
//   state      the converter's generic_iconv_state. Codeset operations store the error kind in its
//              `_errno`: E2BIG (output full), EINVAL (incomplete input) or EILSEQ (illegal input). They
//              may also use their own side's udata through it (from_enc_udata for a source operation,
//              to_enc_udata for a target one), as UCS-2 does for its byte-order state; nothing else.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "icv_assert.h"

#define ICV_EXPORT __attribute__((visibility("default")))

struct generic_iconv_state;

// The framework's common texts, in UCS-4.
inline constexpr uint32_t GENERIC_UCS4_NON_ID_CHARS[] = {'?'};
inline constexpr uint32_t GENERIC_NON_ID_UCS4_REPLACE_PREFIX[] = {'N', 'I', '-', '-'};
inline constexpr uint32_t GENERIC_ILLEGAL_UCS4_REPLACE_PREFIX[] = {'I', 'L', '-', '-'};

// 0-15 for "0"-"9", "A"-"F" and "a"-"f"; -1 for every other value, including any value above 0xFF.
inline int ascii_hex_to_int(uint32_t inc)
{
    if (inc >= '0' && inc <= '9')
        return static_cast<int>(inc - '0');
    if (inc >= 'A' && inc <= 'F')
        return static_cast<int>(inc - 'A' + 10);
    if (inc >= 'a' && inc <= 'f')
        return static_cast<int>(inc - 'a' + 10);
    return -1;
}

// A descriptor names, with designated initialisers, only what its codeset has: every text and
// hex_to_int default to the common ones above, every slot that may be null to null.
struct encoding_desc {
    // Target: replacement text for a character that cannot be written. Each of its characters must map
    // through ucs4_to_inc to one inc equal to its own UCS-4 value, because the engine also copies the
    // text unconverted into its group of target incs. Length 0 writes nothing.
    const uint32_t *non_id_chars = GENERIC_UCS4_NON_ID_CHARS;
    size_t non_id_chars_len = sizeof GENERIC_UCS4_NON_ID_CHARS;  // bytes of non_id_chars

    // Source: the four-character prefixes hex restoration looks for ("NI--", "IL--"). Exactly the first
    // four characters are compared with source incs, value for value; the lengths are never read.
    const uint32_t *non_id_prefix = GENERIC_NON_ID_UCS4_REPLACE_PREFIX;
    size_t non_id_prefix_len = sizeof GENERIC_NON_ID_UCS4_REPLACE_PREFIX;
    const uint32_t *illegal_prefix = GENERIC_ILLEGAL_UCS4_REPLACE_PREFIX;
    size_t illegal_prefix_len = sizeof GENERIC_ILLEGAL_UCS4_REPLACE_PREFIX;

    // Source: 0-15 for an inc that is a hexadecimal digit, -1 for any other inc.
    int (*hex_to_int)(uint32_t inc) = ascii_hex_to_int;

    // Both, may be null (no private state). Receives the address of the side's udata field: allocates
    // the block with malloc when the field is null, then puts the state into its initial condition.
    // Returns > 0 on success; on allocation failure sets errno to ENOMEM and returns -1. Called at set-up
    // and again at the end of every reset. The engine frees the block with free().
    int (*init_udata)(void **udata) = nullptr;

    // Both, may be null. save_udata records the current private state as the rollback point;
    // restore_udata returns to it. Source: saved before every character, restored when a call ends with
    // an error pending or a speculative read is abandoned. Target: saved before each output group,
    // restored when a write of the group fails.
    void (*save_udata)(void *udata) = nullptr;
    void (*restore_udata)(void *udata) = nullptr;

    // Source: reads one character at `in` (at least 1 byte available, `_errno` 0 on entry). Outcomes:
    //   character        stores its inc, returns the bytes it occupies (> 0); NUL must be inc 0;
    //   no character     returns the bytes consumed and leaves *inc at 0xFFFFFFFF (a byte-order mark);
    //   incomplete input sets EINVAL, returns 0;
    //   illegal input    sets EILSEQ, returns the bytes (>= 1) to skip when discarding or replacing.
    int (*read_char)(generic_iconv_state *st, const unsigned char *in, size_t avail, uint32_t *inc);
    // Source: the same contract for input in the locale's 32-bit wide-character form. May be null unless
    // the converter's from_wchar is set.
    int (*read_wchar)(generic_iconv_state *st, const unsigned char *in, size_t avail, uint32_t *inc) = nullptr;

    // Target: writes the bytes of one inc. Returns the bytes written (> 0); with too little room writes
    // nothing, sets E2BIG and returns 0.
    int (*output_char)(generic_iconv_state *st, uint32_t inc, unsigned char *out, size_t room);
    // Target: the same in wide-character form; may be null unless the converter's to_wchar is set.
    int (*output_wchar)(generic_iconv_state *st, uint32_t inc, unsigned char *out, size_t room) = nullptr;

    // Target, may be null (no such sequence): writes the bytes that return the output to its initial
    // shift state and returns their number; with too little room sets E2BIG.
    int (*output_reset)(generic_iconv_state *st, unsigned char *out, size_t room) = nullptr;

    // Source: stores the UCS-4 form of an inc and its length in bytes; returns > 0, or <= 0 (writing
    // nothing) when the inc has no UCS-4 value, which makes the character illegal.
    int (*inc_to_ucs4)(uint32_t *ucs4, size_t *ucs4_len, uint32_t inc);

    // Target: converts the first character of a UCS-4 text (at least 4 bytes) into one inc and returns 4;
    // returns 0 and stores nothing when the target has no identical character.
    int (*ucs4_to_inc)(uint32_t *inc, const uint32_t *ucs4, size_t ucs4_len);
};

// Two bytes as one 16-bit value, first byte most significant, and back. Whole 16-bit accesses let the
// compiler see through a store followed by a load of the same two bytes.
inline uint16_t load_be16(const unsigned char *p)
{
    uint16_t v;
    std::memcpy(&v, p, sizeof v);
    if constexpr (std::endian::native == std::endian::little)
        v = __builtin_bswap16(v);
    return v;
}

inline void store_be16(unsigned char *p, uint16_t v)
{
    if constexpr (std::endian::native == std::endian::little)
        v = __builtin_bswap16(v);
    std::memcpy(p, &v, sizeof v);
}

// Packs up to four bytes, first byte most significant. A count of 0 gives 0.
inline void mb_to_inc(const unsigned char *mb, size_t len, uint32_t *inc)
{
    ICV_ASSERT(len <= 4);
    if (len == 2) {
        *inc = load_be16(mb);
        return;
    }
    uint32_t v = 0;
    for (size_t i = 0; i < len; ++i)
        v = (v << 8) | mb[i];
    *inc = v;
}

// Unpacks an inc from its most significant non-zero byte down (inc 0 gives one zero byte) into `mb`,
// which has room for 4 bytes; returns the number of bytes written, 1 to 4.
inline int inc_to_mb(uint32_t inc, unsigned char *mb)
{
    const int n = (inc >> 24) ? 4 : (inc >> 16) ? 3 : (inc >> 8) ? 2 : 1;
    for (int i = 0; i < n; ++i)
        mb[i] = static_cast<unsigned char>(inc >> (8 * (n - 1 - i)));
    return n;
}
