// The bulk run of every pair from UTF-8 to a target whose characters a table of one value per code
// point of the Basic Multilingual Plane gives (run_toolkit::two_bytes): GB2312, GBK, GB 18030. The
// pair's header holds its table and names it, with what its target adds, in a record:
//
//   struct target {
//       static constexpr const encoding_desc &desc = ...;      // the target, for its replacement text
//       static constexpr const uint16_t *values = ...;         // the table, indexed by the code point
//       static constexpr bool single_80 = ...;                 // entries of run_toolkit::byte_80 (GBK)
//       static constexpr bool four_bytes = ...;                // entries of run_toolkit::four_bytes and
//       static void put_four_bytes(uint32_t u, unsigned char *out);  // their four bytes, which four-byte
//   };                                                         //   sequences of UTF-8 also get (GB 18030)
#pragma once

#include <algorithm>
#include <bit>
#include <cstring>

#include "UTF-8.h"
#include "generic_cycle.h"
#include "run_toolkit.h"

namespace utf8_source_runs {

// The input's next four bytes, the first one most significant.
inline uint32_t load_be32(const unsigned char *p)
{
    uint32_t v;
    std::memcpy(&v, p, sizeof v);
    return std::endian::native == std::endian::little ? __builtin_bswap32(v) : v;
}

// The ops of a pair from UTF-8 to Target's codeset: a run loads four bytes at every character.
template <const encoding_desc &To>
struct ops_base : compiled_ops<utf8_desc_value, To> {
    static constexpr bool has_runs = true;
    static constexpr size_t run_lookahead = 3;
    static constexpr size_t hex_unit = 1;
    static constexpr size_t longest_char = 4;
};

// Writes the four bytes of u, a character of `len` input bytes at p, for a run that started at `begin`
// on the cursor `c` and has written up to `o`; false, writing nothing, when they might not fit. The
// characters the run takes after it, those that start before `end`, have two bytes of room each.
template <class Target>
inline bool put_four(const conversion_cursor &c, const unsigned char *begin, const unsigned char *p, size_t len,
                     uint32_t u, unsigned char *&o, const unsigned char *&end)
{
    const size_t room = c.room - static_cast<size_t>(o - reinterpret_cast<unsigned char *>(c.out));
    if (room < 4)
        return false;
    Target::put_four_bytes(u, o);
    o += 4;
    const size_t next = static_cast<size_t>(p - begin) + len;
    end = begin + std::min(c.in_left - 3, next + (room - 4) - 1);
    return true;
}

// Converts, from the cursor on, the characters of one to three bytes that are one table read each:
// ASCII (16 bytes at a time where a whole block of them is ASCII), characters of the target and the
// characters the target lacks when the flags replace or discard them; for a target of four-byte codes
// also those, and the four-byte sequences. Stops in front of anything else (NUL, a four-byte sequence
// the target has no code for, an illegal or incomplete sequence, the last three bytes of the input)
// and commits the cursor once. A character of at most two output bytes stores two and writes at most
// as many as it reads, so only the input bytes that begin where two bytes of room are left are taken:
// nothing is written beyond the caller's room, and a character that might not fit is left to the
// cycle, which reports E2BIG exactly where the descriptors would. A four-byte code is written only
// where four bytes of room are left, and the bytes taken after it are bounded again by the room it
// left.
//
// Text in Chinese is runs of three-byte characters between runs of ASCII: each has a loop of its own,
// so that the branches that choose between them are taken once per run, not once per character.
template <class Target>
inline void run(generic_iconv_state *st, conversion_cursor &c)
{
    namespace rt = run_toolkit;
    // The first read of a converter, and of the text after a reset, decides whether a byte-order mark
    // is dropped: that one is the cycle's.
    auto *state = static_cast<utf8_udata *>(st->from_enc_udata);
    if (!state->text_started || c.room < 2 || c.in_left < 4)
        return;

    rt::lacking_rule lacking = rt::lacking_rule_for<Target::desc>(st);
    const uint16_t *const table = Target::values;
    const unsigned char *const begin = reinterpret_cast<const unsigned char *>(c.in);
    // Characters are taken while they start before `end`: two bytes of room are left for each, and four
    // bytes of input can be loaded at each.
    const unsigned char *end = begin + std::min(c.in_left - 3, c.room - 1);
    const unsigned char *p = begin;
    unsigned char *o = reinterpret_cast<unsigned char *>(c.out);

    // Writes the table value v of the character u of `len` bytes; false when the run stops in front of
    // it.
    const auto put = [&](uint16_t v, [[maybe_unused]] uint32_t u, uint32_t len) __attribute__((always_inline)) {
        if (v >= rt::markers) [[unlikely]] {
            if constexpr (Target::four_bytes) {
                if (v == rt::four_bytes)
                    return put_four<Target>(c, begin, p, len, u, o, end);
            }
            if constexpr (Target::single_80) {
                if (v == rt::byte_80) {
                    *o++ = 0x80;
                    return true;
                }
            }
            return v != rt::stop && lacking.put(o, len);
        }
        // Characters of two and three bytes only, which the target has as two.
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
        uint32_t four = load_be32(p);
        if ((four & 0xF0C0C000) == 0xE0808000) {
            do {
                const uint32_t u = ((four >> 12) & 0xF000) | ((four >> 10) & 0x0FC0) | ((four >> 8) & 0x3F);
                if (u < 0x800) [[unlikely]]
                    goto stop;
                // Every character of three bytes the target has as two bytes is one store; the markers
                // take put's way.
                const uint16_t v = table[u];
                if (v < rt::markers) [[likely]] {
                    rt::store_pair(o, v);
                    o += 2;
                } else if (!put(v, Target::four_bytes ? u : 0, 3)) {
                    goto stop;
                }
                p += 3;
                if (p >= end)
                    goto stop;
                four = load_be32(p);
            } while ((four & 0xF0C0C000) == 0xE0808000);
            continue;
        }

        // A two-byte character, C2-DF and one continuation byte.
        if ((four & 0xE0C00000) == 0xC0800000) {
            const uint32_t u = ((four >> 18) & 0x7C0) | ((four >> 16) & 0x3F);
            if (u < 0x80 || !put(table[u], Target::four_bytes ? u : 0, 2))
                break;
            p += 2;
            continue;
        }

        // A four-byte character, F0-F4 and three continuation bytes, of U+10000-U+10FFFF.
        if constexpr (Target::four_bytes) {
            if ((four & 0xF8C0C0C0) == 0xF0808080) {
                const uint32_t u = ((four >> 6) & 0x1C0000) | ((four >> 4) & 0x3F000) | ((four >> 2) & 0xFC0) |
                                   (four & 0x3F);
                if (u < 0x10000 || u > 0x10FFFF || !put_four<Target>(c, begin, p, 4, u, o, end))
                    break;
                p += 4;
                continue;
            }
        }
        break;  // NUL, a four-byte sequence, or anything illegal
    }
stop:
    rt::commit(st, c, p, o, lacking.input_bytes);
}

}  // namespace utf8_source_runs
