// The GBK codeset's descriptor; its operations and tables are in GBK.h.
#include "GBK.h"

extern "C" ICV_EXPORT const encoding_desc gbk_desc = gbk_desc_value;
