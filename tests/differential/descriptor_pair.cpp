// A pair binding that only binds the two codesets: the same _icv_open as the module's own binding, and
// nothing else. A module linked with it has no compiled loop for its pair, so the engine converts
// through the descriptors' function pointers; the differential tests hold it against the module built
// with the shipped binding.
#include <cerrno>
#include <cstdlib>

#include "GB2312.h"
#include "iconv_common_impl.h"
#include "ucs_common.h"

extern "C" ICV_EXPORT void *_icv_open(void)
{
    auto *st = static_cast<generic_iconv_state *>(std::calloc(1, sizeof(generic_iconv_state)));
    if (st == nullptr) {
        errno = ENOMEM;
        return ICV_OPEN_FAILED;
    }
    st->from_enc = &ucs2be_desc;
    st->to_enc = &gb2312_desc;
    if (!_generic_iconv_open(st)) {
        const int saved = errno;
        _icv_close(st);
        errno = saved;
        return ICV_OPEN_FAILED;
    }
    return st;
}
