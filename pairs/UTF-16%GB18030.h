// The compiled conversion path of the pair UTF-16 -> GB18030: the engine's loop with both codesets'
// operations called directly.
#pragma once

#include "GB18030.h"
#include "UTF-16.h"
#include "generic_cycle.h"

struct utf16_gb18030_ops : compiled_ops<utf16_desc_value, gb18030_desc_value> {};
