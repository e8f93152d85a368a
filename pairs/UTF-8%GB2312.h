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
#include "run_toolkit.h"

namespace utf8_gb2312 {

// What each code point of the Basic Multilingual Plane becomes inside a run (run_toolkit::two_bytes):
// its GB2312 bytes, `stop` for the code points the loop's own cycle takes (NUL, and surrogates, which a
// well-formed sequence never decodes to) and `lacking` for the characters GB2312 lacks (U+FEFF among
// them: a byte-order mark inside the text is a character). The table is indexed by the code point.
struct run_table {
    uint16_t values[0x10000];
};

constexpr run_table make_run_table()
{
    run_table t{};
    run_toolkit::fill_two_byte_target(
        t.values, unicode_gb2312_tab, [](uint32_t u) { return u; },
        [](const gb2312_map &m) { return run_toolkit::two_bytes((m.gb_code >> 8) | 0x80, (m.gb_code & 0xFF) | 0x80); },
        [](uint32_t u) { return u == 0 || (u >= 0xD800 && u <= 0xDFFF); });
    return t;
}

inline constexpr run_table runs = make_run_table();

static_assert(run_toolkit::two_byte_table_is_well_formed(runs.values, std::size(unicode_gb2312_tab)));
static_assert(runs.values[0x554A] == run_toolkit::two_bytes(0xB0, 0xA1) &&
              runs.values[0x3000] == run_toolkit::two_bytes(0xA1, 0xA1) && runs.values[0x41] == 0x41);
static_assert(runs.values[0xFEFF] == run_toolkit::lacking && runs.values[0x20AC] == run_toolkit::lacking &&
              runs.values[0xDC00] == run_toolkit::stop && runs.values[0] == run_toolkit::stop);

// The input's next four bytes, the first one most significant.
inline uint32_t load_be32(const unsigned char *p)
{
    uint32_t v;
    std::memcpy(&v, p, sizeof v);
    return std::endian::native == std::endian::little ? __builtin_bswap32(v) : v;
}

}  // namespace utf8_gb2312

struct utf8_gb2312_ops : compiled_ops<utf8_desc_value, gb2312_desc_value> {
    static constexpr bool has_runs = true;
    static constexpr size_t run_lookahead = 3;  // it loads four bytes at every character (below)
    static constexpr size_t hex_unit = 1;
    static constexpr size_t longest_char = 4;
    static void run(generic_iconv_state *st, conversion_cursor &c);
};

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
    namespace rt = run_toolkit;
    // The first read of a converter, and of the text after a reset, decides whether a byte-order mark
    // is dropped: that one is the cycle's.
    auto *state = static_cast<utf8_udata *>(st->from_enc_udata);
    if (!state->text_started || c.room < 2 || c.in_left < 4)
        return;

    rt::lacking_rule lacking = rt::lacking_rule_for<gb2312_desc_value>(st);
    const uint16_t *const table = utf8_gb2312::runs.values;
    const unsigned char *const begin = reinterpret_cast<const unsigned char *>(c.in);
    // Characters are taken while they start before `end`: two bytes of room are left for each, and four
    // bytes of input can be loaded at each.
    const unsigned char *const end = begin + std::min(c.in_left - 3, c.room - 1);
    const unsigned char *p = begin;
    unsigned char *o = reinterpret_cast<unsigned char *>(c.out);

    // Writes the table value v of a character of `len` bytes; false when the run stops in front of it.
    const auto put = [&](uint16_t v, uint32_t len) __attribute__((always_inline)) {
        if (v >= rt::markers) [[unlikely]]
            return v != rt::stop && lacking.put(o, len);
        // Characters of two and three bytes only, which GB2312 has as two.
        rt::store_pair(o, v);
        o += 2;
        return true;
    };

    while (p < end) {
        // A run of ASCII, 16 bytes at a time while they are all ASCII (and not NUL).
        if (p[0] - 1u < 0x7Fu) {
            while (end - p >= 16) {
                const rt::block16 x = rt::load(p);
                if (!rt::is_ascii(x))
                    break;
                rt::store(o, x);
                p += 16;
                o += 16;
            }
            while (p < end && p[0] - 1u < 0x7Fu)
                *o++ = *p++;
            continue;
        }

        // A run of three-byte characters: E1-EF (and E0 above its overlong forms) with two continuation
        // bytes. Surrogates (ED A0-BF) reach the table's stop marker.
        uint32_t four = utf8_gb2312::load_be32(p);
        if ((four & 0xF0C0C000) == 0xE0808000) {
            do {
                const uint32_t u = ((four >> 12) & 0xF000) | ((four >> 10) & 0x0FC0) | ((four >> 8) & 0x3F);
                if (u < 0x800) [[unlikely]]
                    goto stop;
                // Every character of three bytes GB2312 has is two bytes of it.
                const uint16_t v = table[u];
                if (v < rt::markers) [[likely]] {
                    rt::store_pair(o, v);
                    o += 2;
                } else if (!put(v, 3)) {
                    goto stop;
                }
                p += 3;
                if (p >= end)
                    goto stop;
                four = utf8_gb2312::load_be32(p);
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
    rt::commit(st, c, p, o, lacking.input_bytes);
}
