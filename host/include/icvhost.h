/* icvhost: opens character-set conversion modules by codeset names and drives them.
 *
 * A module is a shared object named "<FROM>%<TO>.so" in a module directory that exports the entry
 * points _icv_open, _icv_open_attr, _icv_iconv, _icv_iconvctl, _icv_iconvstr and _icv_close. This
 * library finds the module for a pair of names, loads it (once: a loaded module stays loaded for the
 * life of the process, however many converters use it), resolves the entry points and forwards calls
 * to them.
 *
 * Codeset names are 1 to 64 letters, digits, "-", "_", "." and ":" (so no "/"), without ".."; they
 * match case-insensitively, and these aliases name the same codeset, as a source or as a target:
 *     UCS-2BE   UCS2BE, UNICODEBIG
 *     GB2312    EUC-CN, EUCCN, GB_2312-80, CSGB2312, CN-GB
 *     UTF-8     UTF8
 * The target name may carry behaviour flags after "//", separated by "//" or ",":
 *     TRANSLIT         ICVH_TRANSLIT
 *     IGNORE           ICVH_DROP_ILLEGAL | ICVH_DROP_NON_ID
 *     DISCARD-ILLEGAL  ICVH_DROP_ILLEGAL      DISCARD-NON-ID  ICVH_DROP_NON_ID
 *     SUBST-ILLEGAL    ICVH_SUBST_ILLEGAL
 *     HEX-ILLEGAL      ICVH_HEX_ILLEGAL       HEX-NON-ID      ICVH_HEX_NON_ID
 *     UNHEX-ILLEGAL    ICVH_UNHEX_ILLEGAL     UNHEX-NON-ID    ICVH_UNHEX_NON_ID
 *     STOP-NON-ID      ICVH_STOP_NON_ID       SUBST-NON-ID    none (the replacement is the default)
 * for example "GB2312//TRANSLIT//IGNORE" or "euc-cn//hex-non-id,unhex-non-id".
 *
 * The module directory is, unless a call names one, the directory in the environment variable
 * ICVHOST_MODULE_DIR (ignored in set-user-ID and similar processes), else the one installed with this
 * library, found from where the library itself is installed (icvh_default_module_dir).
 *
 * Failures set errno and leave a message for the calling thread (icvh_error). Independent converters
 * may be used from different threads at once; calls on one converter must not overlap.
 */
#ifndef ICVHOST_H
#define ICVHOST_H

#include <stddef.h>

#include "icv_module.h"

#ifdef __cplusplus
extern "C" {
#endif

#if defined(ICVHOST_STATIC)
#define ICVHOST_API
#else
#define ICVHOST_API __attribute__((visibility("default")))
#endif

/* Behaviour flags and control requests: the module's own (icv_module.h) under this library's names. */
enum {
    ICVH_DROP_NUL = ICVF_DROP_NUL,           /* one-shot conversion only: skip NUL instead of stopping */
    ICVH_SUBST_ILLEGAL = ICVF_SUBST_ILLEGAL, /* illegal input character -> the target's replacement */
    ICVH_DROP_ILLEGAL = ICVF_DROP_ILLEGAL,   /* illegal input character -> nothing */
    ICVH_HEX_ILLEGAL = ICVF_HEX_ILLEGAL,     /* illegal input character -> "IL--" and two hex digits per byte */
    ICVH_UNHEX_ILLEGAL = ICVF_UNHEX_ILLEGAL, /* "IL--" and two hex digits in the input -> that byte */
    ICVH_DROP_NON_ID = ICVF_DROP_NON_ID,     /* character the target lacks -> nothing */
    ICVH_HEX_NON_ID = ICVF_HEX_NON_ID,       /* character the target lacks -> "NI--" and two hex digits per byte */
    ICVH_UNHEX_NON_ID = ICVF_UNHEX_NON_ID,   /* "NI--" and two hex digits in the input -> that byte */
    ICVH_TRANSLIT = ICVF_TRANSLIT,           /* character the target lacks -> its transliteration, if any */
    ICVH_STOP_NON_ID = ICVF_STOP_NON_ID      /* character the target lacks, not handled above -> EILSEQ */
};

/* Requests of icvh_ctl; `arg` points to an int that is read (SET) or written (GET). */
enum {
    ICVH_CTL_GET_FLAGS = ICVCTL_GET_FLAGS,
    ICVH_CTL_GET_DISCARD = ICVCTL_GET_DISCARD,
    ICVH_CTL_GET_TRANSLIT = ICVCTL_GET_TRANSLIT,
    ICVH_CTL_SET_FLAGS = ICVCTL_SET_FLAGS,
    ICVH_CTL_SET_DISCARD = ICVCTL_SET_DISCARD,
    ICVH_CTL_SET_TRANSLIT = ICVCTL_SET_TRANSLIT,
    ICVH_CTL_GET_INFO = ICVCTL_GET_INFO
};

typedef struct icvh_converter *icvh_t;

/* Opens a converter from `fromcode` to `tocode` (the order of iconv_open) with the module of the
 * default directory. Returns NULL with errno EINVAL when a name is refused or no usable module
 * exists, or with the errno of the module's open (ENOMEM). */
ICVHOST_API icvh_t icvh_open(const char *tocode, const char *fromcode);

/* As icvh_open, with the module looked for in `module_dir` (NULL: the default) and `flags` added to
 * those named on `tocode`. */
ICVHOST_API icvh_t icvh_open_dir(const char *tocode, const char *fromcode, const char *module_dir,
                                 int flags);

/* One conversion call with the arguments and result of the module's _icv_iconv: (size_t)-1 with
 * errno E2BIG, EINVAL or EILSEQ on failure, else the number of input BYTES of the characters that
 * were converted non-identically. A null `inbuf` or `*inbuf` resets the converter and, given an
 * output buffer, writes what it still holds. A null `cd` gives EBADF. */
ICVHOST_API size_t icvh_iconv(icvh_t cd, const char **inbuf, size_t *inbytesleft, char **outbuf,
                              size_t *outbytesleft);

/* Reads or changes the converter's flag word (ICVH_CTL_*). 0 on success; -1 with errno ENOTSUP for
 * an unknown request, EBADF for a null `cd`, EINVAL for a null `arg`. */
ICVHOST_API int icvh_ctl(icvh_t cd, int request, int *arg);

/* Closes the converter (its module stays loaded). 0, or -1 with errno EBADF for a null `cd`. */
ICVHOST_API int icvh_close(icvh_t cd);

/* Converts a whole string with a private converter of the module for the pair (the module's
 * _icv_iconvstr). `flag` may hold ICVH_DROP_NUL and ICVH_SUBST_ILLEGAL; names carry no "//" flags
 * here. *srcleft and *dstleft are updated; the pointers are not. */
ICVHOST_API size_t icvh_iconvstr(const char *tocode, const char *fromcode, const char *module_dir,
                                 const char *src, size_t *srcleft, char *dst, size_t *dstleft, int flag);

/* The file the converter's module was loaded from. */
ICVHOST_API const char *icvh_module_path(icvh_t cd);

/* The module directory used when a call names none. */
ICVHOST_API const char *icvh_default_module_dir(void);

/* Calls `fn` with the source and target names of every module in `module_dir` (NULL: the default),
 * in name order, until it returns non-zero. Returns the number of modules reported, or -1 with errno
 * when the directory cannot be read. */
typedef int (*icvh_list_fn)(const char *fromcode, const char *tocode, void *ctx);
ICVHOST_API int icvh_list(const char *module_dir, icvh_list_fn fn, void *ctx);

/* The message of the last failure of this library in the calling thread ("" when there was none). */
ICVHOST_API const char *icvh_error(void);

#ifdef __cplusplus
}
#endif

#endif /* ICVHOST_H */
