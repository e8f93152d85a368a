// Entry points common to every pair binding: open with flags, convert, close, control and one-shot
// string conversion. Everything codeset-independent is delegated to the engine.
#include "iconv_common_impl.h"

#include <cerrno>
#include <cstdlib>

// Wraps the engine in a C interface whose handle is a generic_iconv_state passed as void pointer.
// A handle comes from the pair binding's _icv_open, has its flags overwritten here once that
// succeeds, and ends in _icv_close. The one-shot string conversion runs this whole cycle itself.
extern "C" ICV_EXPORT void *_icv_open_attr(int flag, void * /*reserved*/)
{
    void *cd = _icv_open();
    if (cd != ICV_OPEN_FAILED)
        static_cast<generic_iconv_state *>(cd)->flags = flag;
    return cd;
}

extern "C" ICV_EXPORT size_t _icv_iconv(void *cd, const char **inbuf, size_t *inbytesleft, char **outbuf,
                                        size_t *outbytesleft)
{
    return _generic_iconv(static_cast<generic_iconv_state *>(cd), inbuf, inbytesleft, outbuf, outbytesleft);
}

extern "C" ICV_EXPORT void _icv_close(void *cd)
{
    if (cd == nullptr) {
        errno = EBADF;
        return;
    }
    auto *st = static_cast<generic_iconv_state *>(cd);
    // The engine's close comes first because it still needs the state. icv_open_pair also comes
    // through here when the engine's open fails.
    _generic_iconv_close(st);
    std::free(st);
}

extern "C" ICV_EXPORT int _icv_iconvctl(void *cd, int request, void *arg)
{
    if (cd == nullptr) {
        errno = EBADF;
        return -1;
    }
    if (arg == nullptr) {
        errno = EINVAL;
        return -1;
    }
    // One unsigned comparison checks both ends: request 0 wraps to 0xFFFFFFFF and 8 gives 7, so
    // both are refused, and only 1 to 7 pass.
    if (static_cast<unsigned>(request) - 1u >= 7u) {
        errno = ENOTSUP;
        return -1;
    }
    auto *st = static_cast<generic_iconv_state *>(cd);
    int *value = static_cast<int *>(arg);
    constexpr int32_t discard_pair = ICVF_DROP_ILLEGAL | ICVF_DROP_NON_ID;
    switch (request) {
    case ICVCTL_GET_FLAGS:
        *value = st->flags;
        break;
    // Reads as 1 when either drop bit is set, whereas the set request changes both together.
    case ICVCTL_GET_DISCARD:
        *value = (st->flags & discard_pair) != 0;
        break;
    case ICVCTL_GET_TRANSLIT:
        *value = (st->flags & ICVF_TRANSLIT) != 0;
        break;
    case ICVCTL_SET_FLAGS:
        st->flags = *value;
        break;
    case ICVCTL_SET_DISCARD:
        st->flags = *value ? (st->flags | discard_pair) : (st->flags & ~discard_pair);
        break;
    case ICVCTL_SET_TRANSLIT:
        st->flags = *value ? (st->flags | ICVF_TRANSLIT) : (st->flags & ~ICVF_TRANSLIT);
        break;
    case ICVCTL_GET_INFO:
        *value = st->ctl_info;
        break;
    }
    return 0;
}

extern "C" ICV_EXPORT size_t _icv_iconvstr(const char *src, size_t *src_left, char *dst, size_t *dst_left,
                                           int flag)
{
    void *cd = _icv_open_attr(flag & (ICVF_DROP_NUL | ICVF_SUBST_ILLEGAL), nullptr);
    if (cd == ICV_OPEN_FAILED)
        return static_cast<size_t>(-1);
    auto *st = static_cast<generic_iconv_state *>(cd);
    st->via_iconvstr = 1;

    // Local copies: the caller sees progress only through the two counts.
    const char *in = src;
    char *out = dst;
    size_t result = _icv_iconv(cd, &in, src_left, &out, dst_left);
    // Saved now because the reset call below runs on the same state and may replace it.
    const int32_t kind = st->_errno;
    if (kind == 0) {
        // A null input asks for a reset; if that fails, the whole conversion fails.
        if (_icv_iconv(cd, nullptr, src_left, &out, dst_left) == static_cast<size_t>(-1))
            result = static_cast<size_t>(-1);
    } else if (kind == EILSEQ || kind == EINVAL) {
        // The first error outranks the reset's outcome, so its result is ignored and errno set
        // again. E2BIG skips the reset.
        _icv_iconv(cd, nullptr, src_left, &out, dst_left);
        errno = kind;
    }
    _icv_close(cd);
    return result;
}
