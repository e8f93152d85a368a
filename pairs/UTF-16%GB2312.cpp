// The pair binding UTF-16 -> GB2312.
#include "UTF-16%GB2312.h"
#include "icv_binding.h"

ICV_PAIR_BINDING(utf16_desc, gb2312_desc, utf16_gb2312_ops);
