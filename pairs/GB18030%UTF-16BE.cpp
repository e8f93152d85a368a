// The pair binding GB18030 -> UTF-16BE.
#include "GB18030%UTF-16BE.h"
#include "icv_binding.h"

ICV_PAIR_BINDING(gb18030_desc, utf16be_desc, gb18030_utf16be_ops);
