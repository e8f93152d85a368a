// The compiled conversion path of the pair UTF-8 -> GB2312: the engine's loop with both codesets'
// operations called directly, and bulk runs that convert the characters needing none of the loop's
// bookkeeping through one table owned by the pair.
#pragma once

#include <algorithm>
#include <bit>
#include <cstring>

#include "GB2312.h"
#include "UTF-8.h"
#include "generic_cycle.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// What each code point of the Basic Multilingual Plane becomes inside a run, as the output bytes stand
// in memory, first byte in the low half: 0x01-0x7F themselves, a two-byte character lead | trail << 8.
// Two markers from 0xFF00 up, which no character reaches (a trail byte is at most 0xFE), single out
// the code points a run leaves to the loop's own cycle, `utf8_run_stop` (NUL, surrogates, which a
// well-formed sequence never decodes to), and the characters GB2312 lacks, `utf8_run_lacking` (U+FEFF
// among them: a byte-order mark inside the text is a character).
inline constexpr uint16_t utf8_run_stop = 0xFF00;
inline constexpr uint16_t utf8_run_lacking = 0xFF01;
inline constexpr uint16_t utf8_run_markers = 0xFF00;

struct utf8_gb2312_run_table {
    uint16_t bytes[0x10000];
};

constexpr uint16_t utf8_gb2312_in_memory(uint32_t first, uint32_t second)
{
    return static_cast<uint16_t>(std::endian::native == std::endian::little ? first | second << 8
                                                                            : first << 8 | second);
}

constexpr utf8_gb2312_run_table make_utf8_gb2312_run_table()
{
    utf8_gb2312_run_table t{};
    for (uint32_t u = 0; u < 0x10000; ++u)
        t.bytes[u] = u < 0x80 ? utf8_gb2312_in_memory(u, 0) : utf8_run_lacking;
    for (const gb2312_map &m : unicode_gb2312_tab)
        t.bytes[m.ucs4] = utf8_gb2312_in_memory((m.gb_code >> 8) | 0x80, (m.gb_code & 0xFF) | 0x80);
    t.bytes[0] = utf8_run_stop;
    for (uint32_t u = 0xD800; u <= 0xDFFF; ++u)
        t.bytes[u] = utf8_run_stop;
    return t;
}

inline constexpr utf8_gb2312_run_table utf8_gb2312_runs = make_utf8_gb2312_run_table();

// The output bytes of a table value below the markers: 1 or 2.
constexpr size_t utf8_gb2312_length(uint16_t v)
{
    return std::endian::native == std::endian::little ? 1 + (v > 0xFF) : 1 + ((v & 0xFF) != 0);
}

// Every ASCII code point but NUL is itself, every code point of unicode_gb2312_tab has its two bytes
// (both in A1-FE, the lead at most F7), the markers are where they belong, and nothing else is there.
constexpr bool utf8_gb2312_run_table_is_well_formed()
{
    size_t two_byte = 0;
    for (uint32_t u = 0; u < 0x10000; ++u) {
        const uint16_t v = utf8_gb2312_runs.bytes[u];
        if (u == 0 || (u >= 0xD800 && u <= 0xDFFF)) {
            if (v != utf8_run_stop)
                return false;
            continue;
        }
        if (u < 0x80) {
            if (v != utf8_gb2312_in_memory(u, 0) || utf8_gb2312_length(v) != 1)
                return false;
            continue;
        }
        if (v == utf8_run_lacking)
            continue;
        const uint32_t lead = std::endian::native == std::endian::little ? v & 0xFF : v >> 8;
        const uint32_t trail = std::endian::native == std::endian::little ? v >> 8 : v & 0xFF;
        if (lead < 0xA1 || lead > 0xF7 || trail < 0xA1 || trail > 0xFE || utf8_gb2312_length(v) != 2)
            return false;
        ++two_byte;
    }
    return two_byte == std::size(unicode_gb2312_tab);
}
static_assert(utf8_gb2312_run_table_is_well_formed());
static_assert(utf8_gb2312_runs.bytes[0x554A] == utf8_gb2312_in_memory(0xB0, 0xA1) &&
              utf8_gb2312_runs.bytes[0x3000] == utf8_gb2312_in_memory(0xA1, 0xA1) &&
              utf8_gb2312_runs.bytes[0x41] == utf8_gb2312_in_memory(0x41, 0));
static_assert(utf8_gb2312_runs.bytes[0xFEFF] == utf8_run_lacking && utf8_gb2312_runs.bytes[0x20AC] == utf8_run_lacking &&
              utf8_gb2312_runs.bytes[0xDC00] == utf8_run_stop && utf8_gb2312_runs.bytes[0] == utf8_run_stop);

struct utf8_gb2312_ops : compiled_ops<utf8_desc_value, gb2312_desc_value> {
    static constexpr bool has_runs = true;
    static constexpr size_t run_lookahead = 3;  // it loads four bytes at every character (below)
    static constexpr size_t hex_unit = 1;
    static constexpr size_t longest_char = 4;
    static void run(generic_iconv_state *st, conversion_cursor &c);
};

inline uint32_t utf8_load_be32(const unsigned char *p)
{
    uint32_t v;
    std::memcpy(&v, p, sizeof v);
    return std::endian::native == std::endian::little ? __builtin_bswap32(v) : v;
}

// Converts, from the cursor on, the characters of one to three bytes that are one table read each:
// ASCII (16 bytes at a time where a whole block of them is ASCII), characters of GB2312 and the
// characters GB2312 lacks when the flags replace or discard them. Stops in front of anything else
// (NUL, a four-byte sequence, an illegal or incomplete one, the last three bytes of the input) and
// commits the cursor once. Every character stores two bytes and writes at most as many as it reads, so
// only the input bytes that begin where two bytes of room are left are taken: nothing is written beyond
// the caller's room, and a character that might not fit is left to the cycle, which reports E2BIG
// exactly where the descriptors would.
//
// Text in Chinese is runs of three-byte characters between runs of ASCII: each has a loop of its own,
// so that the branches that choose between them are taken once per run, not once per character.
inline void utf8_gb2312_ops::run(generic_iconv_state *st, conversion_cursor &c)
{
    // The first read of a converter, and of the text after a reset, decides whether a byte-order mark
    // is dropped: that one is the cycle's.
    auto *state = static_cast<utf8_udata *>(st->from_enc_udata);
    if (!state->text_started || c.room < 2 || c.in_left < 4)
        return;

    // The bytes a lacking character becomes: the replacement text, or nothing when discarded; -1 when
    // the flags need the cycle for it.
    const non_id_action lacking = non_id_first_action(st);
    const int lacking_len = lacking == non_id_action::discard ? 0 : lacking == non_id_action::replace ? 1 : -1;
    static_assert(gb2312_desc_value.non_id_chars_len == sizeof(uint32_t) && gb2312_desc_value.non_id_chars[0] < 0x80);
    const auto replacement = static_cast<unsigned char>(gb2312_desc_value.non_id_chars[0]);

    const uint16_t *const table = utf8_gb2312_runs.bytes;
    const unsigned char *const begin = reinterpret_cast<const unsigned char *>(c.in);
    // Characters are taken while they start before `end`: two bytes of room are left for each, and four
    // bytes of input can be loaded at each.
    const unsigned char *const end = begin + std::min(c.in_left - 3, c.room - 1);
    const unsigned char *p = begin;
    unsigned char *const out_begin = reinterpret_cast<unsigned char *>(c.out);
    unsigned char *o = out_begin;
    size_t lacking_bytes = 0;

    // Writes the table value v of a character of `len` bytes; false when the run stops in front of it.
    const auto put = [&](uint16_t v, uint32_t len) __attribute__((always_inline)) {
        if (v >= utf8_run_markers) [[unlikely]] {
            if (v == utf8_run_stop || lacking_len < 0)
                return false;
            if (lacking_len != 0)
                *o++ = replacement;
            lacking_bytes += len;
            return true;
        }
        // Characters of two and three bytes only, which GB2312 has as two.
        std::memcpy(o, &v, sizeof v);
        o += 2;
        return true;
    };

    while (p < end) {
        // A run of ASCII, 16 bytes at a time while they are all ASCII (and not NUL).
        if (p[0] - 1u < 0x7Fu) {
#if defined(__SSE2__)
            while (end - p >= 16) {
                const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
                if (_mm_movemask_epi8(_mm_cmpgt_epi8(x, _mm_setzero_si128())) != 0xFFFF)
                    break;
                _mm_storeu_si128(reinterpret_cast<__m128i *>(o), x);
                p += 16;
                o += 16;
            }
#endif
            while (p < end && p[0] - 1u < 0x7Fu)
                *o++ = *p++;
            continue;
        }

        // A run of three-byte characters: E1-EF (and E0 above its overlong forms) with two continuation
        // bytes. Surrogates (ED A0-BF) reach the table's stop marker.
        uint32_t four = utf8_load_be32(p);
        if ((four & 0xF0C0C000) == 0xE0808000) {
            do {
                const uint32_t u = ((four >> 12) & 0xF000) | ((four >> 10) & 0x0FC0) | ((four >> 8) & 0x3F);
                if (u < 0x800) [[unlikely]]
                    goto stop;
                // Every character of three bytes GB2312 has is two bytes of it.
                const uint16_t v = table[u];
                if (v < utf8_run_markers) [[likely]] {
                    std::memcpy(o, &v, sizeof v);
                    o += 2;
                } else if (!put(v, 3)) {
                    goto stop;
                }
                p += 3;
                if (p >= end)
                    goto stop;
                four = utf8_load_be32(p);
            } while ((four & 0xF0C0C000) == 0xE0808000);
            continue;
        }

        // A two-byte character, C2-DF and one continuation byte.
        if ((four & 0xE0C00000) == 0xC0800000) {
            const uint32_t u = ((four >> 18) & 0x7C0) | ((four >> 16) & 0x3F);
            if (u < 0x80 || !put(table[u], 2))
                break;
            p += 2;
            continue;
        }
        break;  // NUL, a four-byte sequence, or anything illegal
    }
stop:
    if (p == begin)
        return;
    c.in = reinterpret_cast<const char *>(p);
    c.in_left -= static_cast<size_t>(p - begin);
    c.out = reinterpret_cast<char *>(o);
    c.room -= static_cast<size_t>(o - out_begin);
    st->non_id_count += lacking_bytes;
    st->raw_bytes_len = 0;
}
