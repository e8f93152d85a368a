// The conversion state record and the engine's entry points.
#pragma once

#include <cstddef>
#include <cstdint>

#include "encoding_common.h"
#include "icv_module.h"

// The external transliteration module's function: fills `result` (room for 8 UCS-4 values) and stores
// its length in bytes; returns 0 when it has no transliteration for the character.
using translit_func = int (*)(uint32_t *result, size_t *result_len, const uint32_t *ucs4, size_t ucs4_len);

// Optional direct source inc -> target inc conversion: -1 illegal, 0 no identical character, > 0 stored.
using inc_to_inc_func = int (*)(uint32_t *out, uint32_t inc);

// One composition entry: `count` (1-4) source incs that stand for `placeholder` (0xFFFF0000 or above).
struct comp_table_entry {
    uint32_t incs[4];
    size_t count;
    uint32_t placeholder;
};

inline constexpr uint32_t ICV_NO_CHAR = 0xFFFFFFFF;      // inc left by a read that produced no character
inline constexpr uint32_t ICV_PLACEHOLDER_MIN = 0xFFFF0000;

// One per open converter; allocated zero-filled by the open entry points, which bind the descriptors.
struct generic_iconv_state {
    int32_t _errno;          // error kind of the call in progress: 0, E2BIG, EINVAL or EILSEQ
    int32_t flags;           // ICVF_* bits
    size_t non_id_count;     // running result: input bytes of characters converted non-identically
    int32_t from_wchar;      // source read in wide-character form
    int32_t to_wchar;        // target written in wide-character form
    int32_t ctl_info;        // reported by ICVCTL_GET_INFO
    int32_t hex_buf_ended;   // a reset ended the text while hex_buf held characters: they begin no
                             // sequence any more and are written as ordinary characters before the
                             // next call's own output
    const encoding_desc *from_enc;
    const encoding_desc *to_enc;
    translit_func translit_fn;  // null when the module or its symbol is missing
    inc_to_inc_func inc_to_inc; // null: go through UCS-4
    void *from_enc_udata;
    void *to_enc_udata;
    void *translit_handle;   // dlopen handle of the transliteration module, or null
    int32_t via_iconvstr;    // running on behalf of _icv_iconvstr
    int32_t comp_mode;       // 0: match sequences on input; 1: expand placeholders on output
    const comp_table_entry *comp_table;
    size_t comp_len;
    uint32_t comp_buf[4];    // source incs of a composition candidate, carried across calls
    size_t comp_buf_len;
    uint32_t hex_buf[6];     // source incs of a possible hex sequence, carried across calls
    size_t hex_buf_len;
    uint8_t raw_bytes[24];   // bytes a source read may leave to be shown as hex text instead of the input
    size_t raw_bytes_len;
};

extern "C" {
ICV_EXPORT int _generic_iconv_open(generic_iconv_state *st);
ICV_EXPORT void _generic_iconv_close(generic_iconv_state *st);
ICV_EXPORT size_t _generic_iconv(generic_iconv_state *st, const char **inbuf, size_t *inbytesleft,
                                 char **outbuf, size_t *outbytesleft);
}
