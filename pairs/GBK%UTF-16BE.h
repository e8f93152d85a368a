// The compiled conversion path of the pair GBK -> UTF-16BE: the engine's loop with both codesets'
// operations called directly.
#pragma once

#include "GBK.h"
#include "UTF-16.h"
#include "generic_cycle.h"

struct gbk_utf16be_ops : compiled_ops<gbk_desc_value, utf16be_desc_value> {};
