// The pair binding GBK -> UTF-8.
#include "GBK%UTF-8.h"
#include "icv_binding.h"

ICV_PAIR_BINDING(gbk_desc, utf8_desc, gbk_utf8_ops);
