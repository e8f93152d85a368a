// The pair binding GB2312 -> UCS-2BE.
#include "GB2312%UCS-2BE.h"
#include "icv_binding.h"

ICV_PAIR_BINDING(gb2312_desc, ucs2be_desc, gb2312_ucs2be_ops);
