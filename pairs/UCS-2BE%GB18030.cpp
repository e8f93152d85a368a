// The pair binding UCS-2BE -> GB18030.
#include "UCS-2BE%GB18030.h"
#include "icv_binding.h"

ICV_PAIR_BINDING(ucs2be_desc, gb18030_desc, ucs2be_gb18030_ops);
