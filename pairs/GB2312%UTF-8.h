// The compiled conversion path of the pair GB2312 -> UTF-8: the engine's loop with both codesets'
// operations called directly.
#pragma once

#include "GB2312.h"
#include "UTF-8.h"
#include "generic_cycle.h"

struct gb2312_utf8_ops : compiled_ops<gb2312_desc_value, utf8_desc_value> {};
