// The compiled conversion path of the pair GB2312 -> UCS-2BE: the engine's loop with both codesets'
// operations called directly.
#pragma once

#include "GB2312.h"
#include "UCS-2.h"
#include "generic_cycle.h"

struct gb2312_ucs2be_ops : compiled_ops<gb2312_desc_value, ucs2be_desc_value> {};
