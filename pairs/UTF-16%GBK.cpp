// The pair binding UTF-16 -> GBK.
#include "UTF-16%GBK.h"
#include "icv_binding.h"

ICV_PAIR_BINDING(utf16_desc, gbk_desc, utf16_gbk_ops);
