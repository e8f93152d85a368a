// The compiled conversion path of the pair UCS-2BE -> GB2312: the engine's loop with both codesets'
// operations called directly, and bulk runs that convert the characters needing none of the loop's
// bookkeeping through one table owned by the pair.
#pragma once

#include <algorithm>
#include <cstring>

#include "GB2312.h"
#include "UCS-2.h"
#include "generic_cycle.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// What each UCS-2 code unit becomes inside a run, as the output bytes stand in memory, first byte in the
// low half: 0x01-0x7F themselves, a two-byte character lead | trail << 8. `run_stop` marks the units a
// run leaves to the loop's own cycle (NUL, the byte-order mark, surrogates, U+FFFE, U+FFFF),
// `run_lacking` the characters GB2312 lacks.
inline constexpr uint16_t run_stop = 0;
inline constexpr uint16_t run_lacking = 0xFFFF;

struct ucs2be_gb2312_run_table {
    uint16_t bytes[0x10000];
};

constexpr ucs2be_gb2312_run_table make_ucs2be_gb2312_run_table()
{
    ucs2be_gb2312_run_table t{};
    for (uint32_t u = 0; u < 0x10000; ++u)
        t.bytes[u] = u < 0x80 ? static_cast<uint16_t>(u) : run_lacking;
    for (const gb2312_map &m : unicode_gb2312_tab)
        t.bytes[m.ucs4] = static_cast<uint16_t>(((m.gb_code >> 8) | 0x80) | (((m.gb_code & 0xFF) | 0x80) << 8));
    t.bytes[0] = run_stop;
    t.bytes[UCS_BOM] = run_stop;
    for (uint32_t u = 0xD800; u <= 0xDFFF; ++u)
        t.bytes[u] = run_stop;
    t.bytes[0xFFFE] = run_stop;
    t.bytes[0xFFFF] = run_stop;
    return t;
}

inline constexpr ucs2be_gb2312_run_table ucs2be_gb2312_runs = make_ucs2be_gb2312_run_table();

// A run tells one byte from two by the high half alone: every two-byte value has both bytes in
// 0xA1-0xFE, and neither marker is a character.
constexpr bool run_table_is_well_formed()
{
    size_t two_byte = 0;
    for (uint16_t v : ucs2be_gb2312_runs.bytes) {
        if (v == run_stop || v == run_lacking || v < 0x80)
            continue;
        if ((v & 0xFF) < 0xA1 || (v & 0xFF) > 0xF7 || (v >> 8) < 0xA1 || (v >> 8) > 0xFE)
            return false;
        ++two_byte;
    }
    return two_byte == std::size(unicode_gb2312_tab);
}
static_assert(run_table_is_well_formed());
static_assert(ucs2be_gb2312_runs.bytes['A'] == 'A' && ucs2be_gb2312_runs.bytes[0x4E2D] == 0xD0D6);
static_assert(ucs2be_gb2312_runs.bytes[0x20AC] == run_lacking && ucs2be_gb2312_runs.bytes[0xDC00] == run_stop);

// A character GB2312 lacks becomes the target's replacement text, one ASCII character.
static_assert(gb2312_desc_value.non_id_chars_len == sizeof(uint32_t) && gb2312_desc_value.non_id_chars[0] < 0x80);

struct ucs2be_gb2312_ops : compiled_ops<ucs2be_desc_value, gb2312_desc_value> {
    static constexpr bool has_runs = true;
    static void run(generic_iconv_state *st, conversion_cursor &c);
};

inline void store_output_pair(unsigned char *out, uint16_t v)
{
    out[0] = static_cast<unsigned char>(v);
    out[1] = static_cast<unsigned char>(v >> 8);
}

// Converts, from the cursor on, the characters that are one table read each: ASCII (16 code units at a
// time where a whole block of them is ASCII), two-byte characters and, unless the flags ask for hex
// text or a transliteration, characters GB2312 lacks. Stops in front of anything else and commits the
// cursor once. Only as many units are taken as have room for two bytes each, so nothing is written
// beyond the caller's room and a character that might not fit is left to the cycle, which reports
// E2BIG exactly where the descriptors would.
inline void ucs2be_gb2312_ops::run(generic_iconv_state *st, conversion_cursor &c)
{
    // The first read of a converter settles the source's byte order: that one is the cycle's.
    if ((*static_cast<const unicode_udata *>(st->from_enc_udata) & UCS_ENDIANNESS_ASSIGNED_MASK) == 0)
        return;
    const size_t units = std::min(c.in_left, c.room) / 2;
    if (units == 0)
        return;

    // The bytes a lacking character becomes: the replacement text, or nothing when discarded; -1 when
    // the flags need the cycle for it.
    int lacking_len = 1;
    if (st->flags & ICVF_DROP_NON_ID)
        lacking_len = 0;
    else if ((st->flags & ICVF_HEX_NON_ID) || ((st->flags & ICVF_TRANSLIT) && st->translit_fn != nullptr))
        lacking_len = -1;
    const auto replacement = static_cast<unsigned char>(gb2312_desc_value.non_id_chars[0]);

    const uint16_t *const table = ucs2be_gb2312_runs.bytes;
    const unsigned char *const begin = reinterpret_cast<const unsigned char *>(c.in);
    const unsigned char *const end = begin + 2 * units;
    const unsigned char *p = begin;
    unsigned char *const out_begin = reinterpret_cast<unsigned char *>(c.out);
    unsigned char *o = out_begin;
    size_t lacking_bytes = 0;

    while (p != end) {
#if defined(__SSE2__)
        if (end - p >= 32) {
            __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
            __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + 16));
            a = _mm_or_si128(_mm_srli_epi16(a, 8), _mm_slli_epi16(a, 8));
            b = _mm_or_si128(_mm_srli_epi16(b, 8), _mm_slli_epi16(b, 8));
            // Units 0x0100-0x7FFF saturate to 0xFF, units from 0x8000 to 0x00: only 0x01-0x7F stay
            // positive bytes.
            const __m128i packed = _mm_packus_epi16(a, b);
            if (_mm_movemask_epi8(_mm_cmpgt_epi8(packed, _mm_setzero_si128())) == 0xFFFF) {
                _mm_storeu_si128(reinterpret_cast<__m128i *>(o), packed);
                p += 32;
                o += 16;
                continue;
            }
        }
#endif
        // Up to 16 units one at a time. Every character stores two bytes and advances by its length,
        // so a mix of one- and two-byte characters costs no unpredictable branch.
        const unsigned char *const block_end = end - p > 32 ? p + 32 : end;
        do {
            const uint16_t v = table[load_be16(p)];
            if (static_cast<uint16_t>(v + 1) <= 1) [[unlikely]] {
                if (v == run_stop || lacking_len < 0)
                    goto done;
                *o = replacement;
                o += lacking_len;
                lacking_bytes += 2;
                p += 2;
                continue;
            }
            store_output_pair(o, v);
            o += 1 + (v > 0xFF);
            p += 2;
        } while (p != block_end);
    }
done:
    if (p == begin)
        return;
    c.in = reinterpret_cast<const char *>(p);
    c.in_left -= static_cast<size_t>(p - begin);
    c.out = reinterpret_cast<char *>(o);
    c.room -= static_cast<size_t>(o - out_begin);
    st->non_id_count += lacking_bytes;
    st->raw_bytes_len = 0;
}
