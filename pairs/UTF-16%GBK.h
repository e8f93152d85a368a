// The compiled conversion path of the pair UTF-16 -> GBK: the engine's loop with both codesets'
// operations called directly.
#pragma once

#include "GBK.h"
#include "UTF-16.h"
#include "generic_cycle.h"

struct utf16_gbk_ops : compiled_ops<utf16_desc_value, gbk_desc_value> {};
