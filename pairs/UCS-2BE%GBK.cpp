// The pair binding UCS-2BE -> GBK.
#include "UCS-2BE%GBK.h"
#include "icv_binding.h"

ICV_PAIR_BINDING(ucs2be_desc, gbk_desc, ucs2be_gbk_ops);
