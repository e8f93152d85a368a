// The pair binding GBK -> UCS-2BE.
#include "GBK%UCS-2BE.h"
#include "icv_binding.h"

ICV_PAIR_BINDING(gbk_desc, ucs2be_desc, gbk_ucs2be_ops);
