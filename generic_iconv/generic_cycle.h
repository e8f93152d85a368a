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

#include <array>
#include <cerrno>
#include <cstddef>
#include <cstdint>

#include "generic_iconv.h"

// The caller's four variables, held in locals for the length of a call.
struct conversion_cursor {
    const char *in;
    size_t in_left;
    char *out;
    size_t room;
};

// A character's output group: room for 144 target incs, enough for the hex text of every byte
// raw_bytes can hold (6 incs per byte).
inline constexpr size_t group_capacity = 6 * sizeof(generic_iconv_state::raw_bytes);
static_assert(group_capacity >= 128);
using group_buffer = std::array<uint32_t, group_capacity>;

// The engine's out-of-line paths (generic_iconv.cpp).
enum class hex_outcome { restored, held, incomplete, declined, full };
[[gnu::cold]] hex_outcome hex_stage(generic_iconv_state *st, const char **inbuf, size_t *inbytesleft,
                                    char **outbuf, size_t *outbytesleft);
enum class comp_outcome { character, flush_carried };
[[gnu::cold]] comp_outcome composition_read(generic_iconv_state *st, const unsigned char *in, size_t avail,
                                            uint32_t *inc, size_t *consumed);
[[gnu::cold]] bool flush_held(generic_iconv_state *st, const uint32_t *held, size_t count,
                              bool same_desc_shortcut, char **outbuf, size_t *outbytesleft);
[[gnu::cold]] bool handle_illegal(generic_iconv_state *st, const unsigned char *in, size_t consumed,
                                  uint32_t *group, size_t *group_len);
[[gnu::cold]] void handle_non_identical(generic_iconv_state *st, const unsigned char *in, size_t consumed,
                                        const uint32_t *ucs4, size_t ucs4_len, uint32_t *group,
                                        size_t *group_len);
[[gnu::cold]] bool write_group(generic_iconv_state *st, const uint32_t *codes, size_t len, char **outbuf,
                               size_t *outbytesleft);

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
// front of the first one that does. It may also stop at once.
template <const encoding_desc &From, const encoding_desc &To>
struct compiled_ops {
    static_assert(&From != &To);
    static constexpr bool general = false;
    static constexpr bool has_runs = false;
    static constexpr const encoding_desc &from(const generic_iconv_state *) { return From; }
    static constexpr const encoding_desc &to(const generic_iconv_state *) { return To; }
    static constexpr bool same_codeset(const generic_iconv_state *) { return false; }
    static void run(generic_iconv_state *, conversion_cursor &) {}
};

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

    while (c.in_left != 0 && c.room != 0) {
        if constexpr (Ops::has_runs) {
            if (!unhex) {
                Ops::run(st, c);
                if (c.in_left == 0 || c.room == 0)
                    break;
            }
        }

        // 1. Read one character: `consumed` bytes, its inc and the error kind in _errno.
        const unsigned char *in = reinterpret_cast<const unsigned char *>(c.in);
        if (src.save_udata)
            src.save_udata(st->from_enc_udata);
        if (unhex) [[unlikely]] {
            conversion_cursor t = c;
            const hex_outcome h = hex_stage(st, &t.in, &t.in_left, &t.out, &t.room);
            c = t;
            if (h == hex_outcome::restored)
                continue;
            if (h == hex_outcome::held || h == hex_outcome::incomplete)
                break;
            if (h == hex_outcome::full) {
                *inbuf = c.in;
                *inbytesleft = c.in_left;
                *outbuf = c.out;
                *outbytesleft = c.room;
                st->_errno = E2BIG;
                errno = E2BIG;
                return static_cast<size_t>(-1);
            }
            in = reinterpret_cast<const unsigned char *>(c.in);
        }
        uint32_t inc = ICV_NO_CHAR;
        size_t consumed;
        if (compose_input) [[unlikely]] {
            if (composition_read(st, in, c.in_left, &inc, &consumed) == comp_outcome::flush_carried) {
                conversion_cursor t = c;
                const bool written = flush_held(st, st->comp_buf, st->comp_buf_len, false, &t.out, &t.room);
                c = t;
                if (!written)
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
                group_len = sizeof(uint32_t);
            } else if (!(st->flags & ICVF_DROP_NUL)) {
                break;  // a one-shot conversion ends in front of the NUL, successfully
            }
        } else if (inc == ICV_NO_CHAR) [[unlikely]] {
            c.in += consumed;
            c.in_left -= consumed;
            continue;
        } else if (Ops::same_codeset(st)) {
            group[0] = inc;
            group_len = sizeof(uint32_t);
        } else if (Ops::general && st->inc_to_inc) {
            const int r = st->inc_to_inc(group.data(), inc);
            if (r < 0) {
                if (!handle_illegal(st, in, consumed, group.data(), &group_len))
                    break;
            } else if (r == 0) {
                src.inc_to_ucs4(ucs4, &ucs4_len, inc);
                handle_non_identical(st, in, consumed, ucs4, ucs4_len, group.data(), &group_len);
            } else {
                group_len = sizeof(uint32_t);
            }
        } else if (src.inc_to_ucs4(ucs4, &ucs4_len, inc) <= 0) [[unlikely]] {
            ucs4_len = 0;
            if (!handle_illegal(st, in, consumed, group.data(), &group_len))
                break;
        } else {
            const int r = dst.ucs4_to_inc(group.data(), ucs4, ucs4_len);
            if (r > 0) [[likely]]
                group_len = static_cast<size_t>(r);
            else
                handle_non_identical(st, in, consumed, ucs4, ucs4_len, group.data(), &group_len);
        }

        // 3. Write the group, all of it or (on E2BIG) nothing. A group of one plain code is written
        // here; any other goes through write_group.
        if (group_len == sizeof(uint32_t) && !(expand_output && group[0] >= ICV_PLACEHOLDER_MIN)) [[likely]] {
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
        } else {
            conversion_cursor t = c;
            const bool written = write_group(st, group.data(), group_len, &t.out, &t.room);
            c = t;
            if (!written)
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

    *inbuf = c.in;
    *inbytesleft = c.in_left;
    *outbuf = c.out;
    *outbytesleft = c.room;

    // End of call.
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
