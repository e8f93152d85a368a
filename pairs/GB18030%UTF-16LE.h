// The compiled conversion path of the pair GB18030 -> UTF-16LE: the engine's loop with both codesets'
// operations called directly.
#pragma once

#include "GB18030.h"
#include "UTF-16.h"
#include "generic_cycle.h"

struct gb18030_utf16le_ops : compiled_ops<gb18030_desc_value, utf16le_desc_value> {};
