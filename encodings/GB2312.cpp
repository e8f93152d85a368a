// The GB2312 codeset's descriptor; its operations and tables are in GB2312.h.
#include "GB2312.h"

extern "C" ICV_EXPORT const encoding_desc gb2312_desc = gb2312_desc_value;
