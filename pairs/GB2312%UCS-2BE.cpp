// The pair binding GB2312 -> UCS-2BE.
#include "GB2312%UCS-2BE.h"
#include "iconv_common_impl.h"

extern "C" ICV_EXPORT void *_icv_open(void)
{
    return icv_open_pair(gb2312_desc, ucs2be_desc);
}

// The engine takes this path for converters bound to these two descriptors.
extern "C" const generic_compiled_path generic_iconv_compiled_path = {
    .from_enc = &gb2312_desc,
    .to_enc = &ucs2be_desc,
    .convert = generic_convert<gb2312_ucs2be_ops>,
};
