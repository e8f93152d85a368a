// The pair binding UTF-8 -> GB2312.
#include "UTF-8%GB2312.h"
#include "icv_binding.h"

ICV_PAIR_BINDING(utf8_desc, gb2312_desc, utf8_gb2312_ops);
