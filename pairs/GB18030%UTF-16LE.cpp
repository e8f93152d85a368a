// The pair binding GB18030 -> UTF-16LE.
#include "GB18030%UTF-16LE.h"
#include "icv_binding.h"

ICV_PAIR_BINDING(gb18030_desc, utf16le_desc, gb18030_utf16le_ops);
