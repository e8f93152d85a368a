// The pair binding GB18030 -> UTF-16.
#include "GB18030%UTF-16.h"
#include "icv_binding.h"

ICV_PAIR_BINDING(gb18030_desc, utf16_desc, gb18030_utf16_ops);
