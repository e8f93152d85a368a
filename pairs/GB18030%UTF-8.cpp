// The pair binding GB 18030 -> UTF-8.
#include "GB18030%UTF-8.h"
#include "icv_binding.h"

ICV_PAIR_BINDING(gb18030_desc, utf8_desc, gb18030_utf8_ops);
