// The UTF-8 codeset's descriptor; its operations are in UTF-8.h.
#include "UTF-8.h"

extern "C" ICV_EXPORT const encoding_desc utf8_desc = utf8_desc_value;
