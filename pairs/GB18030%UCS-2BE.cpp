// The pair binding GB 18030 -> UCS-2BE.
#include "GB18030%UCS-2BE.h"
#include "icv_binding.h"

ICV_PAIR_BINDING(gb18030_desc, ucs2be_desc, gb18030_ucs2be_ops);
