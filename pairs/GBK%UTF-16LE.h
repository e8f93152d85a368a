// The compiled conversion path of the pair GBK -> UTF-16LE: the engine's loop with both codesets'
// operations called directly.
#pragma once

#include "GBK.h"
#include "UTF-16.h"
#include "generic_cycle.h"

struct gbk_utf16le_ops : compiled_ops<gbk_desc_value, utf16le_desc_value> {};
