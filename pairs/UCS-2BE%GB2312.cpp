// The pair binding UCS-2BE -> GB2312: the one place that knows which two codesets this module joins.
#include <cerrno>
#include <cstdlib>

#include "UCS-2BE%GB2312.h"
#include "iconv_common_impl.h"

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

// The engine takes this path for converters bound to these two descriptors.
extern "C" const generic_compiled_path generic_iconv_compiled_path = {
    .from_enc = &ucs2be_desc,
    .to_enc = &gb2312_desc,
    .convert = generic_convert<ucs2be_gb2312_ops>,
};
