// The conversion loop, written once as a template over how it reaches the codeset operations:
//
//   descriptor_ops                 through the converter's descriptors, for any pair of codesets;
//   a pair binding's compiled ops  directly, for two codesets known at compile time, so the compiler
//                                  can inline the operations and fold away the null ones; it may add
//                                  bulk runs of characters that need none of the cycle's bookkeeping.
//
// Every character makes the same calls in the same order either way: source save_udata, read_char,
// inc_to_ucs4, target ucs4_to_inc, target save_udata, output_char, and target restore_udata after a
// failed write. The rare behaviours (illegal and non-identical characters, hex restoration, composition,
// groups of several codes) are out-of-line functions of the engine that the cycle calls.
//
// Invariant of every conversion call: when it returns, the caller's four variables describe a clean cut.
// Every character before *inbuf has been converted and its output lies before *outbuf; nothing of the
// character at *inbuf has been written. Only hex_buf and comp_buf carry characters across calls, and
// characters held in hex_buf are written before any later input's.
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <type_traits>

#include "generic_iconv.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__)
#include <immintrin.h>
#endif

// The caller's four variables, held in locals for the length of a call.
struct conversion_cursor {
    const char *in;
    size_t in_left;
    char *out;
    size_t room;
};

// A character's output group: room for 144 target incs, enough for the hex text of every byte
// raw_bytes can hold (6 incs per byte). Its length is always counted in incs.
inline constexpr size_t group_capacity = 6 * sizeof(generic_iconv_state::raw_bytes);
static_assert(group_capacity >= 128);
using group_buffer = std::array<uint32_t, group_capacity>;

// The engine's out-of-line paths (generic_iconv.cpp). Those that move through the input or the output
// take the cycle's cursor and leave it where they stopped. A group is counted in target codes.
enum class hex_outcome { restored, held, incomplete, declined, full };
[[gnu::cold]] hex_outcome hex_stage(generic_iconv_state *st, conversion_cursor &c);
enum class comp_outcome { character, flush_carried };
[[gnu::cold]] comp_outcome composition_read(generic_iconv_state *st, const unsigned char *in, size_t avail,
                                            uint32_t *inc, size_t *consumed);
[[gnu::cold]] bool flush_held(generic_iconv_state *st, const uint32_t *held, size_t count,
                              bool same_desc_shortcut, conversion_cursor &c);
[[gnu::cold]] bool handle_illegal(generic_iconv_state *st, const unsigned char *in, size_t consumed,
                                  uint32_t *group, size_t *group_len);
[[gnu::cold]] bool handle_non_identical(generic_iconv_state *st, const unsigned char *in, size_t consumed,
                                        const uint32_t *ucs4, size_t ucs4_len, uint32_t *group,
                                        size_t *group_len);
[[gnu::cold]] bool write_group(generic_iconv_state *st, const uint32_t *codes, size_t count,
                               conversion_cursor &c);

// What becomes of a character the target lacks, by the flags, in this order: it is discarded, written
// as hex text, transliterated (when the transliteration module is loaded); a character none of these
// takes stops the call with EILSEQ under ICVF_STOP_NON_ID and is replaced otherwise. The cycle's
// handle_non_identical and every bulk run decide by these two functions alone.
enum class non_id_action { discard, hex_text, transliterate, stop, replace };

// The last resort, for a character that nothing else takes (a transliteration that fails included).
inline non_id_action non_id_last_resort(const generic_iconv_state *st)
{
    return (st->flags & ICVF_STOP_NON_ID) ? non_id_action::stop : non_id_action::replace;
}

// The first thing tried.
inline non_id_action non_id_first_action(const generic_iconv_state *st)
{
    if (st->flags & ICVF_DROP_NON_ID)
        return non_id_action::discard;
    if (st->flags & ICVF_HEX_NON_ID)
        return non_id_action::hex_text;
    if ((st->flags & ICVF_TRANSLIT) && st->translit_fn != nullptr)
        return non_id_action::transliterate;
    return non_id_last_resort(st);
}

// A pair binding's compiled conversion path, found by the engine through a weak reference. The engine
// takes it for a converter whose descriptors are exactly these two and that uses nothing the compiled
// path leaves out: wide-character sides, inc_to_inc and composition.
struct generic_compiled_path {
    const encoding_desc *from_enc;
    const encoding_desc *to_enc;
    size_t (*convert)(generic_iconv_state *st, const char **inbuf, size_t *inbytesleft, char **outbuf,
                      size_t *outbytesleft);
};

extern "C" {
[[gnu::weak]] extern const generic_compiled_path generic_iconv_compiled_path;
}

// Reaches the codesets through the converter's descriptors.
struct descriptor_ops {
    static constexpr bool general = true;  // wide characters, inc_to_inc and composition may be bound
    static constexpr bool has_runs = false;
    static const encoding_desc &from(const generic_iconv_state *st) { return *st->from_enc; }
    static const encoding_desc &to(const generic_iconv_state *st) { return *st->to_enc; }
    static bool same_codeset(const generic_iconv_state *st) { return st->from_enc == st->to_enc; }
    static void run(generic_iconv_state *, conversion_cursor &) {}
};

// Reaches two codesets known at compile time through their descriptors' contents. A pair binding
// derives from it and may provide bulk runs: `has_runs` and a `run` that converts, from the cursor
// on, characters that need none of the cycle's bookkeeping, with the flags as they are, and stops in
// front of the first one that does. It may also stop at once. A run takes the end of the cursor's
// input as the end of the text: it never converts a character that starts `run_lookahead` bytes or
// fewer before that end (it may read those bytes), so that the cycle can end a run anywhere by giving
// it less input. Under hex restoration the cycle does so in front of every character that may begin
// a hex sequence; to find them it takes the source as units of `hex_unit` bytes (1, or 2 for a 16-bit
// unit in the byte order `hex_unit_order` gives), a prefix character being one unit of its value, and
// `longest_char` as the most bytes a source character has. A source whose first read settles its
// byte order gives none before that read, and no run is made then.
template <const encoding_desc &From, const encoding_desc &To>
struct compiled_ops {
    static_assert(&From != &To);
    static constexpr bool general = false;
    static constexpr bool has_runs = false;
    static constexpr size_t run_lookahead = 0;
    static constexpr size_t hex_unit = 1;
    static constexpr size_t longest_char = 4;
    static constexpr std::optional<std::endian> hex_unit_order(const generic_iconv_state *) { return std::endian::big; }
    static constexpr const encoding_desc &from(const generic_iconv_state *) { return From; }
    static constexpr const encoding_desc &to(const generic_iconv_state *) { return To; }
    static constexpr bool same_codeset(const generic_iconv_state *) { return false; }
    static void run(generic_iconv_state *, conversion_cursor &) {}
};

// ---------------------------------------------------------------------------------------------------
// Bulk runs under hex restoration
//
// With nothing held, the hex stage takes a character only when it begins an enabled prefix and the
// characters after it continue the sequence up to its end, or up to the end of the input; it declines
// every other character, which the cycle then converts as it would without restoration. So a run has
// to stop only in front of a `hex_start`: a prefix character whose following characters match the
// rest of the prefix up to a character that may be cut by the end of the input (fewer than
// `longest_char` bytes are left for it: the stage may hold what it read) or up to the prefix's end
// (the stage then decides on the digits). A prefix character followed by a whole character that
// differs from the prefix is declined at once, and a run converts it.

// The enabled prefixes, both entries alike when one is enabled, with the two characters of each that
// the vector compares look for: the last two where the prefixes end alike ("--" of "IL--" and "NI--"),
// one key for both, which ordinary text rarely holds; else the first two. Where the prefixes begin
// alike, the illegal one is the one the hex stage follows.
struct hex_start_units {
    const uint32_t *prefix[2];  // four characters each
    uint32_t first[2];
    uint32_t key[2][2];         // the units compared at offsets key_at and key_at + 1 from a unit
    size_t key_at;              // 0, or 2 for the one key of both prefixes (in units)
};

inline hex_start_units enabled_hex_starts(const encoding_desc &src, int32_t flags)
{
    const bool illegal = (flags & ICVF_UNHEX_ILLEGAL) != 0;
    const bool non_id = (flags & ICVF_UNHEX_NON_ID) != 0;
    const uint32_t *a = illegal ? src.illegal_prefix : src.non_id_prefix;
    const uint32_t *b = non_id && (!illegal || src.non_id_prefix[0] != a[0]) ? src.non_id_prefix : a;
    if (a[2] == b[2] && a[3] == b[3])
        return {{a, b}, {a[0], b[0]}, {{a[2], a[3]}, {a[2], a[3]}}, 2};
    return {{a, b}, {a[0], b[0]}, {{a[0], a[1]}, {b[0], b[1]}}, 0};
}

// The unit at `p`: a byte, or a 16-bit unit in the byte order `Order`.
template <size_t Unit, std::endian Order = std::endian::big>
inline uint32_t hex_scan_unit(const unsigned char *p)
{
    static_assert(Unit == 1 || Unit == 2);
    if (Unit == 1)
        return p[0];
    return Order == std::endian::big ? uint32_t{p[0]} << 8 | p[1] : uint32_t{p[1]} << 8 | p[0];
}

// The value of `unit` as it stands in a vector lane loaded from memory: a 16-bit unit is in the byte
// order `Order`.
template <size_t Unit, std::endian Order = std::endian::big>
inline uint32_t hex_scan_lane(uint32_t unit)
{
    if (Unit == 1 || std::endian::native == Order)
        return unit;
    return (unit & 0xFF) << 8 | unit >> 8;
}

// The vector part of the look for a hex_start, over the units that begin in whole blocks from `p` while
// they end before `limit` bytes: the units key_at further on compared with the prefixes' first key
// units and, loaded one unit further still, with their second ones (OneKey: both prefixes have the same
// key). Returns the offset of the first unit followed by a key, or the offset where the blocks ended;
// it reads up to key_at + 1 units past `limit`. The 16-bit units are compared as they load.
#if defined(__SSE2__)
template <size_t Unit, bool OneKey, std::endian Order>
inline size_t find_hex_start_sse2(const unsigned char *p, size_t limit, const hex_start_units &h)
{
    const auto splat = [](uint32_t unit) {
        const uint32_t lane = hex_scan_lane<Unit, Order>(unit);
        return Unit == 1 ? _mm_set1_epi8(static_cast<char>(lane)) : _mm_set1_epi16(static_cast<short>(lane));
    };
    const auto equal = [](__m128i a, __m128i b) __attribute__((always_inline)) {
        return Unit == 1 ? _mm_cmpeq_epi8(a, b) : _mm_cmpeq_epi16(a, b);
    };
    const __m128i first0 = splat(h.key[0][0]), first1 = splat(h.key[1][0]);
    const __m128i second0 = splat(h.key[0][1]), second1 = splat(h.key[1][1]);
    const size_t at = h.key_at * Unit;
    const auto starts = [&](const unsigned char *q) __attribute__((always_inline)) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i *>(q + at));
        const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i *>(q + at + Unit));
        if constexpr (OneKey)
            return _mm_and_si128(equal(x, first0), equal(y, second0));
        return _mm_or_si128(_mm_and_si128(equal(x, first0), equal(y, second0)),
                            _mm_and_si128(equal(x, first1), equal(y, second1)));
    };
    const unsigned char *q = p;
    for (const unsigned char *const end = p + limit; end - q >= 32; q += 32) {
        const __m128i a = starts(q);
        const __m128i b = starts(q + 16);
        if (_mm_movemask_epi8(_mm_or_si128(a, b)) != 0) [[unlikely]] {
            const auto mask = static_cast<uint32_t>(_mm_movemask_epi8(a)) |
                              static_cast<uint32_t>(_mm_movemask_epi8(b)) << 16;
            return static_cast<size_t>(q - p) + static_cast<size_t>(std::countr_zero(mask));
        }
    }
    return static_cast<size_t>(q - p);
}
#endif

// The same with 32-byte vectors, for processors that have them (checked at each look: a load and a
// test of what the C library found at start-up). Written with the compiler's vector types, which need
// no helper functions: one returning a 32-byte vector would have another calling convention.
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define ICV_HEX_SCAN_AVX2 1
typedef int8_t hex_scan_bytes32 __attribute__((vector_size(32)));
typedef int16_t hex_scan_halves32 __attribute__((vector_size(32)));

template <size_t Unit, bool OneKey, std::endian Order>
[[gnu::target("avx2")]] size_t find_hex_start_avx2(const unsigned char *p, size_t limit, const hex_start_units &h)
{
    using vec = std::conditional_t<Unit == 1, hex_scan_bytes32, hex_scan_halves32>;
    using lane = std::conditional_t<Unit == 1, int8_t, int16_t>;
    const vec first0 = vec{} + static_cast<lane>(hex_scan_lane<Unit, Order>(h.key[0][0]));
    const vec first1 = vec{} + static_cast<lane>(hex_scan_lane<Unit, Order>(h.key[1][0]));
    const vec second0 = vec{} + static_cast<lane>(hex_scan_lane<Unit, Order>(h.key[0][1]));
    const vec second1 = vec{} + static_cast<lane>(hex_scan_lane<Unit, Order>(h.key[1][1]));
    const size_t at = h.key_at * Unit;
    const unsigned char *q = p;
    for (const unsigned char *const end = p + limit; end - q >= 128; q += 128) {
        __m256i found[4];
        for (size_t k = 0; k < 4; ++k) {
            vec x, y;
            std::memcpy(&x, q + at + 32 * k, 32);
            std::memcpy(&y, q + at + 32 * k + Unit, 32);
            if constexpr (OneKey)
                found[k] = reinterpret_cast<__m256i>((x == first0) & (y == second0));
            else
                found[k] = reinterpret_cast<__m256i>(((x == first0) & (y == second0)) | ((x == first1) & (y == second1)));
        }
        const __m256i any = _mm256_or_si256(_mm256_or_si256(found[0], found[1]), _mm256_or_si256(found[2], found[3]));
        if (!_mm256_testz_si256(any, any)) [[unlikely]] {
            for (size_t k = 0;; ++k) {
                if (const auto mask = static_cast<uint32_t>(_mm256_movemask_epi8(found[k])); mask != 0)
                    return static_cast<size_t>(q - p) + 32 * k + static_cast<size_t>(std::countr_zero(mask));
            }
        }
    }
    return static_cast<size_t>(q - p);
}
#endif

// Whether the unit at `q`, the first character of `prefix`, is a hex_start; `left` bytes are there.
template <size_t Unit, size_t Longest, std::endian Order>
inline bool is_hex_start(const unsigned char *q, size_t left, const uint32_t *prefix)
{
    for (size_t i = 1; i < 4; ++i) {
        if (i * Unit + Longest > left)
            return true;
        if (hex_scan_unit<Unit, Order>(q + i * Unit) != prefix[i])
            return false;
    }
    return true;
}

// Whether the units key_at after the one at `q` are a prefix's key, as the vectors test them.
template <size_t Unit, std::endian Order>
inline bool has_hex_key(const unsigned char *q, const hex_start_units &h)
{
    const uint32_t x = hex_scan_unit<Unit, Order>(q + h.key_at * Unit);
    const uint32_t y = hex_scan_unit<Unit, Order>(q + (h.key_at + 1) * Unit);
    return (x == h.key[0][0] && y == h.key[0][1]) || (x == h.key[1][0] && y == h.key[1][1]);
}

// The offset of the first hex_start among the units that begin in the first `window` bytes at `p`,
// or `window` when there is none; `avail` (>= window) bytes of input are there to look at. The vectors
// find the units followed by a prefix's key, among those far enough from the end of the input that
// is_hex_start compares every character up to the key's (so a hex_start there is followed by its key);
// each found, and every unit after the vectors' end, is then looked at on its own. A 16-bit unit is in
// the byte order `Order`.
template <size_t Unit, size_t Longest, std::endian Order = std::endian::big>
inline size_t find_hex_start(const unsigned char *p, size_t window, size_t avail, const hex_start_units &h)
{
    const size_t margin = Longest + (h.key_at + 1) * Unit;
    const size_t limit = std::min(window, avail - std::min(avail, margin));
    const bool one_key = h.key_at != 0;
    size_t j = 0;
    for (;;) {
        if (j < limit) {
#if defined(ICV_HEX_SCAN_AVX2)
            if (__builtin_cpu_supports("avx2"))
                j += one_key ? find_hex_start_avx2<Unit, true, Order>(p + j, limit - j, h)
                             : find_hex_start_avx2<Unit, false, Order>(p + j, limit - j, h);
#endif
#if defined(__SSE2__)
            j += one_key ? find_hex_start_sse2<Unit, true, Order>(p + j, limit - j, h)
                         : find_hex_start_sse2<Unit, false, Order>(p + j, limit - j, h);
#endif
        }
        for (;; j += Unit) {
            if (j + Unit > window)
                return window;
            const uint32_t u = hex_scan_unit<Unit, Order>(p + j);
            const uint32_t *const prefix = u == h.first[0] ? h.prefix[0] : u == h.first[1] ? h.prefix[1] : nullptr;
            if (prefix && is_hex_start<Unit, Longest, Order>(p + j, avail - j, prefix))
                return j;
            // A unit the vectors found goes back to them, unless the key goes on (a row of dashes).
            if (j < limit && has_hex_key<Unit, Order>(p + j, h) &&
                !(j + Unit < limit && has_hex_key<Unit, Order>(p + j + Unit, h))) {
                j += Unit;
                break;
            }
        }
    }
}

// Bytes looked at ahead of a run at a time: a run ends at most this far on, so the look stays in the
// cache for the run that follows it.
inline constexpr size_t hex_scan_window = 4096;

// The runs under hex restoration, from the cursor up to the next hex_start, one look ahead at a time
// while the run before it reaches the look's end. `clear_end` carries, from one cycle to the next,
// where the last look ended: no hex_start lies between the cursor and it.
template <class Ops>
inline void run_before_hex_start(generic_iconv_state *st, conversion_cursor &c, const hex_start_units &h,
                                 const char *&clear_end)
{
    static_assert(Ops::hex_unit == 1 || Ops::hex_unit == 2);
    for (;;) {
        if (c.in >= clear_end) {
            const std::optional<std::endian> order = Ops::hex_unit_order(st);
            if (!order)
                return;  // the source's first read settles its byte order
            const size_t window = std::min(c.in_left, hex_scan_window) / Ops::hex_unit * Ops::hex_unit;
            const auto *const p = reinterpret_cast<const unsigned char *>(c.in);
            clear_end = c.in + (*order == std::endian::little
                                    ? find_hex_start<Ops::hex_unit, Ops::longest_char, std::endian::little>(
                                          p, window, c.in_left, h)
                                    : find_hex_start<Ops::hex_unit, Ops::longest_char, std::endian::big>(
                                          p, window, c.in_left, h));
        }
        const auto clear = static_cast<size_t>(clear_end - c.in);
        if (clear == 0)
            return;
        const char *const start = c.in;
        // The run sees the input end where the look ended (and the bytes it may read past that): it
        // works on a cursor cut there, whose progress is then the cycle's.
        conversion_cursor r{c.in, std::min(c.in_left, clear + Ops::run_lookahead), c.out, c.room};
        Ops::run(st, r);
        c.in_left -= static_cast<size_t>(r.in - c.in);
        c.in = r.in;
        c.out = r.out;
        c.room = r.room;
        // A run that stopped before the look's end stopped for a character of its own.
        if (c.in == start || c.in < clear_end || c.in_left == 0 || c.room == 0)
            return;
    }
}

// The conversion part of _generic_iconv: the call has input, non_id_count, _errno and errno have been
// cleared, and no characters held for a hex sequence are left over from a restoration switched off or
// a text a reset ended.
template <class Ops>
size_t generic_convert(generic_iconv_state *st, const char **inbuf, size_t *inbytesleft, char **outbuf,
                       size_t *outbytesleft)
{
    const encoding_desc &src = Ops::from(st);
    const encoding_desc &dst = Ops::to(st);
    // Flags and bindings change only between calls.
    const bool unhex = (st->flags & (ICVF_UNHEX_ILLEGAL | ICVF_UNHEX_NON_ID)) != 0;
    const bool compose_input = Ops::general && st->comp_table != nullptr && st->comp_mode == 0;
    const bool expand_output = Ops::general && st->comp_table != nullptr && st->comp_mode == 1;
    const bool wide_in = Ops::general && st->from_wchar;
    const bool wide_out = Ops::general && st->to_wchar;

    conversion_cursor c{*inbuf, *inbytesleft, *outbuf, *outbytesleft};
    group_buffer group;
    uint32_t ucs4[8];
    [[maybe_unused]] hex_start_units hex_starts{};
    [[maybe_unused]] const char *hex_clear_end = c.in;
    if constexpr (Ops::has_runs) {
        // The prefix characters are ASCII: each is one unit of its value in every source, and a unit
        // that differs from one begins a character that differs from it.
        constexpr const encoding_desc &from = Ops::from(nullptr);
        static_assert(std::max({from.illegal_prefix[0], from.illegal_prefix[1], from.illegal_prefix[2],
                                from.illegal_prefix[3], from.non_id_prefix[0], from.non_id_prefix[1],
                                from.non_id_prefix[2], from.non_id_prefix[3]}) < 0x80);
        if (unhex)
            hex_starts = enabled_hex_starts(src, st->flags);
    }

    while (c.in_left != 0 && c.room != 0) {
        if constexpr (Ops::has_runs) {
            if (!unhex || st->hex_buf_len == 0) {
                if (!unhex)
                    Ops::run(st, c);
                else
                    run_before_hex_start<Ops>(st, c, hex_starts, hex_clear_end);
                if (c.in_left == 0 || c.room == 0)
                    break;
            }
        }

        // 1. Read one character: `consumed` bytes, its inc and the error kind in _errno.
        const unsigned char *in = reinterpret_cast<const unsigned char *>(c.in);
        if (src.save_udata)
            src.save_udata(st->from_enc_udata);
        if (unhex) [[unlikely]] {
            const hex_outcome h = hex_stage(st, c);
            if (h == hex_outcome::restored)
                continue;
            if (h != hex_outcome::declined)
                break;  // held, incomplete, or full with E2BIG in _errno
            in = reinterpret_cast<const unsigned char *>(c.in);
        }
        uint32_t inc = ICV_NO_CHAR;
        size_t consumed;
        if (compose_input) [[unlikely]] {
            if (composition_read(st, in, c.in_left, &inc, &consumed) == comp_outcome::flush_carried) {
                if (!flush_held(st, st->comp_buf, st->comp_buf_len, false, c))
                    break;
                st->comp_buf_len = 0;
                if (src.restore_udata)
                    src.restore_udata(st->from_enc_udata);
                continue;
            }
        } else {
            const int r = wide_in ? src.read_wchar(st, in, c.in_left, &inc)
                                  : src.read_char(st, in, c.in_left, &inc);
            consumed = r > 0 ? static_cast<size_t>(r) : 0;
        }

        // 2. Decide what the character becomes: its group of target codes.
        size_t group_len = 0;
        size_t ucs4_len = 0;
        bool truncated_tail = false;
        if (st->_errno != 0) [[unlikely]] {
            if (st->_errno == EINVAL) {
                if (!st->via_iconvstr)
                    break;
                truncated_tail = true;
            } else if (st->_errno != EILSEQ) {
                break;
            }
            if (!handle_illegal(st, in, consumed, group.data(), &group_len))
                break;
        } else if (inc == 0) [[unlikely]] {
            if (!st->via_iconvstr) {
                group[0] = 0;
                group_len = 1;
            } else if (!(st->flags & ICVF_DROP_NUL)) {
                break;  // a one-shot conversion ends in front of the NUL, successfully
            }
        } else if (inc == ICV_NO_CHAR) [[unlikely]] {
            c.in += consumed;
            c.in_left -= consumed;
            continue;
        } else if (Ops::same_codeset(st)) {
            group[0] = inc;
            group_len = 1;
        } else if (Ops::general && st->inc_to_inc) {
            const int r = st->inc_to_inc(group.data(), inc);
            if (r < 0) {
                if (!handle_illegal(st, in, consumed, group.data(), &group_len))
                    break;
            } else if (r == 0) {
                src.inc_to_ucs4(ucs4, &ucs4_len, inc);
                if (!handle_non_identical(st, in, consumed, ucs4, ucs4_len, group.data(), &group_len))
                    break;
            } else {
                group_len = 1;
            }
        } else if (src.inc_to_ucs4(ucs4, &ucs4_len, inc) <= 0) [[unlikely]] {
            ucs4_len = 0;
            if (!handle_illegal(st, in, consumed, group.data(), &group_len))
                break;
        } else {
            const int r = dst.ucs4_to_inc(group.data(), ucs4, ucs4_len);
            if (r > 0) [[likely]]
                group_len = static_cast<size_t>(r) / sizeof(uint32_t);
            else if (!handle_non_identical(st, in, consumed, ucs4, ucs4_len, group.data(), &group_len))
                break;
        }

        // 3. Write the group, all of it or (on E2BIG) nothing. A group of one plain code is written
        // here; any other goes through write_group.
        if (group_len == 1 && !(expand_output && group[0] >= ICV_PLACEHOLDER_MIN)) [[likely]] {
            if (dst.save_udata)
                dst.save_udata(st->to_enc_udata);
            unsigned char *out = reinterpret_cast<unsigned char *>(c.out);
            const int w = wide_out ? dst.output_wchar(st, group[0], out, c.room)
                                   : dst.output_char(st, group[0], out, c.room);
            if (w <= 0) [[unlikely]] {
                if (dst.restore_udata)
                    dst.restore_udata(st->to_enc_udata);
                if (st->_errno == 0)
                    st->_errno = E2BIG;  // a write fails only for lack of room
                break;
            }
            c.out += w;
            c.room -= static_cast<size_t>(w);
        } else if (!write_group(st, group.data(), group_len, c)) {
            break;
        }

        // 4. Commit the character.
        if (truncated_tail)
            consumed = c.in_left;  // the one-shot conversion's cut last character takes the rest
        st->raw_bytes_len = 0;
        if (compose_input)
            st->comp_buf_len = 0;  // a committed placeholder takes the carried candidate with it
        c.in += consumed;
        c.in_left -= consumed;
    }

    // End of call, for every way out of the loop: the caller's variables take the cursor, and the
    // error kind left in _errno (or the output room used up with input left) decides the result.
    *inbuf = c.in;
    *inbytesleft = c.in_left;
    *outbuf = c.out;
    *outbytesleft = c.room;
    if (st->_errno != 0) {
        if (src.restore_udata)
            src.restore_udata(st->from_enc_udata);
        errno = st->_errno;
        return static_cast<size_t>(-1);
    }
    if (c.in_left != 0 && c.room == 0) {
        st->_errno = E2BIG;
        errno = E2BIG;
        return static_cast<size_t>(-1);
    }
    return st->non_id_count;
}
