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
              utf8_gb2312_runs.bytes['A'] == utf8_gb2312_in_memory('A', 0));
static_assert(utf8_gb2312_runs.bytes[0xFEFF] == utf8_run_lacking && utf8_gb2312_runs.bytes[0x20AC] == utf8_run_lacking &&
              utf8_gb2312_runs.bytes[0xDC00] == utf8_run_stop && utf8_gb2312_runs.bytes[0] == utf8_run_stop);

// For each first byte of a sequence the run decodes, the sequence's length and its smallest code point,
// length | smallest << 8: ASCII but NUL (1), C2-DF (2), E0-EF (3, U+0800: a three-byte sequence below
// is overlong); 0 for every other byte (NUL, continuation bytes, C0, C1, the four-byte leads and F5-FF),
// which the run leaves to the cycle.
struct utf8_lead_table {
    uint32_t entry[256];
};

constexpr utf8_lead_table make_utf8_lead_table()
{
    utf8_lead_table t{};
    for (uint32_t b = 1; b < 0x80; ++b)
        t.entry[b] = 1;
    for (uint32_t b = 0xC2; b < 0xE0; ++b)
        t.entry[b] = 2 | 0x80 << 8;
    for (uint32_t b = 0xE0; b < 0xF0; ++b)
        t.entry[b] = 3 | 0x800 << 8;
    return t;
}

inline constexpr utf8_lead_table utf8_leads = make_utf8_lead_table();
static_assert(utf8_leads.entry[0] == 0 && utf8_leads.entry[0x7F] == 1 && utf8_leads.entry[0x80] == 0 &&
              utf8_leads.entry[0xC1] == 0 && utf8_leads.entry[0xC2] == (2 | 0x80 << 8) &&
              utf8_leads.entry[0xEF] == (3 | 0x800 << 8) && utf8_leads.entry[0xF0] == 0);

// For the first byte of a well-formed sequence of one to three bytes, how far its four bytes from the
// first, loaded big-endian, are shifted to keep the sequence: 24, 16 or 8.
struct utf8_shift_table {
    uint8_t by_lead[256];
};

constexpr utf8_shift_table make_utf8_shift_table()
{
    utf8_shift_table t{};
    for (uint32_t b = 0; b < 256; ++b)
        t.by_lead[b] = static_cast<uint8_t>(b < 0xC0 ? 24 : b < 0xE0 ? 16 : 8);
    return t;
}

inline constexpr utf8_shift_table utf8_shifts = make_utf8_shift_table();

// The code point of a well-formed sequence of one to three bytes, given as its bytes packed big-endian
// (its inc). A continuation byte is 10xxxxxx and a two-byte lead 110xxxxx, so the bits above each
// byte's value bits are zero where the shifts move them, and one formula serves every length.
constexpr uint32_t utf8_run_code_point(uint32_t inc)
{
    return (inc & 0x7F) | ((inc >> 2) & 0xFC0) | ((inc >> 4) & 0xF000);
}
static_assert(utf8_run_code_point('A') == 'A' && utf8_run_code_point(0xC2B7) == 0xB7 &&
              utf8_run_code_point(0xDFBF) == 0x7FF && utf8_run_code_point(0xE5958A) == 0x554A &&
              utf8_run_code_point(0xEFBBBF) == 0xFEFF && utf8_run_code_point(0xE0A080) == 0x800);

struct utf8_gb2312_ops : compiled_ops<utf8_desc_value, gb2312_desc_value> {
    static constexpr bool has_runs = true;
    static void run(generic_iconv_state *st, conversion_cursor &c);
};

// Converts, from the cursor on, the characters of one to three bytes that are one table read each:
// ASCII (16 bytes at a time where a whole block of them is ASCII), characters of GB2312 and, unless the
// flags ask for hex text or a transliteration, characters GB2312 lacks. Stops in front of anything else
// (NUL, a four-byte sequence, an illegal or incomplete one) and commits the cursor once. Every
// character stores two bytes and writes at most as many as it reads, so only the input bytes that begin
// where two bytes of room are left are taken: nothing is written beyond the caller's room, and a
// character that might not fit is left to the cycle, which reports E2BIG exactly where the descriptors
// would.
inline void utf8_gb2312_ops::run(generic_iconv_state *st, conversion_cursor &c)
{
    // The first read of a converter, and of the text after a reset, decides whether a byte-order mark
    // is dropped: that one is the cycle's.
    auto *state = static_cast<utf8_udata *>(st->from_enc_udata);
    if (!state->text_started || c.room < 2)
        return;
    const size_t limit = std::min(c.in_left, c.room - 1);

    // The bytes a lacking character becomes: the replacement text, or nothing when discarded; -1 when
    // the flags need the cycle for it.
    int lacking_len = 1;
    if (st->flags & ICVF_DROP_NON_ID)
        lacking_len = 0;
    else if ((st->flags & ICVF_HEX_NON_ID) || ((st->flags & ICVF_TRANSLIT) && st->translit_fn != nullptr))
        lacking_len = -1;
    static_assert(gb2312_desc_value.non_id_chars_len == sizeof(uint32_t) && gb2312_desc_value.non_id_chars[0] < 0x80);
    const auto replacement = static_cast<unsigned char>(gb2312_desc_value.non_id_chars[0]);

    const uint16_t *const table = utf8_gb2312_runs.bytes;
    const unsigned char *const begin = reinterpret_cast<const unsigned char *>(c.in);
    const unsigned char *const in_end = begin + c.in_left;
    const unsigned char *const end = begin + limit;
    const unsigned char *p = begin;
    unsigned char *const out_begin = reinterpret_cast<unsigned char *>(c.out);
    unsigned char *o = out_begin;
    size_t lacking_bytes = 0;

    // Writes the table value of the code point u, read from `len` bytes; false when the run stops.
    const auto put = [&](uint32_t u, uint32_t len) __attribute__((always_inline)) {
        const uint16_t v = table[u];
        if (v >= utf8_run_markers) [[unlikely]] {
            if (v == utf8_run_stop || lacking_len < 0)
                return false;
            *o = replacement;
            o += lacking_len;
            lacking_bytes += len;
            return true;
        }
        std::memcpy(o, &v, sizeof v);
        o += utf8_gb2312_length(v);
        return true;
    };

    // The characters that start in the first `count` bytes (at most 16) of the 32 at q, which are the
    // input from p (or a copy of its end, padded with NUL). A character starts at every byte that is
    // not a continuation byte; it is one the run decodes when its first byte's length reaches exactly
    // to the next start. Returns the bytes from q to the end of the last character converted, and false
    // in `go_on` when the run has to stop at that point.
    const auto block = [&](const unsigned char *q, uint32_t count, bool &go_on) __attribute__((always_inline)) {
#if defined(__SSE2__)
        const __m128i lo = _mm_loadu_si128(reinterpret_cast<const __m128i *>(q));
        const __m128i hi = _mm_loadu_si128(reinterpret_cast<const __m128i *>(q + 16));
        const __m128i below_c0 = _mm_set1_epi8(static_cast<char>(0xC0));
        // Continuation bytes, 80-BF, are the signed bytes below C0 (-64).
        const uint32_t cont = static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmplt_epi8(lo, below_c0))) |
                              static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmplt_epi8(hi, below_c0))) << 16;
#else
        uint32_t cont = 0;
        for (int i = 0; i < 32; ++i)
            cont |= static_cast<uint32_t>((q[i] & 0xC0) == 0x80) << i;
#endif
        const uint32_t all_starts = ~cont;
        if ((all_starts & 1) == 0) {  // a stray continuation byte
            go_on = false;
            return 0u;
        }
        uint32_t starts = all_starts & ((1u << count) - 1);
        uint32_t done = 0;
        while (starts != 0) {
            const size_t at = static_cast<size_t>(std::countr_zero(starts));
            starts &= starts - 1;
            const uint32_t len = static_cast<uint32_t>(std::countr_zero(all_starts >> at >> 1)) + 1;
            uint32_t four;
            std::memcpy(&four, q + at, sizeof four);
            const uint32_t first_high = std::endian::native == std::endian::little ? __builtin_bswap32(four) : four;
            // Four bytes and more leave the shift at 0 and fail the test of the lead below.
            const uint32_t inc = first_high >> ((32 - 8 * len) & 31);
            const uint32_t u = utf8_run_code_point(inc);
            // The length must be the lead's, the code point not below the lead's smallest (tested
            // together, so that mixed text has no unpredictable branch here).
            const uint32_t lead = utf8_leads.entry[q[at]];
            if (((lead & 0xFF) != len) | (u < (lead >> 8))) [[unlikely]] {
                go_on = false;
                return static_cast<uint32_t>(at);
            }
            if (!put(u, len)) [[unlikely]] {
                go_on = false;
                return static_cast<uint32_t>(at);
            }
            done = static_cast<uint32_t>(at) + len;
        }
        return done;
    };

    bool go_on = true;
    // Whole blocks, while 32 bytes of input are there to look at.
    while (end - p >= 16 && in_end - p >= 32) {
#if defined(__SSE2__)
        const __m128i lo = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
        if (_mm_movemask_epi8(_mm_cmpgt_epi8(lo, _mm_setzero_si128())) == 0xFFFF) {
            _mm_storeu_si128(reinterpret_cast<__m128i *>(o), lo);
            p += 16;
            o += 16;
            continue;
        }
        // The characters that start in the next 32 bytes, when all their sequences are well formed, as
        // the masks of 48 bytes show, are decoded without a test per character: each lead byte is
        // followed by as many continuation bytes as it says, and no byte needs a closer look (NUL, C0,
        // C1, F0-FF, and E0, whose second byte tells overlong forms).
        if (end - p >= 32 && in_end - p >= 48) {
            const __m128i v[3] = {lo, _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + 16)),
                                  _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + 32))};
            const auto mask_of = [&](auto test) __attribute__((always_inline)) {
                return static_cast<uint64_t>(static_cast<uint32_t>(_mm_movemask_epi8(test(v[0])))) |
                       static_cast<uint64_t>(static_cast<uint32_t>(_mm_movemask_epi8(test(v[1])))) << 16 |
                       static_cast<uint64_t>(static_cast<uint32_t>(_mm_movemask_epi8(test(v[2])))) << 32;
            };
            // Unsigned comparisons as signed ones of the bytes with their top bit flipped.
            const __m128i flip = _mm_set1_epi8(static_cast<char>(0x80));
            const __m128i c0 = _mm_set1_epi8(static_cast<char>(0xC0));
            const uint64_t cont = mask_of([&](__m128i x) { return _mm_cmplt_epi8(x, c0); });
            const uint64_t from_c0 = mask_of([&](__m128i x) {
                return _mm_cmpgt_epi8(_mm_xor_si128(x, flip), _mm_set1_epi8(static_cast<char>(0xBF ^ 0x80)));
            });
            const uint64_t from_e0 = mask_of([&](__m128i x) {
                return _mm_cmpgt_epi8(_mm_xor_si128(x, flip), _mm_set1_epi8(static_cast<char>(0xDF ^ 0x80)));
            });
            const uint64_t closer = mask_of([&](__m128i x) {
                const __m128i c0_c1 = _mm_cmpeq_epi8(_mm_and_si128(x, _mm_set1_epi8(static_cast<char>(0xFE))), c0);
                const __m128i f0_up = _mm_cmpgt_epi8(_mm_xor_si128(x, flip), _mm_set1_epi8(static_cast<char>(0xEF ^ 0x80)));
                return _mm_or_si128(_mm_or_si128(c0_c1, f0_up),
                                    _mm_or_si128(_mm_cmpeq_epi8(x, _mm_setzero_si128()),
                                                 _mm_cmpeq_epi8(x, _mm_set1_epi8(static_cast<char>(0xE0)))));
            });
            const uint64_t expected_cont = (from_c0 << 1) | ((from_e0 & ~closer) << 2);
            if (((cont ^ expected_cont) & 0x3FFFFFFFF) == 0 && (closer & 0xFFFFFFFF) == 0) {
                uint32_t starts = static_cast<uint32_t>(~cont);
                bool stopped = false;
                while (starts != 0) {
                    const size_t at = static_cast<size_t>(std::countr_zero(starts));
                    starts &= starts - 1;
                    uint32_t four;
                    std::memcpy(&four, p + at, sizeof four);
                    const uint32_t first_high =
                        std::endian::native == std::endian::little ? __builtin_bswap32(four) : four;
                    const uint32_t shift = utf8_shifts.by_lead[p[at]];
                    if (!put(utf8_run_code_point(first_high >> shift), (32 - shift) / 8)) [[unlikely]] {
                        p += at;
                        stopped = true;
                        break;
                    }
                }
                if (stopped) {
                    go_on = false;
                    break;
                }
                // The next block begins where the last character begun before byte 32 ends: past the
                // continuation bytes that its lead asks for, not past any others.
                const uint64_t own_cont = ((from_c0 & 0xFFFFFFFF) << 1) | ((from_e0 & ~closer & 0xFFFFFFFF) << 2);
                p += 32 + static_cast<size_t>(std::countr_zero(~own_cont >> 32));
                continue;
            }
        }
#endif
        const uint32_t done = block(p, 16, go_on);
        p += done;
        if (!go_on)
            break;
    }
    // The rest through a copy padded with NUL, which ends any sequence the input leaves unfinished.
    while (go_on && p < end) {
        unsigned char tail[32] = {};
        std::memcpy(tail, p, std::min<size_t>(in_end - p, sizeof tail));
        const uint32_t count = static_cast<uint32_t>(std::min<size_t>(end - p, 16));
        const uint32_t done = block(tail, count, go_on);
        p += done;
        if (done == 0)
            break;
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
