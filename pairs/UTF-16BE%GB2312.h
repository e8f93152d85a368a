// The compiled conversion path of the pair UTF-16BE -> GB2312: the engine's loop with both codesets'
// operations called directly.
#pragma once

#include "GB2312.h"
#include "UTF-16.h"
#include "generic_cycle.h"

struct utf16be_gb2312_ops : compiled_ops<utf16be_desc_value, gb2312_desc_value> {};
