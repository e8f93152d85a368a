// The module's common entry points, shared by every pair binding. A pair binding provides _icv_open,
// which allocates a zero-filled generic_iconv_state, binds its two descriptors and calls
// _generic_iconv_open.
#pragma once

#include "generic_iconv.h"

extern "C" {
ICV_EXPORT void *_icv_open(void);
ICV_EXPORT void *_icv_open_attr(int flag, void *reserved);
ICV_EXPORT size_t _icv_iconv(void *cd, const char **inbuf, size_t *inbytesleft, char **outbuf,
                             size_t *outbytesleft);
ICV_EXPORT void _icv_close(void *cd);
ICV_EXPORT int _icv_iconvctl(void *cd, int request, void *arg);
ICV_EXPORT size_t _icv_iconvstr(const char *src, size_t *src_left, char *dst, size_t *dst_left, int flag);
}

// The failure handle of the open entry points.
inline void *const ICV_OPEN_FAILED = reinterpret_cast<void *>(-1);
