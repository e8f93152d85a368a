// A pair binding that only binds the two codesets: the same _icv_open as the module's own binding, and
// nothing else. A module linked with it has no compiled loop for its pair, so the engine converts
// through the descriptors' function pointers; the differential tests hold it against the module built
// with the shipped binding.
#include "GB2312.h"
#include "iconv_common_impl.h"
#include "ucs_common.h"

extern "C" ICV_EXPORT void *_icv_open(void)
{
    return icv_open_pair(ucs2be_desc, gb2312_desc);
}
