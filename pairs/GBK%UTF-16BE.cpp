// The pair binding GBK -> UTF-16BE.
#include "GBK%UTF-16BE.h"
#include "icv_binding.h"

ICV_PAIR_BINDING(gbk_desc, utf16be_desc, gbk_utf16be_ops);
