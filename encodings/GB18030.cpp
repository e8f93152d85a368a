// The GB18030 codeset's descriptor; its operations and tables are in GB18030.h.
#include "GB18030.h"

extern "C" ICV_EXPORT const encoding_desc gb18030_desc = gb18030_desc_value;
