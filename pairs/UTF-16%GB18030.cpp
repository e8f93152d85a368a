// The pair binding UTF-16 -> GB18030.
#include "UTF-16%GB18030.h"
#include "icv_binding.h"

ICV_PAIR_BINDING(utf16_desc, gb18030_desc, utf16_gb18030_ops);
