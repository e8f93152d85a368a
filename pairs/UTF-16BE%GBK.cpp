// The pair binding UTF-16BE -> GBK.
#include "UTF-16BE%GBK.h"
#include "icv_binding.h"

ICV_PAIR_BINDING(utf16be_desc, gbk_desc, utf16be_gbk_ops);
