// The bulk run of every pair from a source of 16-bit code units (UCS-2BE, UTF-16BE, UTF-16LE and
// UTF-16) to a target whose characters a table of one value per code unit gives
// (run_toolkit::two_bytes): GB2312, GBK, GB 18030. The table is indexed by the two input bytes loaded
// as one native 16-bit value (index_of), so a source of each byte order has a table of its own, laid
// out for its bytes. The pair's header holds its table and names it, with what its target adds, in a
// record:
//
//   struct target {
//       static constexpr const encoding_desc &desc = ...;      // the target, for its replacement text
//       static constexpr const uint16_t *values = ...;         // the table
//       static constexpr bool four_bytes = ...;                // entries of run_toolkit::four_bytes and
//       static void put_four_bytes(uint32_t u, unsigned char *out);  // their four bytes (GB 18030)
//   };
//
// What the run needs of the source is its record below (ucs2be_source, utf16_fixed_source,
// utf16_source): the units the cycle takes, whether a surrogate pair is one character, and when the
// text has started, from which point on every other unit is a character of its own. The one byte 0x80
// (run_toolkit::single_80, GBK's U+20AC) needs nothing of the run: every value is stored by its
// length.
#pragma once

#include <algorithm>
#include <bit>
#include <cstring>
#include <optional>

#include "UCS-2.h"
#include "UTF-16.h"
#include "generic_cycle.h"
#include "run_toolkit.h"

namespace unit16_source_runs {

// The table index of the code unit `unit` of a source in the byte order `Order`. (One expression: the
// tables are filled at compile time, where every call and statement counts towards the compiler's
// limit.)
template <std::endian Order>
constexpr uint16_t index_of(uint32_t unit)
{
    return Order == std::endian::big ? run_toolkit::native16(unit >> 8 & 0xFF, unit & 0xFF)
                                     : run_toolkit::native16(unit & 0xFF, unit >> 8 & 0xFF);
}

// The code unit at p in the byte order `Order`.
template <std::endian Order>
[[gnu::always_inline]] inline uint32_t unit_at(const unsigned char *p)
{
    return Order == std::endian::big ? uint32_t{p[0]} << 8 | p[1] : uint32_t{p[1]} << 8 | p[0];
}

// UCS-2BE: no surrogate pairs, and U+FEFF, U+FFFE and U+FFFF are no characters.
struct ucs2be_source {
    static constexpr const encoding_desc &desc = ucs2be_desc_value;
    static constexpr bool fixed_order = true;
    static constexpr std::endian order = std::endian::big;
    static constexpr bool pairs = false;
    static constexpr size_t longest_char = 2;

    static constexpr auto index_of = unit16_source_runs::index_of<order>;

    // The code units the loop's own cycle takes: NUL, the byte-order mark, surrogates, U+FFFE, U+FFFF.
    static constexpr bool is_stop(uint32_t u)
    {
        return u == 0 || u == UCS_BOM || (u >= 0xD800 && u <= 0xDFFF) || u >= 0xFFFE;
    }

    // The first read of a converter settles the source's byte order: that one is the cycle's.
    static bool started(const generic_iconv_state *st)
    {
        return (*static_cast<const unicode_udata *>(st->from_enc_udata) & UCS_ENDIANNESS_ASSIGNED_MASK) != 0;
    }
};

// What the three forms of UTF-16 share: a high surrogate followed by a low one is one character of
// four bytes, and once the text has started (its first read dropped a mark and settled the order)
// U+FEFF, U+FFFE and U+FFFF are characters like any other.
struct utf16_common {
    static constexpr bool pairs = true;
    static constexpr size_t longest_char = 4;

    // The code units the loop's own cycle takes: NUL and the surrogates (a pair the run may take by
    // itself, see run).
    static constexpr bool is_stop(uint32_t u) { return u == 0 || (u >= 0xD800 && u <= 0xDFFF); }

    static bool started(const generic_iconv_state *st) { return utf16_started(st->from_enc_udata); }
};

// UTF-16BE and UTF-16LE, of one order each.
template <std::endian Order>
struct utf16_fixed_source : utf16_common {
    static constexpr const encoding_desc &desc =
        Order == std::endian::big ? utf16be_desc_value : utf16le_desc_value;
    static constexpr bool fixed_order = true;
    static constexpr std::endian order = Order;

    static constexpr auto index_of = unit16_source_runs::index_of<order>;
};

using utf16be_source = utf16_fixed_source<std::endian::big>;
using utf16le_source = utf16_fixed_source<std::endian::little>;

// UTF-16, whose order the first read settles: the state holds it from then on.
struct utf16_source : utf16_common {
    static constexpr const encoding_desc &desc = utf16_desc_value;
    static constexpr bool fixed_order = false;
};

// The ops of a pair from Source to To's codeset.
template <class Source, const encoding_desc &To>
struct ops_base : compiled_ops<Source::desc, To> {
    static constexpr bool has_runs = true;
    static constexpr size_t hex_unit = 2;
    static constexpr size_t longest_char = Source::longest_char;

    static std::optional<std::endian> hex_unit_order(const generic_iconv_state *st)
    {
        if constexpr (Source::fixed_order)
            return Source::order;
        if (!Source::started(st))
            return std::nullopt;
        return utf16_little(st->from_enc_udata) ? std::endian::little : std::endian::big;
    }
};

// The surrogate pair at p, both of its units before `end`: written at o as its four-byte code, or as
// what a character the target lacks becomes when the flags replace or discard it, and p and o moved past
// it. Its four input bytes come with four bytes of room, as much as it writes. False, writing
// nothing, for anything else (a lone surrogate is the cycle's).
template <std::endian Order, class Target>
[[gnu::always_inline]] inline bool surrogate_pair(const unsigned char *&p, const unsigned char *end, unsigned char *&o,
                                                  run_toolkit::lacking_rule &lacking)
{
    if (end - p < 4)
        return false;
    const uint32_t high = unit_at<Order>(p), low = unit_at<Order>(p + 2);
    if (!is_high_surrogate(high) || !is_low_surrogate(low))
        return false;
    if constexpr (Target::four_bytes) {
        Target::put_four_bytes(utf16_pair_value(high, low), o);
        o += 4;
    } else if (!lacking.put(o, 4)) {
        return false;
    }
    p += 4;
    return true;
}

// Converts, from the cursor on, the characters that are one table read each: ASCII (16 code units at a
// time where a whole block of them is ASCII), characters of the target and the characters it lacks
// when the flags replace or discard them; for a target of four-byte codes also those; for a source
// of surrogate pairs the pairs whose character the run can write (a four-byte code, or a character
// the target lacks). Stops in front of anything else and commits the cursor once. Only as many units
// are taken as have room for two bytes each, so nothing is written beyond the caller's room and a
// character that might not fit is left to the cycle, which reports E2BIG exactly where the
// descriptors would. A four-byte code of one unit takes the room of two units: it is written only
// where the run has them, and the run then ends a unit earlier; a pair has the room of its own two
// units. Once the text has started, its units are in the byte order `Order`, for which Target's table
// is laid out.
template <class Source, std::endian Order, class Target>
inline void run_in_order(generic_iconv_state *st, conversion_cursor &c)
{
    namespace rt = run_toolkit;
    if (!Source::started(st))
        return;
    const size_t units = std::min(c.in_left, c.room) / 2;
    if (units == 0)
        return;

    rt::lacking_rule lacking = rt::lacking_rule_for<Target::desc>(st);
    const uint16_t *const table = Target::values;
    const unsigned char *end = reinterpret_cast<const unsigned char *>(c.in) + 2 * units;
    const unsigned char *p = reinterpret_cast<const unsigned char *>(c.in);
    unsigned char *o = reinterpret_cast<unsigned char *>(c.out);

    // Writes the character of table value `v`; false for a unit the run leaves to the cycle (and to
    // four_byte_unit and surrogate_pair).
    const auto put = [&](uint16_t v) __attribute__((always_inline)) {
        if (v < rt::markers) [[likely]] {
            o = rt::store_exact(o, v);
            return true;
        }
        if constexpr (Target::four_bytes) {
            if (v == rt::four_bytes)
                return false;
        }
        return v != rt::stop && lacking.put(o, 2);
    };

    // The unit at p when its code is four bytes and the run has room for them: written, and the run
    // ends a unit earlier, so that two bytes of room are left for each unit before `end`. False,
    // writing nothing, otherwise.
    [[maybe_unused]] const auto four_byte_unit = [&]() {
        if constexpr (Target::four_bytes) {
            if (end - p < 4 || table[rt::load_native16(p)] != rt::four_bytes)
                return false;
            Target::put_four_bytes(unit_at<Order>(p), o);
            o += 4;
            p += 2;
            end -= 2;
            return true;
        }
        return false;
    };

    // Each block function converts the next 16 units, or returns false (and converts fewer) when the
    // run has to stop.
    //
    // 16 ASCII units at once; false, converting nothing, when they are not all ASCII.
    const auto ascii_block = [&]() __attribute__((always_inline)) {
        if constexpr (Order == std::endian::big) {
            if (!rt::ascii_from_ucs2be(p, o))
                return false;
        } else if (!rt::ascii_from_utf16le(p, o)) {
            return false;
        }
        p += 32;
        o += 16;
        return true;
    };

    // Two units at a time. Every character stores two bytes and advances by its length, so a mix of one-
    // and two-byte characters costs no unpredictable branch; the byte a one-byte character stores
    // after itself is covered by the next store. The last character of the block stores exactly its
    // own, so no block leaves a changed byte after its output; where the block stops early, the byte
    // after its output is put back from the room's bytes the block keeps (it starts with 32 bytes of
    // room left, two for each unit). When characters the target lacks are discarded, which stores
    // nothing that could cover the byte, every second character stores exactly. A pair with a marker is
    // taken one unit at a time.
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
            const uint16_t v0 = table[rt::load_native16(p)];
            const uint16_t v1 = table[rt::load_native16(p + 2)];
            if (std::max(v0, v1) >= rt::markers) [[unlikely]] {
                if (!put(v0))
                    return stop();
                p += 2;
                if (!put(v1))
                    return stop();
                p += 2;
                continue;
            }
            rt::store_pair(o, v0);
            o += rt::output_length(v0);
            if (wide && pair < 7) {
                rt::store_pair(o, v1);
                o += rt::output_length(v1);
            } else {
                o = rt::store_exact(o, v1);
            }
            p += 4;
        }
        return true;
    };

    // Text dense in characters the target lacks, which become the replacement: one unit at a time,
    // each written without a branch on whether it is one, all of it arithmetic so that the compiler
    // keeps it so.
    const auto lacking_block = [&]() __attribute__((always_inline)) {
#pragma GCC unroll 4
        for (int unit = 0; unit < 16; ++unit) {
            const uint16_t v = table[rt::load_native16(p)];
            if (v == rt::stop || (Target::four_bytes && v == rt::four_bytes)) [[unlikely]]
                return false;
            const uint32_t lacks = v == rt::lacking;
            const uint32_t mask = 0 - lacks;
            o = rt::store_exact(o, static_cast<uint16_t>(v ^ ((v ^ lacking.replacement) & mask)));
            lacking.input_bytes += 2 * lacks;
            p += 2;
        }
        return true;
    };

    // Text dense in four-byte codes: up to 16 units one at a time, each four-byte code written where
    // the run has the room of two units for it (the run then ends a unit earlier), each surrogate pair
    // as surrogate_pair writes it. False, in front of the unit, when the run has to stop; `fours`
    // counts the four-byte codes written.
    [[maybe_unused]] size_t fours = 0;
    [[maybe_unused]] const auto four_byte_block = [&]() __attribute__((always_inline)) {
        if constexpr (Target::four_bytes) {
            fours = 0;
            for (int unit = 0; unit < 16; ++unit) {
                if (p == end)
                    return false;
                const uint16_t v = table[rt::load_native16(p)];
                if (v < rt::markers) [[likely]] {
                    o = rt::store_exact(o, v);
                } else {
                    if constexpr (Source::pairs) {
                        if (v == rt::stop && surrogate_pair<Order, Target>(p, end, o, lacking)) {
                            ++fours;
                            ++unit;
                            continue;
                        }
                    }
                    if (v != rt::four_bytes || end - p < 4)
                        return false;
                    Target::put_four_bytes(unit_at<Order>(p), o);
                    o += 4;
                    end -= 2;
                    ++fours;
                }
                p += 2;
            }
            return true;
        }
        return false;
    };

    // The ASCII blocks are tried only after a block that was all one-byte characters, so that mixed
    // text, whose ASCII stretches are short, pays no mispredicted test for them; the lacking blocks
    // only after a block that held at least two characters the target lacks, and not when they are
    // discarded; the four-byte blocks from the second four-byte code (or pair) the other blocks stop
    // at with no whole block between, while they find at least two in a block.
    bool ascii_text = true;
    bool lacking_text = false;
    [[maybe_unused]] bool four_byte_text = false;
    // `fours` counts, outside the four-byte blocks, the four-byte codes met since the last whole block.
    constexpr size_t dense_lacking = 2 * 2;  // input bytes of two characters
    while (end - p >= 32) {
        if (ascii_text && ascii_block())
            continue;
        const unsigned char *const block_out = o;
        if constexpr (Target::four_bytes) {
            if (four_byte_text) {
                if (!four_byte_block())
                    break;
                ascii_text = o - block_out == 16;
                four_byte_text = fours >= 2;
                if (!four_byte_text)
                    fours = 0;
                continue;
            }
        }
        const size_t lacking_before = lacking.input_bytes;
        const bool whole = lacking_text       ? lacking_block()
                           : lacking.len != 0 ? mixed_block.template operator()<true>()
                                              : mixed_block.template operator()<false>();
        if (!whole) {
            if constexpr (Target::four_bytes) {
                if (four_byte_unit()) {
                    four_byte_text = ++fours >= 2;
                    continue;
                }
            }
            if constexpr (Source::pairs) {
                if (surrogate_pair<Order, Target>(p, end, o, lacking)) {
                    if constexpr (Target::four_bytes)
                        four_byte_text = ++fours >= 2;
                    continue;
                }
            }
            break;
        }
        ascii_text = o - block_out == 16;
        lacking_text = lacking.len == 1 && lacking.input_bytes - lacking_before >= dense_lacking;
        if constexpr (Target::four_bytes)
            fours = 0;
    }
    // The last 15 units, one at a time.
    if (end - p < 32) {
        for (;;) {
            while (p != end && put(table[rt::load_native16(p)]))
                p += 2;
            if constexpr (Target::four_bytes) {
                if (four_byte_unit())
                    continue;
            }
            if constexpr (Source::pairs) {
                if (surrogate_pair<Order, Target>(p, end, o, lacking))
                    continue;
            }
            break;
        }
    }
    rt::commit(st, c, p, o, lacking.input_bytes);
}

// The run of a pair from a source of one byte order, over Target's table for that order.
template <class Source, class Target>
inline void run(generic_iconv_state *st, conversion_cursor &c)
{
    static_assert(Source::fixed_order);
    run_in_order<Source, Source::order, Target>(st, c);
}

// The run of a pair from UTF-16, over the table of the order its text has: BigTarget's or
// LittleTarget's. (Before the start of the text the order is none yet, and either run stops at once.)
template <class Source, class BigTarget, class LittleTarget>
inline void run_either_order(generic_iconv_state *st, conversion_cursor &c)
{
    static_assert(!Source::fixed_order);
    if (utf16_little(st->from_enc_udata))
        run_in_order<Source, std::endian::little, LittleTarget>(st, c);
    else
        run_in_order<Source, std::endian::big, BigTarget>(st, c);
}

}  // namespace unit16_source_runs
