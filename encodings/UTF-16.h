// UTF-16 in its three forms: UTF-16BE and UTF-16LE, of one byte order each, and UTF-16, whose order a
// byte-order mark at the start of the text chooses (RFC 2781).
//
// A high surrogate followed by a low one is one character, U+10000-U+10FFFF; a lone surrogate of
// either kind is an illegal unit of two bytes, and the unit after it is read again. U+FFFE and U+FFFF
// are characters. An odd byte at the end of the input, or a high surrogate there, is incomplete. The
// inc of a character is its scalar value, so ASCII keeps its value and NUL is inc 0.
//
// The text starts at open and again after every reset. UTF-16BE and UTF-16LE drop a mark of their own
// order there (FE FF, FF FE); UTF-16 drops either one and takes the order it names, big-endian without
// one. Anywhere else U+FEFF is a character. As a target, UTF-16 writes the mark FE FF once, in front of
// the first character of the text, then big-endian units; the other two write none.
//
// The operations are defined here, where a pair binding's compiled conversion path can call them
// directly; UTF-16.cpp exports the descriptors that point to these same functions.
#pragma once

#include <cerrno>
#include <cstdlib>

#include "generic_iconv.h"
#include "ucs_common.h"

extern "C" {
ICV_EXPORT extern const encoding_desc utf16_desc;
ICV_EXPORT extern const encoding_desc utf16le_desc;
ICV_EXPORT extern const encoding_desc utf16be_desc;
}

// The three forms.
enum class utf16_form { be, le, marked };

// The private state of one side: the unicode_udata word (ucs_common.h) and its copy at the rollback
// point. In the word, endianness_assigned is 1 once the text has started (the start's mark has been
// looked for, on a target: written if the form writes one), endianness the order then settled (0 big,
// 1 little) and bom_done 1 as well.
struct utf16_udata {
    unicode_udata word;
    unicode_udata saved;
};

inline constexpr unicode_udata UTF16_STARTED = 0x001;
inline constexpr unicode_udata UTF16_LITTLE = 0x010;
inline constexpr unicode_udata UTF16_BOM_DONE = 0x100;

inline int init_utf16_udata(void **udata)
{
    if (*udata == nullptr) {
        *udata = std::malloc(sizeof(utf16_udata));
        if (*udata == nullptr) {
            errno = ENOMEM;
            return -1;
        }
    }
    *static_cast<utf16_udata *>(*udata) = utf16_udata{0, 0};
    return 1;
}

inline void save_utf16_udata(void *udata)
{
    auto *state = static_cast<utf16_udata *>(udata);
    state->saved = state->word;
}

inline void restore_utf16_udata(void *udata)
{
    auto *state = static_cast<utf16_udata *>(udata);
    state->word = state->saved;
}

// Whether a side's text has started: its order is settled and a mark at the start is behind it.
inline bool utf16_started(const void *udata)
{
    return (static_cast<const utf16_udata *>(udata)->word & UTF16_STARTED) != 0;
}

// Whether a started side's units are little-endian.
inline bool utf16_little(const void *udata)
{
    return (static_cast<const utf16_udata *>(udata)->word & UTF16_LITTLE) != 0;
}

// The code unit at p in the order `little`.
inline uint32_t utf16_unit(const unsigned char *p, bool little)
{
    return little ? (uint32_t{p[1]} << 8 | p[0]) : (uint32_t{p[0]} << 8 | p[1]);
}

inline constexpr bool is_high_surrogate(uint32_t u)
{
    return u >= 0xD800 && u <= 0xDBFF;
}

inline constexpr bool is_low_surrogate(uint32_t u)
{
    return u >= 0xDC00 && u <= 0xDFFF;
}

inline constexpr bool is_surrogate(uint32_t u)
{
    return u >= 0xD800 && u <= 0xDFFF;
}

// The scalar value of a surrogate pair.
inline constexpr uint32_t utf16_pair_value(uint32_t high, uint32_t low)
{
    return 0x10000 + ((high - 0xD800) << 10) + (low - 0xDC00);
}

// Settles the order at the start of the text from its first unit (two bytes are there) and drops the
// mark the form drops. Returns 2 for a mark, 0 otherwise.
template <utf16_form Form>
inline int utf16_start_text(utf16_udata *state, const unsigned char *in)
{
    bool little = Form == utf16_form::le;
    bool mark;
    if constexpr (Form == utf16_form::marked) {
        little = in[0] == 0xFF && in[1] == 0xFE;
        mark = little || (in[0] == 0xFE && in[1] == 0xFF);
    } else {
        mark = utf16_unit(in, little) == UCS_BOM;
    }
    state->word = (state->word & ~UCS_FIELDS_MASK) | UTF16_STARTED | (little ? UTF16_LITTLE : 0) | UTF16_BOM_DONE;
    return mark ? 2 : 0;
}

template <utf16_form Form>
inline int read_utf16_char(generic_iconv_state *st, const unsigned char *inbuf, size_t inbytesleft, uint32_t *inc)
{
    // The preconditions and a whole code unit, tested together; the assertion sorts out a failure.
    if (st == NULL || inbuf == NULL || inbytesleft < 2 || st->from_enc_udata == NULL) [[unlikely]] {
        ICV_ASSERT(st != NULL && inbuf != NULL && inbytesleft != 0 && st->from_enc_udata != NULL);
        st->_errno = EINVAL;
        return 0;
    }
    auto *state = static_cast<utf16_udata *>(st->from_enc_udata);
    if ((state->word & UTF16_STARTED) == 0) [[unlikely]] {
        if (utf16_start_text<Form>(state, inbuf) != 0) {
            *inc = ICV_NO_CHAR;
            return 2;
        }
    }
    const bool little = Form == utf16_form::le || (Form == utf16_form::marked && (state->word & UTF16_LITTLE));
    const uint32_t unit = utf16_unit(inbuf, little);
    if (is_surrogate(unit)) [[unlikely]] {
        if (is_low_surrogate(unit)) {
            st->_errno = EILSEQ;
            return 2;
        }
        if (inbytesleft < 4) {
            st->_errno = EINVAL;
            return 0;
        }
        const uint32_t low = utf16_unit(inbuf + 2, little);
        if (!is_low_surrogate(low)) {
            st->_errno = EILSEQ;
            return 2;
        }
        *inc = utf16_pair_value(unit, low);
        return 4;
    }
    *inc = unit;
    return 2;
}

// Writes the unit u at p in the order `little`.
inline void put_utf16_unit(unsigned char *p, uint32_t u, bool little)
{
    p[little ? 1 : 0] = static_cast<unsigned char>(u >> 8);
    p[little ? 0 : 1] = static_cast<unsigned char>(u);
}

template <utf16_form Form>
inline int output_utf16_char(generic_iconv_state *st, uint32_t inc, unsigned char *outbuf, size_t outbytesleft)
{
    constexpr bool little = Form == utf16_form::le;
    auto *state = static_cast<utf16_udata *>(st->to_enc_udata);
    const size_t mark = Form == utf16_form::marked && (state->word & UTF16_STARTED) == 0 ? 2 : 0;
    const size_t len = inc >= 0x10000 ? 4 : 2;
    if (outbytesleft < mark + len) {
        st->_errno = E2BIG;
        return 0;
    }
    state->word = (state->word & ~UCS_FIELDS_MASK) | UTF16_STARTED | (little ? UTF16_LITTLE : 0) | UTF16_BOM_DONE;
    unsigned char *o = outbuf;
    if (mark != 0) {
        put_utf16_unit(o, UCS_BOM, false);
        o += 2;
    }
    if (len == 4) {
        const uint32_t v = inc - 0x10000;
        put_utf16_unit(o, 0xD800 | v >> 10, little);
        put_utf16_unit(o + 2, 0xDC00 | (v & 0x3FF), little);
    } else {
        put_utf16_unit(o, inc, little);
    }
    return static_cast<int>(mark + len);
}

inline int utf16_inc_to_ucs4(uint32_t *ucs4, size_t *ucs4_len, uint32_t inc)
{
    if (inc == ICV_NO_CHAR)
        return -1;
    *ucs4 = inc;
    *ucs4_len = sizeof(uint32_t);
    return sizeof(uint32_t);
}

// Every scalar value: U+0000-U+10FFFF without the surrogates.
inline int ucs4_to_utf16_inc(uint32_t *inc, const uint32_t *ucs4, size_t ucs4_len)
{
    ICV_ASSERT(ucs4_len == sizeof(unsigned));
    if (*ucs4 > 0x10FFFF || is_surrogate(*ucs4))
        return 0;
    *inc = *ucs4;
    return sizeof(uint32_t);
}

// The contents of the descriptors, known at compile time.
template <utf16_form Form>
constexpr encoding_desc make_utf16_desc()
{
    return {
        .init_udata = init_utf16_udata,
        .save_udata = save_utf16_udata,
        .restore_udata = restore_utf16_udata,
        .read_char = read_utf16_char<Form>,
        .output_char = output_utf16_char<Form>,
        .inc_to_ucs4 = utf16_inc_to_ucs4,
        .ucs4_to_inc = ucs4_to_utf16_inc,
    };
}

inline constexpr encoding_desc utf16be_desc_value = make_utf16_desc<utf16_form::be>();
inline constexpr encoding_desc utf16le_desc_value = make_utf16_desc<utf16_form::le>();
inline constexpr encoding_desc utf16_desc_value = make_utf16_desc<utf16_form::marked>();
