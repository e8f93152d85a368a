// The pair binding GBK -> UTF-16LE.
#include "GBK%UTF-16LE.h"
#include "icv_binding.h"

ICV_PAIR_BINDING(gbk_desc, utf16le_desc, gbk_utf16le_ops);
