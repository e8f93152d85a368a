// The pair binding GB2312 -> UTF-8.
#include "GB2312%UTF-8.h"
#include "icv_binding.h"

ICV_PAIR_BINDING(gb2312_desc, utf8_desc, gb2312_utf8_ops);
