/* Broken modules for the host layer's tests, built from this file under different names:
 *   FIXTURE_NO_ICONVCTL  all entry points but _icv_iconvctl
 *   FIXTURE_OPEN_FAILS   every open fails with ENOMEM, as a module does when memory runs out */
#include <errno.h>
#include <stddef.h>

#include "icv_module.h"

#define API __attribute__((visibility("default")))

API void *_icv_open(void)
{
#ifdef FIXTURE_OPEN_FAILS
    errno = ENOMEM;
    return ICV_OPEN_FAILED;
#else
    static int converter;
    return &converter;
#endif
}

API void *_icv_open_attr(int flag, void *reserved)
{
    (void)flag;
    (void)reserved;
    return _icv_open();
}

API size_t _icv_iconv(void *cd, const char **inbuf, size_t *inleft, char **outbuf, size_t *outleft)
{
    (void)cd, (void)inbuf, (void)inleft, (void)outbuf, (void)outleft;
    return 0;
}

API void _icv_close(void *cd)
{
    (void)cd;
}

#ifndef FIXTURE_NO_ICONVCTL
API int _icv_iconvctl(void *cd, int request, void *arg)
{
    (void)cd, (void)request, (void)arg;
    return 0;
}
#endif

API size_t _icv_iconvstr(const char *src, size_t *srcleft, char *dst, size_t *dstleft, int flag)
{
    (void)src, (void)srcleft, (void)dst, (void)dstleft, (void)flag;
    return 0;
}
