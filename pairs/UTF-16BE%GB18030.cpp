// The pair binding UTF-16BE -> GB18030.
#include "UTF-16BE%GB18030.h"
#include "icv_binding.h"

ICV_PAIR_BINDING(utf16be_desc, gb18030_desc, utf16be_gb18030_ops);
