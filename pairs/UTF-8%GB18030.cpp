// The pair binding UTF-8 -> GB18030.
#include "UTF-8%GB18030.h"
#include "icv_binding.h"

ICV_PAIR_BINDING(utf8_desc, gb18030_desc, utf8_gb18030_ops);
