// A pair binding: the module's _icv_open, which binds a converter to the pair's two codesets, and the
// compiled conversion path that the engine takes for a converter bound to exactly these two, the cycle
// instantiated over the pair's compiled ops (and with them its runs). A binding is one line in
// pairs/<FROM>%<TO>.cpp after the pair's header:
//     ICV_PAIR_BINDING(ucs2be_desc, gb2312_desc, ucs2be_gb2312_ops)
// A pair without runs of its own names compiled_ops<from_desc_value, to_desc_value> as its ops (the
// ops are the macro's last argument, commas and all).
#pragma once

#include "generic_cycle.h"
#include "iconv_common_impl.h"

#define ICV_PAIR_BINDING(from_desc, to_desc, ...)                                                         \
    extern "C" ICV_EXPORT void *_icv_open(void) { return icv_open_pair(from_desc, to_desc); }            \
    extern "C" const generic_compiled_path generic_iconv_compiled_path = {                                \
        .from_enc = &(from_desc),                                                                         \
        .to_enc = &(to_desc),                                                                             \
        .convert = generic_convert<__VA_ARGS__>,                                                          \
    }
