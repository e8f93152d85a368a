// The pair binding UTF-8 -> GBK.
#include "UTF-8%GBK.h"
#include "icv_binding.h"

ICV_PAIR_BINDING(utf8_desc, gbk_desc, utf8_gbk_ops);
