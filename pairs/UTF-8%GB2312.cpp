// The pair binding UTF-8 -> GB2312.
#include "UTF-8%GB2312.h"
#include "iconv_common_impl.h"

extern "C" ICV_EXPORT void *_icv_open(void)
{
    return icv_open_pair(utf8_desc, gb2312_desc);
}

// The engine takes this path for converters bound to these two descriptors.
extern "C" const generic_compiled_path generic_iconv_compiled_path = {
    .from_enc = &utf8_desc,
    .to_enc = &gb2312_desc,
    .convert = generic_convert<utf8_gb2312_ops>,
};
