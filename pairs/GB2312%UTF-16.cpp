// The pair binding GB2312 -> UTF-16.
#include "GB2312%UTF-16.h"
#include "icv_binding.h"

ICV_PAIR_BINDING(gb2312_desc, utf16_desc, gb2312_utf16_ops);
