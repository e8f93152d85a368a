/* icv_module.h: the external interface of a conversion module "<FROM>%<TO>.so".
 *
 * A host loads the module, resolves the six entry points below by name and calls them; the converter
 * handle they pass around is opaque to the host. The module also exports its engine entry points
 * (_generic_iconv_open, _generic_iconv_close, _generic_iconv) and its codeset descriptors; they are
 * for the module's own framework and are not declared here.
 *
 * This header is C and C++; it holds nothing of the engine's internals.
 */
#ifndef ICV_MODULE_H
#define ICV_MODULE_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

#define ICV_MODULE_API __attribute__((visibility("default")))

/* Behaviour flags: the bits of a converter's flag word. Every other bit is stored and reported but
 * has no effect. */
enum {
    ICVF_DROP_NUL = 0x1,        /* one-shot conversion only: skip NUL instead of stopping in front of it */
    ICVF_SUBST_ILLEGAL = 0x2,   /* illegal input character -> the target's replacement text */
    ICVF_DROP_ILLEGAL = 0x100,  /* illegal input character -> nothing */
    ICVF_HEX_ILLEGAL = 0x200,   /* illegal input character -> "IL--" and two hex digits per byte */
    ICVF_UNHEX_ILLEGAL = 0x400, /* "IL--" and two hex digits in the input -> that byte */
    ICVF_DROP_NON_ID = 0x800,   /* character the target lacks -> nothing */
    ICVF_HEX_NON_ID = 0x1000,   /* character the target lacks -> "NI--" and two hex digits per byte */
    ICVF_UNHEX_NON_ID = 0x2000, /* "NI--" and two hex digits in the input -> that byte */
    ICVF_TRANSLIT = 0x4000,     /* character the target lacks -> its transliteration, when there is one */
    ICVF_STOP_NON_ID = 0x8000   /* character the target lacks that nothing above handles -> EILSEQ, the
                                 * input left at it, instead of the replacement text */
};

/* Requests of _icv_iconvctl; `arg` points to an int that is read (SET) or written (GET). */
enum {
    ICVCTL_GET_FLAGS = 1,
    ICVCTL_GET_DISCARD = 2,   /* 1 when either discarding bit is set */
    ICVCTL_GET_TRANSLIT = 3,
    ICVCTL_SET_FLAGS = 4,
    ICVCTL_SET_DISCARD = 5,   /* sets or clears both discarding bits */
    ICVCTL_SET_TRANSLIT = 6,
    ICVCTL_GET_INFO = 7
};

/* What the open entry points return on failure, with errno set (ENOMEM). */
#define ICV_OPEN_FAILED ((void *)-1)

/* The entry points, as a host resolves them. */
typedef void *(*icv_open_fn)(void);
typedef void *(*icv_open_attr_fn)(int flag, void *reserved);
typedef size_t (*icv_iconv_fn)(void *cd, const char **inbuf, size_t *inbytesleft, char **outbuf,
                               size_t *outbytesleft);
typedef void (*icv_close_fn)(void *cd);
typedef int (*icv_iconvctl_fn)(void *cd, int request, void *arg);
typedef size_t (*icv_iconvstr_fn)(const char *src, size_t *srcleft, char *dst, size_t *dstleft, int flag);

/* A new converter with flag word 0, or ICV_OPEN_FAILED. */
ICV_MODULE_API void *_icv_open(void);
/* A new converter with flag word `flag`; `reserved` is ignored. */
ICV_MODULE_API void *_icv_open_attr(int flag, void *reserved);
/* Converts as iconv(3) does, with one difference: the result counts the input bytes of the characters
 * converted non-identically. A null `inbuf` or `*inbuf` resets the converter and, given an output
 * buffer, writes what it still holds. A null `cd` gives EBADF.
 *
 * What a caller may not expect:
 * - A call that fills the output room exactly while input is left fails with E2BIG, even when the rest
 *   of the input would write nothing (a byte-order mark, characters that are discarded): the next call,
 *   with room, consumes it. A call whose room runs out exactly as its input ends succeeds.
 * - Under ICVF_UNHEX_ILLEGAL or ICVF_UNHEX_NON_ID, characters at the end of the input that may begin a
 *   hex sequence ("N", "NI--4") are consumed but not written: the call succeeds with *inbytesleft 0 and
 *   holds them for the next call, which completes the sequence or writes them as ordinary characters
 *   ahead of its own output. At the end of the text the caller flushes them with a reset that has an
 *   output buffer (`_icv_iconv(cd, NULL, NULL, &out, &left)`); a converter closed without one never
 *   writes them.
 * - A reset ends the text: a held hex sequence is never completed across it. It puts both codesets'
 *   private state (the byte order, the start of the text where a byte-order mark is dropped) back to
 *   that of a new converter and keeps the flag word and the transliteration module. Without an output
 *   buffer it keeps the held characters too: they are written, as ordinary characters, in front of
 *   the next call's output or by the next reset with an output buffer. A reset whose output buffer is
 *   too small for them fails with E2BIG and writes nothing: the characters stay held, as ordinary
 *   characters now, and the codesets' private state is not reset. */
ICV_MODULE_API size_t _icv_iconv(void *cd, const char **inbuf, size_t *inbytesleft, char **outbuf,
                                 size_t *outbytesleft);
/* Frees the converter; a null `cd` sets errno to EBADF. */
ICV_MODULE_API void _icv_close(void *cd);
/* Reads or changes the flag word (ICVCTL_*). 0, or -1 with errno EBADF (null cd), EINVAL (null arg)
 * or ENOTSUP (unknown request). */
ICV_MODULE_API int _icv_iconvctl(void *cd, int request, void *arg);
/* Converts a whole string with a private converter; `flag` may hold ICVF_DROP_NUL and
 * ICVF_SUBST_ILLEGAL. *srcleft and *dstleft are updated. */
ICV_MODULE_API size_t _icv_iconvstr(const char *src, size_t *srcleft, char *dst, size_t *dstleft, int flag);

#ifdef __cplusplus
}
#endif

#endif /* ICV_MODULE_H */
