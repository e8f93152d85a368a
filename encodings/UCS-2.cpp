// The UCS-2 big-endian codeset's descriptor; its operations are in UCS-2.h.
#include "UCS-2.h"

extern "C" ICV_EXPORT const encoding_desc ucs2be_desc = ucs2be_desc_value;
