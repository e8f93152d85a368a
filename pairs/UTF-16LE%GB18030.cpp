// The pair binding UTF-16LE -> GB18030.
#include "UTF-16LE%GB18030.h"
#include "icv_binding.h"

ICV_PAIR_BINDING(utf16le_desc, gb18030_desc, utf16le_gb18030_ops);
