// The compiled conversion path of the pair UCS-2BE -> GB2312: the engine's loop with both codesets'
// operations called directly, and bulk runs that convert the characters needing none of the loop's
// bookkeeping through one table owned by the pair.
#pragma once

#include <algorithm>
#include <bit>
#include <cstring>

#include "GB2312.h"
#include "UCS-2.h"
#include "generic_cycle.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// What each UCS-2 code unit becomes inside a run, as the output bytes stand in memory, first byte in the
// low half: 0x01-0x7F themselves, a two-byte character lead | trail << 8. The two markers from 0xFF00
// up, which no character reaches (a trail byte is at most 0xFE), single out the units a run leaves to
// the loop's own cycle, `run_stop` (NUL, the byte-order mark, surrogates, U+FFFE, U+FFFF), and the
// characters GB2312 lacks, `run_lacking`. The table is indexed by the two input bytes loaded as one
// native 16-bit value, so a little-endian machine looks up the byte-swapped unit.
inline constexpr uint16_t run_stop = 0xFF00;
inline constexpr uint16_t run_lacking = 0xFF01;
inline constexpr uint16_t run_markers = 0xFF00;

struct ucs2be_gb2312_run_table {
    uint16_t bytes[0x10000];
};

constexpr uint16_t run_index(uint32_t unit)
{
    const auto u = static_cast<uint16_t>(unit);
    return std::endian::native == std::endian::little ? static_cast<uint16_t>(u << 8 | u >> 8) : u;
}

constexpr ucs2be_gb2312_run_table make_ucs2be_gb2312_run_table()
{
    ucs2be_gb2312_run_table t{};
    for (uint32_t u = 0; u < 0x10000; ++u)
        t.bytes[run_index(u)] = u < 0x80 ? static_cast<uint16_t>(u) : run_lacking;
    for (const gb2312_map &m : unicode_gb2312_tab)
        t.bytes[run_index(m.ucs4)] =
            static_cast<uint16_t>(((m.gb_code >> 8) | 0x80) | (((m.gb_code & 0xFF) | 0x80) << 8));
    t.bytes[run_index(0)] = run_stop;
    t.bytes[run_index(UCS_BOM)] = run_stop;
    for (uint32_t u = 0xD800; u <= 0xDFFF; ++u)
        t.bytes[run_index(u)] = run_stop;
    t.bytes[run_index(0xFFFE)] = run_stop;
    t.bytes[run_index(0xFFFF)] = run_stop;
    return t;
}

inline constexpr ucs2be_gb2312_run_table ucs2be_gb2312_runs = make_ucs2be_gb2312_run_table();

// The run's entry for the code unit `unit`.
constexpr uint16_t run_entry(uint32_t unit)
{
    return ucs2be_gb2312_runs.bytes[run_index(unit)];
}

// A run tells one byte from two by the high half alone: every two-byte value has both bytes in
// 0xA1-0xFE, and neither marker is a character.
constexpr bool run_table_is_well_formed()
{
    size_t two_byte = 0;
    for (uint16_t v : ucs2be_gb2312_runs.bytes) {
        if (v == run_stop || v == run_lacking || (v > 0 && v < 0x80))
            continue;
        if ((v & 0xFF) < 0xA1 || (v & 0xFF) > 0xF7 || (v >> 8) < 0xA1 || (v >> 8) > 0xFE)
            return false;
        ++two_byte;
    }
    return two_byte == std::size(unicode_gb2312_tab);
}
static_assert(run_table_is_well_formed());
static_assert(run_entry('A') == 'A' && run_entry(0x4E2D) == 0xD0D6 && run_entry(0x3000) == 0xA1A1);
static_assert(run_entry(0x20AC) == run_lacking && run_entry(0xDC00) == run_stop && run_entry(0) == run_stop);

// A character GB2312 lacks becomes the target's replacement text, one ASCII character.
static_assert(gb2312_desc_value.non_id_chars_len == sizeof(uint32_t) &&
              gb2312_desc_value.non_id_chars[0] < 0x80);

struct ucs2be_gb2312_ops : compiled_ops<ucs2be_desc_value, gb2312_desc_value> {
    static constexpr bool has_runs = true;
    static constexpr size_t hex_unit = 2;
    static constexpr size_t longest_char = 2;
    static void run(generic_iconv_state *st, conversion_cursor &c);
};

inline uint16_t load_native16(const unsigned char *p)
{
    uint16_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// Stores both bytes of a value below the markers, also the 0 after a one-byte character: only where
// the next store certainly covers that byte.
inline void store_output_pair(unsigned char *out, uint16_t v)
{
    out[0] = static_cast<unsigned char>(v);
    out[1] = static_cast<unsigned char>(v >> 8);
}

// 1 for a one-byte value, 2 for a two-byte one (below the markers).
inline size_t output_length(uint16_t v)
{
    return (uint32_t{v} + 0x1FF00) >> 16;
}

// Stores exactly the bytes of a value below the markers and returns the end of them: the second byte
// goes to the character's last place first, where a one-byte character's own byte then replaces it,
// so no byte after the character changes and no branch is taken.
inline unsigned char *store_output_exact(unsigned char *out, uint16_t v)
{
    const size_t len = output_length(v);
    out[len - 1] = static_cast<unsigned char>(v >> 8);
    out[0] = static_cast<unsigned char>(v);
    return out + len;
}

// Converts, from the cursor on, the characters that are one table read each: ASCII (16 code units at a
// time where a whole block of them is ASCII), two-byte characters and the characters GB2312 lacks when
// the flags replace or discard them. Stops in front of anything else and commits the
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
    const non_id_action lacking = non_id_first_action(st);
    const int lacking_len = lacking == non_id_action::discard ? 0 : lacking == non_id_action::replace ? 1 : -1;
    const auto replacement = static_cast<unsigned char>(gb2312_desc_value.non_id_chars[0]);

    const uint16_t *const table = ucs2be_gb2312_runs.bytes;
    const unsigned char *const begin = reinterpret_cast<const unsigned char *>(c.in);
    const unsigned char *const end = begin + 2 * units;
    const unsigned char *p = begin;
    unsigned char *const out_begin = reinterpret_cast<unsigned char *>(c.out);
    unsigned char *o = out_begin;
    size_t lacking_bytes = 0;

    // Writes the character of table value `v`; false for a unit the run leaves to the cycle.
    const auto put = [&](uint16_t v) __attribute__((always_inline)) {
        if (v < run_markers) [[likely]] {
            o = store_output_exact(o, v);
            return true;
        }
        if (v == run_stop || lacking_len < 0)
            return false;
        if (lacking_len != 0)
            *o++ = replacement;
        lacking_bytes += 2;
        return true;
    };

    // Each block function converts the next 16 units, or returns false (and converts fewer) when the
    // run has to stop.
    //
    // 16 ASCII units at once; false, converting nothing, when they are not all ASCII.
    const auto ascii_block = [&]() __attribute__((always_inline)) {
#if defined(__SSE2__)
        __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
        __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + 16));
        a = _mm_or_si128(_mm_srli_epi16(a, 8), _mm_slli_epi16(a, 8));
        b = _mm_or_si128(_mm_srli_epi16(b, 8), _mm_slli_epi16(b, 8));
        // Units 0x0100-0x7FFF saturate to 0xFF, units from 0x8000 to 0x00: only 0x01-0x7F stay positive
        // bytes.
        const __m128i packed = _mm_packus_epi16(a, b);
        if (_mm_movemask_epi8(_mm_cmpgt_epi8(packed, _mm_setzero_si128())) != 0xFFFF)
            return false;
        _mm_storeu_si128(reinterpret_cast<__m128i *>(o), packed);
        p += 32;
        o += 16;
        return true;
#else
        return false;
#endif
    };

    // Two units at a time. Every character stores two bytes and advances by its length, so a mix of one-
    // and two-byte characters costs no unpredictable branch; the byte a one-byte character stores
    // after itself is covered by the next store. The last character of the block stores exactly its
    // own, so no block leaves a changed byte after its output; where the block stops early, the byte
    // after its output is put back from the room's bytes the block keeps (it starts with 32 bytes of
    // room left, two for each unit). When characters GB2312 lacks are discarded, which stores nothing
    // that could cover the byte, every second character stores exactly. A pair with a marker is taken
    // one unit at a time.
    unsigned char room_bytes[32];
    const auto mixed_block = [&]<bool wide>() __attribute__((always_inline)) {
        unsigned char *const block_out = o;
        std::memcpy(room_bytes, o, sizeof room_bytes);
        const auto stop = [&] {
            *o = room_bytes[o - block_out];  // fewer than 16 units were converted
            return false;
        };
#pragma GCC unroll 8
        for (int pair = 0; pair < 8; ++pair) {
            const uint16_t v0 = table[load_native16(p)];
            const uint16_t v1 = table[load_native16(p + 2)];
            if (std::max(v0, v1) >= run_markers) [[unlikely]] {
                if (!put(v0))
                    return stop();
                p += 2;
                if (!put(v1))
                    return stop();
                p += 2;
                continue;
            }
            store_output_pair(o, v0);
            o += output_length(v0);
            if (wide && pair < 7) {
                store_output_pair(o, v1);
                o += output_length(v1);
            } else {
                o = store_output_exact(o, v1);
            }
            p += 4;
        }
        return true;
    };

    // Text dense in characters GB2312 lacks, which become the replacement: one unit at a time, each
    // written without a branch on whether it is one, all of it arithmetic so that the compiler keeps it
    // so.
    const auto lacking_block = [&]() __attribute__((always_inline)) {
#pragma GCC unroll 4
        for (int unit = 0; unit < 16; ++unit) {
            const uint16_t v = table[load_native16(p)];
            if (v == run_stop) [[unlikely]]
                return false;
            const uint32_t lacks = v == run_lacking;
            const uint32_t mask = 0 - lacks;
            o = store_output_exact(o, static_cast<uint16_t>(v ^ ((v ^ replacement) & mask)));
            lacking_bytes += 2 * lacks;
            p += 2;
        }
        return true;
    };

    // The ASCII blocks are tried only after a block that was all one-byte characters, so that mixed
    // text, whose ASCII stretches are short, pays no mispredicted test for them; the lacking blocks
    // only after a block that held at least two characters GB2312 lacks, and not when they are
    // discarded.
    bool ascii_text = true;
    bool lacking_text = false;
    constexpr size_t dense_lacking = 2 * 2;  // input bytes of two characters
    while (end - p >= 32) {
        if (ascii_text && ascii_block())
            continue;
        const unsigned char *const block_out = o;
        const size_t lacking_before = lacking_bytes;
        const bool whole = lacking_text        ? lacking_block()
                           : lacking_len != 0 ? mixed_block.template operator()<true>()
                                              : mixed_block.template operator()<false>();
        if (!whole)
            break;
        ascii_text = o - block_out == 16;
        lacking_text = lacking_len == 1 && lacking_bytes - lacking_before >= dense_lacking;
    }
    // The last 15 units, one at a time.
    if (end - p < 32) {
        while (p != end && put(table[load_native16(p)]))
            p += 2;
    }
    if (p == begin)
        return;
    c.in = reinterpret_cast<const char *>(p);
    c.in_left -= static_cast<size_t>(p - begin);
    c.out = reinterpret_cast<char *>(o);
    c.room -= static_cast<size_t>(o - out_begin);
    st->non_id_count += lacking_bytes;
    st->raw_bytes_len = 0;
}
