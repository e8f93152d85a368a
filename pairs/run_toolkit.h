// What the bulk runs of every pair share: two bytes as one native 16-bit table index, the values of a
// table whose target writes one or two bytes a character (with the two markers that stop a run), the
// rule for a character the target lacks, the blocks of 16 ASCII characters, the builders of the tables
// and the one commit of the cursor at the end of a run. A pair's header holds only its table's shape
// and its loop.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "generic_cycle.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace run_toolkit {

// ---------------------------------------------------------------------------------------------------
// Table indexes and loads

// Two bytes as the native 16-bit value that holds them in this order in memory: the index of the
// table entry of the bytes b0 b1 when the run loads them as one value.
constexpr uint16_t native16(uint32_t first, uint32_t second)
{
    return static_cast<uint16_t>(std::endian::native == std::endian::little ? first | second << 8
                                                                            : first << 8 | second);
}

inline uint16_t load_native16(const unsigned char *p)
{
    uint16_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// ---------------------------------------------------------------------------------------------------
// Tables whose values are one or two output bytes

// A character's output bytes as one value, whatever the machine: the first byte in the low half, the
// second (0 for a one-byte character) in the high half. Every two-byte character has its second byte
// at most 0xFE, so the values from 0xFF00 up are free for the markers: `stop`, a unit the run leaves
// to the loop's own cycle, `lacking`, a character the target lacks, and `four_bytes`, a character
// whose code is four bytes (GB 18030's), which only a run over such a target writes.
constexpr uint16_t two_bytes(uint32_t first, uint32_t second)
{
    return static_cast<uint16_t>(first | second << 8);
}

inline constexpr uint16_t stop = 0xFF00;
inline constexpr uint16_t lacking = 0xFF01;
inline constexpr uint16_t four_bytes = 0xFF02;
inline constexpr uint16_t markers = 0xFF00;  // every value from here up is a marker

// The one byte 0x80 (GBK's U+20AC): one byte above ASCII, which a run tells from two bytes by the
// value's high half as it tells ASCII. A run that stores two bytes for every value below the markers
// (from UTF-8, where every character above ASCII has two or three bytes) has it as the marker
// `byte_80` instead.
inline constexpr uint16_t single_80 = two_bytes(0x80, 0);
inline constexpr uint16_t byte_80 = 0xFF03;

// 1 for a one-byte value, 2 for a two-byte one (below the markers).
constexpr size_t output_length(uint16_t v)
{
    return (uint32_t{v} + 0x1FF00) >> 16;
}

// Stores both bytes of a value below the markers, also the 0 after a one-byte character: only where
// the next store certainly covers that byte.
inline void store_pair(unsigned char *out, uint16_t v)
{
    out[0] = static_cast<unsigned char>(v);
    out[1] = static_cast<unsigned char>(v >> 8);
}

// Stores exactly the bytes of a value below the markers and returns the end of them: the second byte
// goes to the character's last place first, where a one-byte character's own byte then replaces it,
// so no byte after the character changes and no branch is taken.
inline unsigned char *store_exact(unsigned char *out, uint16_t v)
{
    const size_t len = output_length(v);
    out[len - 1] = static_cast<unsigned char>(v >> 8);
    out[0] = static_cast<unsigned char>(v);
    return out + len;
}

// Fills a table of such values for a target with a two-byte code: every code point below 0x80 is
// itself, every other one `lacking`, every entry of `map` the bytes `bytes_of` gives it, and every code
// point `is_stop` picks the stop marker. `index` gives the table index of a code point.
template <size_t N, class Map, class Index, class BytesOf, class IsStop>
constexpr void fill_two_byte_target(uint16_t (&t)[N], const Map &map, Index index, BytesOf bytes_of,
                                    IsStop is_stop)
{
    for (uint32_t u = 0; u < N; ++u)
        t[index(u)] = u < 0x80 ? two_bytes(u, 0) : lacking;
    for (const auto &m : map)
        t[index(m.ucs4)] = bytes_of(m);
    for (uint32_t u = 0; u < N; ++u)
        if (is_stop(u))
            t[index(u)] = stop;
}

// Fills a table of such values for a target with a two-byte area of lead and trail bytes (GBK, GB
// 18030): every code point below 0x80 is itself, every entry of `map` (`ucs`, and `code`, the lead
// byte << 8 | the trail byte) its two bytes, every code point `is_stop` picks the stop marker and every
// other one what `other` gives it (`lacking`, `four_bytes`, `single_80` or `byte_80`).
template <size_t N, class Map, class Index, class Other, class IsStop>
constexpr void fill_double_byte_target(uint16_t (&t)[N], const Map &map, Index index, Other other, IsStop is_stop)
{
    for (uint32_t u = 0; u < N; ++u)
        t[index(u)] = u < 0x80 ? two_bytes(u, 0) : other(u);
    for (const auto &m : map)
        t[index(m.ucs)] = two_bytes(m.code >> 8, m.code & 0xFF);
    for (uint32_t u = 0; u < N; ++u)
        if (is_stop(u))
            t[index(u)] = stop;
}

// What a table holds, for its static_asserts: the characters of two bytes, whose second byte is
// `lowest_second` or above, the entries of the one byte 0x80 (either form) and those of four bytes.
struct table_shape {
    size_t two_byte;
    uint32_t lowest_second = 0x81;
    size_t single_80 = 0;
    size_t four_bytes = 0;
};

// A run tells one byte from two by the high half alone: every entry is a marker, a byte 0x01-0x7F,
// the byte 0x80, or two bytes from 0x81 and from `lowest_second` up (below 0xFF, so no character is a
// marker), as many of each as `shape` says.
template <size_t N>
constexpr bool table_has_shape(const uint16_t (&t)[N], table_shape shape)
{
    table_shape found{0, shape.lowest_second};
    for (const uint16_t v : t) {
        if (v == stop || v == lacking || (v > 0 && v < 0x80))
            continue;
        if (v == four_bytes || v == single_80 || v == byte_80) {
            ++(v == four_bytes ? found.four_bytes : found.single_80);
            continue;
        }
        if ((v & 0xFF) < 0x81 || (v >> 8) < shape.lowest_second || (v >> 8) > 0xFE || (v >> 8) == 0x7F)
            return false;
        ++found.two_byte;
    }
    return found.two_byte == shape.two_byte && found.single_80 == shape.single_80 &&
           found.four_bytes == shape.four_bytes;
}

// The same for a target of one- and two-byte characters with both bytes from 0x81 up (GB2312):
// `two_byte_count` entries are two-byte characters.
template <size_t N>
constexpr bool two_byte_table_is_well_formed(const uint16_t (&t)[N], size_t two_byte_count)
{
    return table_has_shape(t, {two_byte_count});
}

// ---------------------------------------------------------------------------------------------------
// Characters the target lacks

// What a character the target lacks becomes inside a run, by the same decision as the cycle's
// (non_id_first_action): `len` bytes of replacement text, 1 or (discarded) 0; -1 when the flags need
// the cycle for it (hex text, transliteration, a stop). `input_bytes` counts the bytes of the ones the
// run converted, the run's share of the call's result.
struct lacking_rule {
    int len;
    unsigned char replacement;
    size_t input_bytes = 0;

    // Writes the character of `in_len` input bytes at `o`; false when the run stops in front of it.
    bool put(unsigned char *&o, size_t in_len) __attribute__((always_inline))
    {
        if (len < 0)
            return false;
        if (len != 0)
            *o++ = replacement;
        input_bytes += in_len;
        return true;
    }
};

// The rule for the flags of `st` and a target whose replacement text is the one ASCII character
// `To.non_id_chars[0]`.
template <const encoding_desc &To>
inline lacking_rule lacking_rule_for(const generic_iconv_state *st)
{
    static_assert(To.non_id_chars_len == sizeof(uint32_t) && To.non_id_chars[0] < 0x80);
    const non_id_action action = non_id_first_action(st);
    return {action == non_id_action::discard ? 0 : action == non_id_action::replace ? 1 : -1,
            static_cast<unsigned char>(To.non_id_chars[0])};
}

// ---------------------------------------------------------------------------------------------------
// Blocks of 16 bytes and the ASCII kernel: the SSE2 form, and the scalar one beside it as its
// reference and its stand-in where the compiler targets no SSE2. "ASCII" is 0x01-0x7F: NUL is the
// cycle's.

namespace scalar {

struct block16 {
    uint64_t half[2];
};

inline block16 load(const unsigned char *p)
{
    block16 b;
    std::memcpy(b.half, p, sizeof b.half);
    return b;
}

inline void store(unsigned char *o, block16 b)
{
    std::memcpy(o, b.half, sizeof b.half);
}

// Every byte 0x01-0x7F: no high bit, and a low seven bits that carry into the high bit when 0x7F is
// added.
inline bool is_ascii(block16 b)
{
    constexpr uint64_t high = 0x8080808080808080, low = 0x7F7F7F7F7F7F7F7F;
    const auto half_ascii = [](uint64_t x) { return (x & high) == 0 && (((x & low) + low) & high) == high; };
    return half_ascii(b.half[0]) && half_ascii(b.half[1]);
}

// Bit i set for the bytes from 0x80 up, the byte at p + i.
inline uint32_t high_bits(block16 b)
{
    const auto *bytes = reinterpret_cast<const unsigned char *>(b.half);
    uint32_t mask = 0;
    for (size_t i = 0; i < 16; ++i)
        mask |= uint32_t{bytes[i]} >> 7 << i;
    return mask;
}

// The 16 bytes as UCS-2BE code units: 00 b for each byte b.
inline void store_as_ucs2be(unsigned char *o, block16 b)
{
    const auto *bytes = reinterpret_cast<const unsigned char *>(b.half);
    for (size_t i = 0; i < 16; ++i) {
        o[2 * i] = 0;
        o[2 * i + 1] = bytes[i];
    }
}

// 16 UCS-2BE code units at p that are all ASCII, written as their 16 bytes; false, writing nothing,
// when they are not.
inline bool ascii_from_ucs2be(const unsigned char *p, unsigned char *o)
{
    for (size_t i = 0; i < 16; ++i)
        if (p[2 * i] != 0 || p[2 * i + 1] - 1u >= 0x7Fu)
            return false;
    for (size_t i = 0; i < 16; ++i)
        o[i] = p[2 * i + 1];
    return true;
}

// The same for 16 little-endian code units (UTF-16LE): b 00 for each byte b.
inline bool ascii_from_utf16le(const unsigned char *p, unsigned char *o)
{
    for (size_t i = 0; i < 16; ++i)
        if (p[2 * i + 1] != 0 || p[2 * i] - 1u >= 0x7Fu)
            return false;
    for (size_t i = 0; i < 16; ++i)
        o[i] = p[2 * i];
    return true;
}

}  // namespace scalar

#if defined(__SSE2__)
namespace sse2 {

struct block16 {
    __m128i v;
};

inline block16 load(const unsigned char *p)
{
    return {_mm_loadu_si128(reinterpret_cast<const __m128i *>(p))};
}

inline void store(unsigned char *o, block16 b)
{
    _mm_storeu_si128(reinterpret_cast<__m128i *>(o), b.v);
}

// A signed compare: only 0x01-0x7F are greater than 0.
inline bool is_ascii(block16 b)
{
    return _mm_movemask_epi8(_mm_cmpgt_epi8(b.v, _mm_setzero_si128())) == 0xFFFF;
}

inline uint32_t high_bits(block16 b)
{
    return static_cast<uint32_t>(_mm_movemask_epi8(b.v));
}

inline void store_as_ucs2be(unsigned char *o, block16 b)
{
    const __m128i zero = _mm_setzero_si128();
    _mm_storeu_si128(reinterpret_cast<__m128i *>(o), _mm_unpacklo_epi8(zero, b.v));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(o + 16), _mm_unpackhi_epi8(zero, b.v));
}

inline bool ascii_from_ucs2be(const unsigned char *p, unsigned char *o)
{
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
    return true;
}

// SSE2 machines are little-endian: the lanes load as the units' values.
inline bool ascii_from_utf16le(const unsigned char *p, unsigned char *o)
{
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + 16));
    const __m128i packed = _mm_packus_epi16(a, b);
    if (_mm_movemask_epi8(_mm_cmpgt_epi8(packed, _mm_setzero_si128())) != 0xFFFF)
        return false;
    _mm_storeu_si128(reinterpret_cast<__m128i *>(o), packed);
    return true;
}

}  // namespace sse2
using namespace sse2;
#else
using namespace scalar;
#endif

// ---------------------------------------------------------------------------------------------------
// Blocks of ASCII written as little-endian 16-bit units

namespace scalar {

// The 16 bytes as UTF-16LE code units: b 00 for each byte b.
inline void store_as_utf16le(unsigned char *o, block16 b)
{
    const auto *bytes = reinterpret_cast<const unsigned char *>(b.half);
    for (size_t i = 0; i < 16; ++i) {
        o[2 * i] = bytes[i];
        o[2 * i + 1] = 0;
    }
}

}  // namespace scalar

#if defined(__SSE2__)
namespace sse2 {

inline void store_as_utf16le(unsigned char *o, block16 b)
{
    const __m128i zero = _mm_setzero_si128();
    _mm_storeu_si128(reinterpret_cast<__m128i *>(o), _mm_unpacklo_epi8(b.v, zero));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(o + 16), _mm_unpackhi_epi8(b.v, zero));
}

}  // namespace sse2
#endif

// ---------------------------------------------------------------------------------------------------
// The end of a run

// Moves the cursor past the input a run converted, up to `p`, and its output, up to `o`, and adds the
// input bytes of the characters the target lacks that it converted to the call's result. A run that
// converted nothing leaves everything as it was.
inline void commit(generic_iconv_state *st, conversion_cursor &c, const unsigned char *p, unsigned char *o,
                   size_t lacking_input_bytes = 0)
{
    const auto *const begin = reinterpret_cast<const unsigned char *>(c.in);
    if (p == begin)
        return;
    c.in = reinterpret_cast<const char *>(p);
    c.in_left -= static_cast<size_t>(p - begin);
    c.room -= static_cast<size_t>(o - reinterpret_cast<unsigned char *>(c.out));
    c.out = reinterpret_cast<char *>(o);
    st->non_id_count += lacking_input_bytes;
    st->raw_bytes_len = 0;
}

}  // namespace run_toolkit
