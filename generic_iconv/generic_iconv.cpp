// The codeset-independent conversion engine: set-up and tear-down of a state record, reset, and the rare
// paths the conversion loop (generic_cycle.h) branches into: illegal and non-identical characters, hex
// restoration, transliteration, composition and groups of several codes.
#include "generic_iconv.h"

#include <dlfcn.h>
#include <pthread.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "generic_cycle.h"
#include "translit_path.h"

constexpr char hex_digits[] = "0123456789ABCDEF";

static int read_one(generic_iconv_state *st, const unsigned char *in, size_t avail, uint32_t *inc)
{
    const encoding_desc *src = st->from_enc;
    return st->from_wchar ? src->read_wchar(st, in, avail, inc) : src->read_char(st, in, avail, inc);
}

static int write_one(generic_iconv_state *st, uint32_t inc, unsigned char *out, size_t room)
{
    const encoding_desc *dst = st->to_enc;
    return st->to_wchar ? dst->output_wchar(st, inc, out, room) : dst->output_char(st, inc, out, room);
}

// Placeholder expansion: the codes of the first entry carrying `code`, written as they are. An unknown
// placeholder writes nothing. Returns false when a write failed.
static bool expand_placeholder(generic_iconv_state *st, uint32_t code, unsigned char **out, size_t *room)
{
    for (size_t i = 0; i < st->comp_len; ++i) {
        const comp_table_entry &e = st->comp_table[i];
        if (e.placeholder != code)
            continue;
        ICV_ASSERT(e.count <= 4);
        for (size_t k = 0; k < e.count; ++k) {
            const int n = write_one(st, e.incs[k], *out, *room);
            if (n <= 0)
                return false;
            *out += n;
            *room -= static_cast<size_t>(n);
        }
        return true;
    }
    return true;
}

// The most bytes one target inc becomes (a four-byte inc of GB2312's or UTF-8's, a wide character).
constexpr size_t inc_bytes_max = 4;
// A group's bytes: every code of it may be a placeholder of up to 4 incs.
constexpr size_t group_bytes_max = group_capacity * 4 * inc_bytes_max;

// Writes `count` target incs as one group: all of it, or (on E2BIG) nothing, with the cursor's output
// and the target's private state left as they were. The group is built on the stack and copied once
// it is whole, so a group that does not fit leaves every byte of the output as it was.
bool write_group(generic_iconv_state *st, const uint32_t *codes, size_t count, conversion_cursor &c)
{
    ICV_ASSERT(count <= group_capacity);
    const encoding_desc *dst = st->to_enc;
    if (dst->save_udata)
        dst->save_udata(st->to_enc_udata);
    unsigned char scratch[group_bytes_max];
    unsigned char *out = scratch;
    // The scratch area holds any group, so only the caller's room limits it.
    const size_t limit = std::min(c.room, sizeof scratch);
    size_t room = limit;
    const bool expand = st->comp_table != nullptr && st->comp_mode == 1;
    for (size_t i = 0; i < count; ++i) {
        const uint32_t code = codes[i];
        if (expand && code >= ICV_PLACEHOLDER_MIN) {
            if (!expand_placeholder(st, code, &out, &room))
                goto failed;
            continue;
        }
        const int n = write_one(st, code, out, room);
        if (n <= 0)
            goto failed;
        ICV_ASSERT(static_cast<size_t>(n) <= inc_bytes_max);
        out += n;
        room -= static_cast<size_t>(n);
    }
    {
        const auto written = static_cast<size_t>(out - scratch);
        std::memcpy(c.out, scratch, written);
        c.out += written;
        c.room -= written;
    }
    return true;
failed:
    ICV_ASSERT(limit == c.room);
    if (dst->restore_udata)
        dst->restore_udata(st->to_enc_udata);
    if (st->_errno == 0)
        st->_errno = E2BIG;  // a write fails only for lack of room
    return false;
}

// Turns held-back source incs (already validated by their reads) into target incs; returns their
// number. `same_desc_shortcut` lets a converter whose two sides share one descriptor take them as
// they are.
static size_t incs_to_incs(generic_iconv_state *st, const uint32_t *src, size_t count, uint32_t *dst,
                           size_t dst_capacity, bool same_desc_shortcut)
{
    size_t j = 0;
    for (size_t i = 0; i < count; ++i) {
        ICV_ASSERT(j < dst_capacity);
        if (same_desc_shortcut && st->from_enc == st->to_enc) {
            dst[j++] = src[i];
            continue;
        }
        int ret_len;
        if (st->inc_to_inc) {
            ret_len = st->inc_to_inc(&dst[j], src[i]);
            ICV_ASSERT(ret_len > 0);
            ++j;
            continue;
        }
        uint32_t ucs4[8];
        size_t ucs4_len = 0;
        ret_len = st->from_enc->inc_to_ucs4(ucs4, &ucs4_len, src[i]);
        ICV_ASSERT(ret_len > 0);
        ret_len = st->to_enc->ucs4_to_inc(&dst[j], ucs4, ucs4_len);
        ICV_ASSERT(ret_len > 0);
        j += static_cast<size_t>(ret_len) / sizeof(uint32_t);
    }
    return j;
}

// Converts held-back source incs and writes them as one group. Returns false on E2BIG.
bool flush_held(generic_iconv_state *st, const uint32_t *held, size_t count, bool same_desc_shortcut,
                conversion_cursor &c)
{
    std::array<uint32_t, 8> codes;
    const size_t n = incs_to_incs(st, held, count, codes.data(), codes.size(), same_desc_shortcut);
    return write_group(st, codes.data(), n, c);
}

// The same for a caller that holds the output as the entry points' two variables.
static bool flush_held(generic_iconv_state *st, const uint32_t *held, size_t count, bool same_desc_shortcut,
                       char **outbuf, size_t *outbytesleft)
{
    conversion_cursor c{nullptr, 0, *outbuf, *outbytesleft};
    if (!flush_held(st, held, count, same_desc_shortcut, c))
        return false;
    *outbuf = c.out;
    *outbytesleft = c.room;
    return true;
}

// Characters held for a hex sequence that nothing may continue any more, because both restoration
// flags were cleared or a reset ended the text they belong to: they are written as ordinary characters,
// ahead of the call's own text. Returns false on E2BIG, with the characters still held.
[[gnu::cold]] static bool write_abandoned_hex(generic_iconv_state *st, char **outbuf, size_t *outbytesleft)
{
    if (!flush_held(st, st->hex_buf, st->hex_buf_len, true, outbuf, outbytesleft))
        return false;
    st->hex_buf_len = 0;
    st->hex_buf_ended = 0;
    return true;
}

// ---------------------------------------------------------------------------------------------------
// Illegal and non-identical characters

// The hex text of a character: for each of its bytes the four prefix characters and two upper-case
// hex digits, as the number of incs it stored. Shows raw_bytes when a read left any, else the
// `consumed` input bytes at `in`. Every character of the text must be one target inc.
static size_t replace_with_hex_string(generic_iconv_state *st, const uint32_t *prefix,
                                      const unsigned char *in, size_t consumed, uint32_t *group)
{
    const encoding_desc *dst = st->to_enc;
    uint32_t prefix_codes[4];
    for (int i = 0; i < 4; ++i) {
        const int len = dst->ucs4_to_inc(&prefix_codes[i], &prefix[i], sizeof(uint32_t));
        ICV_ASSERT(len == sizeof(unsigned));
    }
    const unsigned char *bytes = in;
    size_t count = consumed;
    if (st->raw_bytes_len != 0) {
        bytes = st->raw_bytes;
        count = st->raw_bytes_len;
    }
    ICV_ASSERT(count <= sizeof st->raw_bytes);
    size_t n = 0;
    for (size_t i = 0; i < count; ++i) {
        for (uint32_t c : prefix_codes)
            group[n++] = c;
        for (const char digit : {hex_digits[bytes[i] >> 4], hex_digits[bytes[i] & 0xF]}) {
            const uint32_t ucs4 = static_cast<unsigned char>(digit);
            const int len = dst->ucs4_to_inc(&group[n++], &ucs4, sizeof ucs4);
            ICV_ASSERT(len == sizeof(unsigned));
        }
    }
    return n;
}

// Returns false when no flag asks for the character to be handled: the call then ends with the error
// kind in _errno and the character stays in the input. Otherwise clears _errno and fills the group
// (`group_len` incs).
bool handle_illegal(generic_iconv_state *st, const unsigned char *in, size_t consumed, uint32_t *group,
                    size_t *group_len)
{
    const int32_t flags = st->flags;
    if (flags & ICVF_DROP_ILLEGAL) {
        *group_len = 0;
    } else if (flags & ICVF_SUBST_ILLEGAL) {
        const encoding_desc *dst = st->to_enc;
        const size_t chars = dst->non_id_chars_len / sizeof(uint32_t);
        for (size_t i = 0; i < chars; ++i)
            dst->ucs4_to_inc(&group[i], &dst->non_id_chars[i], sizeof(uint32_t));
        *group_len = chars;
    } else if (flags & ICVF_HEX_ILLEGAL) {
        *group_len = replace_with_hex_string(st, GENERIC_ILLEGAL_UCS4_REPLACE_PREFIX, in, consumed, group);
    } else {
        if (st->_errno == 0)
            st->_errno = EILSEQ;
        return false;
    }
    st->_errno = 0;
    return true;
}

// The character's transliteration as target incs; false when there is none that the target can write.
static bool transliterate_char(generic_iconv_state *st, const uint32_t *ucs4, size_t ucs4_len,
                               uint32_t *group, size_t *group_len)
{
    uint32_t result[8];
    size_t result_len = 0;
    if (st->translit_fn(result, &result_len, ucs4, ucs4_len) == 0)
        return false;
    // A length the result area cannot hold, or one that splits a value, is no transliteration.
    if (result_len > sizeof result || result_len % sizeof(uint32_t) != 0)
        return false;
    size_t pos = 0;
    size_t left = result_len;
    size_t slot = 0;
    while (left > 0) {
        const int n = st->to_enc->ucs4_to_inc(&group[slot], result + pos / sizeof(uint32_t), left);
        if (n <= 0)
            return false;
        pos += static_cast<size_t>(n) & ~size_t{3};
        left -= static_cast<size_t>(n);
        ++slot;
    }
    *group_len = slot;
    return true;
}

// The character is discarded, written as hex text, transliterated or replaced, and counted as
// converted non-identically; false, with EILSEQ and nothing counted, when the flags stop at it.
bool handle_non_identical(generic_iconv_state *st, const unsigned char *in, size_t consumed,
                          const uint32_t *ucs4, size_t ucs4_len, uint32_t *group, size_t *group_len)
{
    non_id_action action = non_id_first_action(st);
    if (action == non_id_action::transliterate && !(ucs4_len != 0 && transliterate_char(st, ucs4, ucs4_len, group, group_len)))
        action = non_id_last_resort(st);
    switch (action) {
    case non_id_action::discard:
        *group_len = 0;
        break;
    case non_id_action::hex_text:
        *group_len = replace_with_hex_string(st, GENERIC_NON_ID_UCS4_REPLACE_PREFIX, in, consumed, group);
        break;
    case non_id_action::transliterate:
        break;
    case non_id_action::stop:
        st->_errno = EILSEQ;
        return false;
    case non_id_action::replace: {
        const encoding_desc *dst = st->to_enc;
        std::memcpy(group, dst->non_id_chars, dst->non_id_chars_len);
        *group_len = dst->non_id_chars_len / sizeof(uint32_t);
        break;
    }
    }
    st->non_id_count += consumed;
    return true;
}

// ---------------------------------------------------------------------------------------------------
// Hex restoration

static const uint32_t *hex_prefix_for(const generic_iconv_state *st, uint32_t first)
{
    const encoding_desc *src = st->from_enc;
    if ((st->flags & ICVF_UNHEX_ILLEGAL) && first == src->illegal_prefix[0])
        return src->illegal_prefix;
    if ((st->flags & ICVF_UNHEX_NON_ID) && first == src->non_id_prefix[0])
        return src->non_id_prefix;
    return nullptr;
}

static bool hex_continues(const generic_iconv_state *st, const uint32_t *prefix, size_t pos, uint32_t code)
{
    return pos < 4 ? code == prefix[pos] : st->from_enc->hex_to_int(code) != -1;
}

// Length of the longest beginning of `codes` that is the beginning of a hex sequence.
static size_t hex_valid_prefix(const generic_iconv_state *st, const uint32_t *codes, size_t count)
{
    if (count == 0)
        return 0;
    const uint32_t *prefix = hex_prefix_for(st, codes[0]);
    if (!prefix)
        return 0;
    size_t n = 0;
    while (n < count && hex_continues(st, prefix, n, codes[n]))
        ++n;
    return n;
}

static unsigned char toDecml(const generic_iconv_state *st, uint32_t hi, uint32_t lo)
{
    const int i0 = st->from_enc->hex_to_int(hi);
    const int i1 = st->from_enc->hex_to_int(lo);
    ICV_ASSERT(i0 != -1 && i1 != -1);
    return static_cast<unsigned char>(i0 * 16 + i1);
}

// Runs at the start of a cycle while a restoration flag is set. Reads ahead for a hex sequence that
// continues the held characters. When the held characters cannot begin a sequence any more, the
// shortest run of them after which the rest still can is written out as ordinary characters and the
// lookahead starts again, so the output never depends on where the caller split the input.
hex_outcome hex_stage(generic_iconv_state *st, conversion_cursor &c)
{
    for (;;) {
        const size_t h = st->hex_buf_len;
        const unsigned char *pos = reinterpret_cast<const unsigned char *>(c.in);
        size_t left = c.in_left;
        size_t n = h;
        bool declined = hex_valid_prefix(st, st->hex_buf, h) < h;
        const uint32_t *prefix = h ? hex_prefix_for(st, st->hex_buf[0]) : nullptr;
        while (!declined && n < 6 && left > 0) {
            uint32_t code = ICV_NO_CHAR;
            const int r = read_one(st, pos, left, &code);
            if (st->_errno == EINVAL && n > 0 && !st->via_iconvstr) {
                // The input ends inside a character that may still continue the sequence: hold what
                // was read and report the incomplete character, which the caller brings back with
                // more input, as it would without restoration.
                c.in = reinterpret_cast<const char *>(pos);
                c.in_left = left;
                if (st->from_enc->save_udata)
                    st->from_enc->save_udata(st->from_enc_udata);
                return hex_outcome::incomplete;
            }
            if (st->_errno != 0 || r <= 0) {
                declined = true;
                break;
            }
            if (n == 0)
                prefix = hex_prefix_for(st, code);
            if (!prefix || !hex_continues(st, prefix, n, code)) {
                declined = true;
                break;
            }
            st->hex_buf[n++] = code;
            st->hex_buf_len = n;
            pos += r;
            left -= static_cast<size_t>(r);
        }
        if (!declined && n == 6) {
            *c.out = static_cast<char>(toDecml(st, st->hex_buf[4], st->hex_buf[5]));
            c.out += 1;
            c.room -= 1;
            c.in = reinterpret_cast<const char *>(pos);
            c.in_left = left;
            st->hex_buf_len = 0;
            return hex_outcome::restored;
        }
        if (!declined) {
            const size_t src_len = left;
            ICV_ASSERT(src_len == 0);
            c.in = reinterpret_cast<const char *>(pos);
            c.in_left = 0;
            return hex_outcome::held;
        }

        // Declined: what this call read goes back to the input.
        st->hex_buf_len = h;
        st->_errno = 0;
        if (h == 0) {
            if (st->from_enc->restore_udata)
                st->from_enc->restore_udata(st->from_enc_udata);
            return hex_outcome::declined;
        }
        size_t k = 1;
        while (k < h && hex_valid_prefix(st, st->hex_buf + k, h - k) < h - k)
            ++k;
        if (!flush_held(st, st->hex_buf, k, true, c))
            return hex_outcome::full;
        std::memmove(st->hex_buf, st->hex_buf + k, (h - k) * sizeof(uint32_t));
        st->hex_buf_len = h - k;
        if (st->from_enc->restore_udata)
            st->from_enc->restore_udata(st->from_enc_udata);
        if (c.room == 0) {
            st->_errno = E2BIG;
            return hex_outcome::full;
        }
    }
}

// ---------------------------------------------------------------------------------------------------
// Composition matching on input

// The first entry whose sequence begins with the candidate decides.
static const comp_table_entry *compose_match(const comp_table_entry *inc, size_t comp_len,
                                             const uint32_t *buf, size_t buf_len)
{
    ICV_ASSERT(buf_len && comp_len && inc);
    for (size_t i = 0; i < comp_len; ++i) {
        const comp_table_entry &e = inc[i];
        if (e.count < buf_len)
            continue;
        ICV_ASSERT(e.count <= 4);
        if (std::memcmp(e.incs, buf, buf_len * sizeof(uint32_t)) == 0)
            return &e;
    }
    return nullptr;
}

// Replaces the single read of a cycle. Yields the character (a placeholder for a complete sequence)
// and its byte count, or asks the loop to write the candidate carried over from an earlier call as
// ordinary characters and read again, when the candidate cannot be completed.
comp_outcome composition_read(generic_iconv_state *st, const unsigned char *in, size_t avail,
                              uint32_t *inc, size_t *consumed)
{
    const size_t carried = st->comp_buf_len;
    const unsigned char *pos = in;
    size_t left = avail;
    uint32_t first_inc = ICV_NO_CHAR;
    size_t first_len = 0;
    int32_t first_errno = 0;
    bool first = true;
    for (;;) {
        uint32_t code = ICV_NO_CHAR;
        const int r = read_one(st, pos, left, &code);
        const size_t used = r > 0 ? static_cast<size_t>(r) : 0;
        if (first) {
            first_inc = code;
            first_len = used;
            first_errno = st->_errno;
        }
        if (st->_errno == EINVAL && st->comp_buf_len != 0 && !st->via_iconvstr) {
            // The input ends inside a character that may still continue the candidate: hold what was
            // read and report the incomplete character, which the caller brings back with more input.
            *inc = ICV_NO_CHAR;
            *consumed = static_cast<size_t>(pos - in);
            if (!first)
                st->_errno = 0;  // first the characters of this call join the held candidate
            return comp_outcome::character;
        }
        if (st->_errno != 0 || code == ICV_NO_CHAR) {
            // The sequence is broken here; the characters read after the first are read again later.
            st->comp_buf_len = carried;
            if (carried) {
                st->_errno = 0;
                return comp_outcome::flush_carried;
            }
            st->_errno = first_errno;
            *inc = first_inc;
            *consumed = first_len;
            return comp_outcome::character;
        }
        pos += used;
        left -= used;
        first = false;
        st->comp_buf[st->comp_buf_len++] = code;
        const comp_table_entry *e = compose_match(st->comp_table, st->comp_len, st->comp_buf,
                                                  st->comp_buf_len);
        if (!e) {
            st->comp_buf_len = 0;
            if (carried) {
                st->comp_buf_len = carried;
                return comp_outcome::flush_carried;
            }
            *inc = first_inc;
            *consumed = first_len;
            return comp_outcome::character;
        }
        if (e->count == st->comp_buf_len) {
            // Complete. The carried characters stay held until the placeholder is committed, so that
            // a write that does not fit loses nothing; this call's are read again then.
            st->comp_buf_len = carried;
            *inc = e->placeholder;
            *consumed = static_cast<size_t>(pos - in);
            return comp_outcome::character;
        }
        if (left == 0) {
            // The input ended inside a candidate: hold it for the next call.
            if (st->from_enc->save_udata)
                st->from_enc->save_udata(st->from_enc_udata);
            *inc = ICV_NO_CHAR;
            *consumed = avail;
            return comp_outcome::character;
        }
    }
}

// ---------------------------------------------------------------------------------------------------
// Reset

static size_t generic_reset(generic_iconv_state *st, char **outbuf, size_t *outbytesleft)
{
    // A reset starts a new text: characters held for a hex sequence end with the old one, so that the
    // next text never completes the sequence. Without an output buffer they stay held until the next
    // call with input (or the next reset with an output buffer) writes them as ordinary characters.
    if (st->hex_buf_len != 0)
        st->hex_buf_ended = 1;
    if (outbuf != nullptr && *outbuf != nullptr) {
        st->_errno = 0;
        if (st->from_enc->restore_udata)
            st->from_enc->restore_udata(st->from_enc_udata);
        if (st->hex_buf_len != 0) {
            if (!flush_held(st, st->hex_buf, st->hex_buf_len, true, outbuf, outbytesleft)) {
                errno = E2BIG;
                return static_cast<size_t>(-1);
            }
            st->hex_buf_len = 0;
            st->hex_buf_ended = 0;
        }
        if (st->comp_buf_len != 0) {
            ICV_ASSERT(st->from_enc != st->to_enc);
            if (!flush_held(st, st->comp_buf, st->comp_buf_len, false, outbuf, outbytesleft)) {
                errno = E2BIG;
                return static_cast<size_t>(-1);
            }
            st->comp_buf_len = 0;
        }
        if (st->to_enc->output_reset) {
            const int n = st->to_enc->output_reset(st, reinterpret_cast<unsigned char *>(*outbuf),
                                                   *outbytesleft);
            if (st->_errno == E2BIG) {
                errno = E2BIG;
                return static_cast<size_t>(-1);
            }
            if (n > 0) {
                *outbuf += n;
                *outbytesleft -= static_cast<size_t>(n);
            }
        }
    }
    st->_errno = 0;
    if (st->from_enc->init_udata)
        st->from_enc->init_udata(&st->from_enc_udata);
    if (st->to_enc->init_udata)
        st->to_enc->init_udata(&st->to_enc_udata);
    return 0;
}

// ---------------------------------------------------------------------------------------------------
// The transliteration module, shared by every converter of the process

struct translit_module {
    void *handle;
    translit_func fn;
};

// Once found, the module stays loaded for the life of the process, so opening a converter costs no
// load. A file found missing is looked for again only after icv_translit_recheck_ns(), so an open
// without the module costs no failing load either, and a module installed meanwhile is still found.
//
// The state is atomics that are consistent at every instant, and no thread ever waits for another
// thread of a process it was not started in, so a fork, whatever the other threads were doing, leaves
// a child whose opens go on at once. dlopen is thread-safe and returns the same handle for the same
// file; the module is loaded with RTLD_NODELETE and never closed.
//
// dlopen itself must not be cut by a fork, though: the dynamic loader of a child forked while another
// thread was inside dlopen has its object list half changed and its write lock taken, and the child's
// own next dlopen aborts or waits for ever. So one thread at a time loads, and a fork waits for a load
// in progress: `translit_loader` holds the id of the process one of whose threads is loading (or
// forking), 0 when none is. A child that finds its parent's id there was forked in the middle of a load
// (a fork that began before this module's fork handlers were registered does not wait for it), and
// leaves the dynamic loader alone: for it the module stays missing.
constexpr int64_t never_looked = INT64_MIN;

static std::atomic<void *> translit_loaded{nullptr};
static std::atomic<translit_func> translit_loaded_fn{nullptr};
static std::atomic<int64_t> translit_absent_until{never_looked};
static std::atomic<pid_t> translit_loader{0};

static void pause_briefly()
{
    const timespec ts{0, 50'000};
    nanosleep(&ts, nullptr);
}

// Waits until no other thread of this process loads, and takes the turn; false, at once, when the
// turn is held by a thread of another process (this one was forked in the middle of its load).
static bool take_load_turn()
{
    const pid_t self = getpid();
    for (;;) {
        pid_t holder = 0;
        if (translit_loader.compare_exchange_weak(holder, self, std::memory_order_acquire))
            return true;
        if (holder != self && holder != 0)
            return false;
        pause_briefly();
    }
}

static void give_load_turn_back()
{
    translit_loader.store(0, std::memory_order_release);
}

// A fork waits for a load in progress and holds the turn over the fork; each side gives it back if
// the fork took it (in the child, the turn then holds its parent's id).
[[maybe_unused]] static const int translit_fork_guard = pthread_atfork(
    [] { take_load_turn(); },
    [] {
        if (translit_loader.load(std::memory_order_relaxed) == getpid())
            give_load_turn_back();
    },
    [] {
        if (translit_loader.load(std::memory_order_relaxed) == getppid())
            give_load_turn_back();
    });

static int64_t monotonic_ns()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC_COARSE, &ts);
    return int64_t{ts.tv_sec} * 1'000'000'000 + ts.tv_nsec;
}

// `absent_until` is the window the caller saw end. Until the module has been looked for once, every
// open looks for itself, so that none of the first opens goes without a module that is there. After a
// miss, the one open that moves the window on looks again; the others, as opens a moment earlier did,
// take the module as missing.
[[gnu::cold]] static translit_module load_translit_module(int64_t now, int64_t absent_until)
{
    const int64_t recheck_ns = icv_translit_recheck_ns();
    const bool claimed = absent_until == never_looked ||
                         translit_absent_until.compare_exchange_strong(absent_until, now + recheck_ns,
                                                                       std::memory_order_relaxed);
    if (!claimed)
        return {nullptr, nullptr};
    char path[PATH_MAX];
    void *h = nullptr;
    translit_func fn = nullptr;
    if (icv_translit_module_path(path, sizeof path) && access(path, F_OK) == 0 && take_load_turn()) {
        h = dlopen(path, RTLD_LAZY | RTLD_NODELETE);
        if (h != nullptr)
            fn = reinterpret_cast<translit_func>(dlsym(h, "transliterate"));
        give_load_turn_back();
    }
    if (h == nullptr) {
        translit_absent_until.store(monotonic_ns() + recheck_ns, std::memory_order_relaxed);
        return {nullptr, nullptr};
    }
    // Every open that loads it stores the same two values; the handle, stored last, publishes both.
    translit_loaded_fn.store(fn, std::memory_order_relaxed);
    translit_loaded.store(h, std::memory_order_release);
    return {h, fn};
}

static translit_module find_translit_module()
{
    if (void *h = translit_loaded.load(std::memory_order_acquire)) [[likely]]
        return {h, translit_loaded_fn.load(std::memory_order_relaxed)};
    const int64_t now = monotonic_ns();
    const int64_t absent_until = translit_absent_until.load(std::memory_order_relaxed);
    if (now < absent_until)
        return {nullptr, nullptr};
    return load_translit_module(now, absent_until);
}


// ---------------------------------------------------------------------------------------------------
// The compiled conversion path of the module's pair binding, when it has one

static bool uses_compiled_path(const generic_iconv_state *st)
{
    const generic_compiled_path *compiled = &generic_iconv_compiled_path;
    return compiled != nullptr && st->from_enc == compiled->from_enc && st->to_enc == compiled->to_enc &&
           !st->from_wchar && !st->to_wchar && st->inc_to_inc == nullptr && st->comp_table == nullptr;
}

// -------------------------------------------------------------------------------------------------------
// Entry points

extern "C" ICV_EXPORT int _generic_iconv_open(generic_iconv_state *st)
{
    ICV_ASSERT(st != NULL && st->from_enc_udata == NULL && st->to_enc_udata == NULL);
    ICV_ASSERT(!st->from_wchar || !st->to_wchar);
    ICV_ASSERT(st->from_wchar? (NULL != st->from_enc->read_wchar): 1);
    ICV_ASSERT(st->to_wchar? (NULL != st->to_enc->output_wchar): 1);

    int ok = 1;
    if (st->from_enc->init_udata)
        ok = st->from_enc->init_udata(&st->from_enc_udata) > 0;
    if (ok && st->to_enc->init_udata)
        ok = st->to_enc->init_udata(&st->to_enc_udata) > 0;

    // The transliteration module is optional: a missing file or symbol only makes it unavailable.
    // Looking for it must not disturb the errno a failed set-up leaves for the caller.
    const int saved_errno = errno;
    const translit_module found = find_translit_module();
    st->translit_handle = found.handle;
    st->translit_fn = found.fn;
    errno = saved_errno;
    return ok;
}

extern "C" ICV_EXPORT void _generic_iconv_close(generic_iconv_state *st)
{
    ICV_ASSERT(st != NULL);
    std::free(st->from_enc_udata);
    st->from_enc_udata = nullptr;
    std::free(st->to_enc_udata);
    st->to_enc_udata = nullptr;
    // The transliteration module stays loaded for the process: it is shared by every converter.
}

extern "C" ICV_EXPORT size_t _generic_iconv(generic_iconv_state *st, const char **inbuf, size_t *inbytesleft,
                                            char **outbuf, size_t *outbytesleft)
{
    if (st == nullptr) {
        errno = EBADF;
        return static_cast<size_t>(-1);
    }
    if (inbuf == nullptr || *inbuf == nullptr)
        return generic_reset(st, outbuf, outbytesleft);

    st->non_id_count = 0;
    st->_errno = 0;
    errno = 0;
    if (st->hex_buf_len != 0 && (st->hex_buf_ended || !(st->flags & (ICVF_UNHEX_ILLEGAL | ICVF_UNHEX_NON_ID))) &&
        *inbytesleft != 0) [[unlikely]] {
        if (!write_abandoned_hex(st, outbuf, outbytesleft)) {
            errno = E2BIG;
            return static_cast<size_t>(-1);
        }
    }
    if (uses_compiled_path(st))
        return generic_iconv_compiled_path.convert(st, inbuf, inbytesleft, outbuf, outbytesleft);
    return generic_convert<descriptor_ops>(st, inbuf, inbytesleft, outbuf, outbytesleft);
}
