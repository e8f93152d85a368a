// The pair binding UCS-2BE -> GB2312.
#include "UCS-2BE%GB2312.h"
#include "icv_binding.h"

ICV_PAIR_BINDING(ucs2be_desc, gb2312_desc, ucs2be_gb2312_ops);
