// The pair binding UCS-2BE -> GB2312: the one place that knows which two codesets this module joins.
#include "UCS-2BE%GB2312.h"
#include "iconv_common_impl.h"

extern "C" ICV_EXPORT void *_icv_open(void)
{
    return icv_open_pair(ucs2be_desc, gb2312_desc);
}

// The engine takes this path for converters bound to these two descriptors.
extern "C" const generic_compiled_path generic_iconv_compiled_path = {
    .from_enc = &ucs2be_desc,
    .to_enc = &gb2312_desc,
    .convert = generic_convert<ucs2be_gb2312_ops>,
};
