// The pair binding GB2312 -> UTF-16LE.
#include "GB2312%UTF-16LE.h"
#include "icv_binding.h"

ICV_PAIR_BINDING(gb2312_desc, utf16le_desc, gb2312_utf16le_ops);
