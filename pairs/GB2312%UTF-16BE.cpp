// The pair binding GB2312 -> UTF-16BE.
#include "GB2312%UTF-16BE.h"
#include "icv_binding.h"

ICV_PAIR_BINDING(gb2312_desc, utf16be_desc, gb2312_utf16be_ops);
