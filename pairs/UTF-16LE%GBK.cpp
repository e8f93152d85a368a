// The pair binding UTF-16LE -> GBK.
#include "UTF-16LE%GBK.h"
#include "icv_binding.h"

ICV_PAIR_BINDING(utf16le_desc, gbk_desc, utf16le_gbk_ops);
