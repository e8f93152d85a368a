// The pair binding GB2312 -> UTF-8.
#include "GB2312%UTF-8.h"
#include "iconv_common_impl.h"

extern "C" ICV_EXPORT void *_icv_open(void)
{
    return icv_open_pair(gb2312_desc, utf8_desc);
}

// The engine takes this path for converters bound to these two descriptors.
extern "C" const generic_compiled_path generic_iconv_compiled_path = {
    .from_enc = &gb2312_desc,
    .to_enc = &utf8_desc,
    .convert = generic_convert<gb2312_utf8_ops>,
};
