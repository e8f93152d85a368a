// The compiled conversion path of the pair UTF-16BE -> GB18030: the engine's loop with both codesets'
// operations called directly.
#pragma once

#include "GB18030.h"
#include "UTF-16.h"
#include "generic_cycle.h"

struct utf16be_gb18030_ops : compiled_ops<utf16be_desc_value, gb18030_desc_value> {};
