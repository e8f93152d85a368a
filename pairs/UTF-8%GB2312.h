// The compiled conversion path of the pair UTF-8 -> GB2312: the engine's loop with both codesets'
// operations called directly.
#pragma once

#include "UTF-8.h"
#include "GB2312.h"
#include "generic_cycle.h"

struct utf8_gb2312_ops : compiled_ops<utf8_desc_value, gb2312_desc_value> {};
