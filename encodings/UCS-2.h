// UCS-2 big-endian: 16-bit code units of the Basic Multilingual Plane, most significant byte first.
// No surrogate pairs (this is not UTF-16): every surrogate code unit is illegal, as are U+FFFE and
// U+FFFF. A byte-order mark is dropped wherever it stands, and none is ever written. The inc of a
// character is its code unit value.
//
// The operations are defined here, where a pair binding's compiled conversion path can call them
// directly; UCS-2.cpp exports the descriptor that points to these same functions.
#pragma once

#include <cerrno>
#include <cstdlib>

#include "generic_iconv.h"
#include "ucs_common.h"

inline bool is_illegal_unit(uint32_t u)
{
    return u >= 0xFFFE || (u >= 0xD800 && u <= 0xDFFF);
}

inline int init_unicode_udata(void **udata)
{
    if (*udata == nullptr) {
        *udata = std::malloc(sizeof(unicode_udata));
        if (*udata == nullptr) {
            errno = ENOMEM;
            return -1;
        }
        *static_cast<unicode_udata *>(*udata) = 0;
    }
    *static_cast<unicode_udata *>(*udata) &= ~UCS_FIELDS_MASK;
    return 1;
}

inline void assign_endianness(unicode_udata *state)
{
    *state = (*state & ~UCS_FIELDS_MASK) | 0x001 /* assigned */ | 0x000 /* big-endian */ |
             0x100 /* bom done */;
}

// UCS-2BE has one byte order: there is nothing in the input to learn it from.
inline void detect_endianness(unicode_udata * /*state*/, const unsigned char * /*in*/) {}

inline void set_endianness(unicode_udata *state, const unsigned char *in)
{
    assign_endianness(state);
    detect_endianness(state, in);
}

inline int read_ucs2_char(generic_iconv_state *st, const unsigned char *inbuf, size_t inbytesleft,
                          uint32_t *inc)
{
    // The preconditions and a whole code unit, tested together; the assertion sorts out a failure.
    if (st == NULL || inbuf == NULL || inbytesleft < 2) [[unlikely]] {
        ICV_ASSERT(st != NULL && inbuf != NULL && inbytesleft != 0);
        st->_errno = EINVAL;
        return 0;
    }
    auto *state = static_cast<unicode_udata *>(st->from_enc_udata);
    if ((*state & UCS_ENDIANNESS_ASSIGNED_MASK) == 0) [[unlikely]]
        set_endianness(state, inbuf);
    const uint32_t unit = (uint32_t{inbuf[0]} << 8) | inbuf[1];
    // Every unit below the surrogates is a character of its own: one comparison lets them through.
    if (unit >= 0xD800) [[unlikely]] {
        if (unit == UCS_BOM) {
            *inc = ICV_NO_CHAR;
            return 2;
        }
        if (is_illegal_unit(unit)) {
            st->_errno = EILSEQ;
            return 2;
        }
    }
    *inc = unit;
    return 2;
}

inline int output_ucs2_char(generic_iconv_state *st, uint32_t inc, unsigned char *outbuf, size_t outbytesleft)
{
    auto *state = static_cast<unicode_udata *>(st->to_enc_udata);
    if ((*state & UCS_ENDIANNESS_ASSIGNED_MASK) == 0)
        assign_endianness(state);
    if (outbytesleft < 2) {
        st->_errno = E2BIG;
        return 0;
    }
    outbuf[0] = static_cast<unsigned char>(inc >> 8);
    outbuf[1] = static_cast<unsigned char>(inc);
    return 2;
}

inline int ucs2_inc_to_ucs4(uint32_t *ucs4, size_t *ucs4_len, uint32_t inc)
{
    if (inc == ICV_NO_CHAR)
        return -1;
    *ucs4 = inc;
    *ucs4_len = sizeof(uint32_t);
    return sizeof(uint32_t);
}

inline int ucs4_to_ucs2_inc(uint32_t *inc, const uint32_t *ucs4, size_t ucs4_len)
{
    ICV_ASSERT(ucs4_len == sizeof(unsigned));
    if (is_illegal_unit(*ucs4))
        return 0;
    *inc = *ucs4;
    return sizeof(uint32_t);
}

// The contents of ucs2be_desc, known at compile time.
inline constexpr encoding_desc ucs2be_desc_value = {
    .init_udata = init_unicode_udata,
    .read_char = read_ucs2_char,
    .output_char = output_ucs2_char,
    .inc_to_ucs4 = ucs2_inc_to_ucs4,
    .ucs4_to_inc = ucs4_to_ucs2_inc,
};
