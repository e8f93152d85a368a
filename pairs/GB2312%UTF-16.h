// The compiled conversion path of the pair GB2312 -> UTF-16: the engine's loop with both codesets'
// operations called directly.
#pragma once

#include "GB2312.h"
#include "UTF-16.h"
#include "generic_cycle.h"

struct gb2312_utf16_ops : compiled_ops<gb2312_desc_value, utf16_desc_value> {};
