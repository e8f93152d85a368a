// The pair binding UTF-16LE -> GB2312.
#include "UTF-16LE%GB2312.h"
#include "icv_binding.h"

ICV_PAIR_BINDING(utf16le_desc, gb2312_desc, utf16le_gb2312_ops);
