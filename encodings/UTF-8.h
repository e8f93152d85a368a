// UTF-8 as RFC 3629 defines it: the well-formed byte sequences of Unicode's Table 3-7 and nothing else.
// Overlong forms, surrogates, values above U+10FFFF, stray continuation bytes and the bytes C0, C1 and
// F5-FF are illegal. An illegal sequence is its maximal subpart, the longest beginning of a well-formed
// sequence (at least its first byte), so the character after it is read on its own. The inc of a
// character is its bytes packed big-endian, as for the byte-oriented codesets: ASCII keeps its value and
// NUL is inc 0. A byte-order mark (EF BB BF) is dropped at the start of the text only, where the text
// starts at open and again after every reset; anywhere else it is U+FEFF. None is ever written.
//
// The operations are defined here, where a pair binding's compiled conversion path can call them
// directly; UTF-8.cpp exports the descriptor that points to these same functions.
#pragma once

#include <cerrno>
#include <cstdlib>

#include "encoding_common.h"
#include "generic_iconv.h"

extern "C" {
ICV_EXPORT extern const encoding_desc utf8_desc;
}

// The private state of one side: whether the text has started, so that a byte-order mark is no
// longer dropped, and the same flag at the rollback point. Only the source side uses it.
struct utf8_udata {
    uint32_t text_started;
    uint32_t saved_text_started;
};

// The largest inc a read makes (U+10FFFF) lies below the codes the engine keeps for itself.
static_assert(0xF48FBFBFu < ICV_PLACEHOLDER_MIN);

inline int init_utf8_udata(void **udata)
{
    if (*udata == nullptr) {
        *udata = std::malloc(sizeof(utf8_udata));
        if (*udata == nullptr) {
            errno = ENOMEM;
            return -1;
        }
    }
    *static_cast<utf8_udata *>(*udata) = utf8_udata{0, 0};
    return 1;
}

inline void save_utf8_udata(void *udata)
{
    auto *state = static_cast<utf8_udata *>(udata);
    state->saved_text_started = state->text_started;
}

inline void restore_utf8_udata(void *udata)
{
    auto *state = static_cast<utf8_udata *>(udata);
    state->text_started = state->saved_text_started;
}

// Everything but the one-byte characters: the lead byte gives the length and the range of the second
// byte; every later byte is a continuation byte 80-BF. Checked byte by byte, so that an illegal
// sequence ends at the first byte that breaks it and the end of the input inside a valid beginning is
// incomplete.
inline int read_utf8_multibyte(generic_iconv_state *st, utf8_udata *state,
                                                 const unsigned char *in, size_t avail, uint32_t *inc)
{
    const uint32_t b0 = in[0];
    uint32_t lo = 0x80;
    uint32_t hi = 0xBF;
    int len;
    if (b0 < 0xC2) {
        // A continuation byte, or C0/C1, whose every sequence is overlong.
        state->text_started = 1;
        st->_errno = EILSEQ;
        return 1;
    } else if (b0 < 0xE0) {
        len = 2;
    } else if (b0 < 0xF0) {
        len = 3;
        if (b0 == 0xE0)
            lo = 0xA0;  // below: overlong
        else if (b0 == 0xED)
            hi = 0x9F;  // above: surrogates
    } else if (b0 < 0xF5) {
        len = 4;
        if (b0 == 0xF0)
            lo = 0x90;  // below: overlong
        else if (b0 == 0xF4)
            hi = 0x8F;  // above: beyond U+10FFFF
    } else {
        state->text_started = 1;
        st->_errno = EILSEQ;
        return 1;
    }

    int good = 1;  // bytes of a valid beginning so far
    if (avail < 2)
        goto incomplete;
    if (uint32_t{in[1]} - lo > hi - lo)
        goto illegal;
    good = 2;
    if (len > 2) {
        if (avail < 3)
            goto incomplete;
        if ((in[2] ^ 0x80u) > 0x3F)
            goto illegal;
        good = 3;
        if (len > 3) {
            if (avail < 4)
                goto incomplete;
            if ((in[3] ^ 0x80u) > 0x3F)
                goto illegal;
        }
    }

    if (len == 2) {
        *inc = (b0 << 8) | in[1];
    } else if (len == 3) {
        const uint32_t v = (b0 << 16) | (uint32_t{in[1]} << 8) | in[2];
        if (v == 0xEFBBBF && !state->text_started) {
            state->text_started = 1;
            *inc = ICV_NO_CHAR;
            return 3;
        }
        *inc = v;
    } else {
        *inc = (b0 << 24) | (uint32_t{in[1]} << 16) | (uint32_t{in[2]} << 8) | in[3];
    }
    state->text_started = 1;
    return len;

illegal:
    state->text_started = 1;
    st->_errno = EILSEQ;
    return good;

incomplete:
    st->_errno = EINVAL;
    return 0;
}

inline int read_utf8_char(generic_iconv_state *st, const unsigned char *inbuf, size_t inbytesleft,
                          uint32_t *inc)
{
    ICV_ASSERT(st != NULL && inbuf != NULL && inbytesleft != 0 && st->from_enc_udata != NULL);
    auto *state = static_cast<utf8_udata *>(st->from_enc_udata);
    const uint32_t b0 = inbuf[0];
    if (b0 < 0x80) {
        state->text_started = 1;
        *inc = b0;
        return 1;
    }
    return read_utf8_multibyte(st, state, inbuf, inbytesleft, inc);
}

inline int output_utf8_char(generic_iconv_state *st, uint32_t inc, unsigned char *outbuf, size_t outbytesleft)
{
    const size_t n = inc <= 0xFF ? 1 : inc <= 0xFFFF ? 2 : inc <= 0xFFFFFF ? 3 : 4;
    if (outbytesleft < n) [[unlikely]] {
        st->_errno = E2BIG;
        return 0;
    }
    switch (n) {
    case 4:
        *outbuf++ = static_cast<unsigned char>(inc >> 24);
        [[fallthrough]];
    case 3:
        *outbuf++ = static_cast<unsigned char>(inc >> 16);
        [[fallthrough]];
    case 2:
        *outbuf++ = static_cast<unsigned char>(inc >> 8);
        [[fallthrough]];
    default:
        *outbuf = static_cast<unsigned char>(inc);
    }
    return static_cast<int>(n);
}

// The inc is one that read_utf8_char made, so its bytes are a well-formed sequence: the value bits
// are taken as they stand.
inline int utf8_inc_to_ucs4(uint32_t *ucs4, size_t *ucs4_len, uint32_t inc)
{
    if (inc == ICV_NO_CHAR)
        return -1;
    uint32_t u;
    if (inc < 0x80)
        u = inc;
    else if (inc <= 0xFFFF)
        u = ((inc >> 8) & 0x1F) << 6 | (inc & 0x3F);
    else if (inc <= 0xFFFFFF)
        u = ((inc >> 16) & 0x0F) << 12 | ((inc >> 8) & 0x3F) << 6 | (inc & 0x3F);
    else
        u = ((inc >> 24) & 0x07) << 18 | ((inc >> 16) & 0x3F) << 12 | ((inc >> 8) & 0x3F) << 6 | (inc & 0x3F);
    *ucs4 = u;
    *ucs4_len = sizeof(uint32_t);
    return sizeof(uint32_t);
}

inline int ucs4_to_utf8_inc(uint32_t *inc, const uint32_t *ucs4, size_t ucs4_len)
{
    ICV_ASSERT(ucs4_len == sizeof(unsigned));
    const uint32_t u = *ucs4;
    if (u < 0x80) {
        *inc = u;
    } else if (u < 0x800) {
        *inc = 0xC080 | (u >> 6) << 8 | (u & 0x3F);
    } else if (u < 0x10000) {
        if (u >= 0xD800 && u <= 0xDFFF)
            return 0;
        *inc = 0xE08080 | (u >> 12) << 16 | ((u >> 6) & 0x3F) << 8 | (u & 0x3F);
    } else if (u <= 0x10FFFF) {
        *inc = 0xF0808080 | (u >> 18) << 24 | ((u >> 12) & 0x3F) << 16 | ((u >> 6) & 0x3F) << 8 | (u & 0x3F);
    } else {
        return 0;
    }
    return sizeof(uint32_t);
}

// The contents of utf8_desc, known at compile time.
inline constexpr encoding_desc utf8_desc_value = {
    .init_udata = init_utf8_udata,
    .save_udata = save_utf8_udata,
    .restore_udata = restore_utf8_udata,
    .read_char = read_utf8_char,
    .output_char = output_utf8_char,
    .inc_to_ucs4 = utf8_inc_to_ucs4,
    .ucs4_to_inc = ucs4_to_utf8_inc,
};
