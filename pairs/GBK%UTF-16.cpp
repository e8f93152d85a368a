// The pair binding GBK -> UTF-16.
#include "GBK%UTF-16.h"
#include "icv_binding.h"

ICV_PAIR_BINDING(gbk_desc, utf16_desc, gbk_utf16_ops);
