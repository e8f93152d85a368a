// The module's common entry points, shared by every pair binding. A pair binding provides _icv_open,
// which allocates a zero-filled generic_iconv_state, binds its two descriptors and calls
// _generic_iconv_open.
#pragma once

#include "generic_iconv.h"
#include "icv_module.h"
