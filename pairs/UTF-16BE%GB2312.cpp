// The pair binding UTF-16BE -> GB2312.
#include "UTF-16BE%GB2312.h"
#include "icv_binding.h"

ICV_PAIR_BINDING(utf16be_desc, gb2312_desc, utf16be_gb2312_ops);
