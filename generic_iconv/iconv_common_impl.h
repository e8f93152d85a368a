// The module's common entry points, shared by every pair binding. A pair binding provides _icv_open,
// most often as one call of icv_open_pair with its two descriptors.
#pragma once

#include <cerrno>
#include <cstdlib>

#include "generic_iconv.h"
#include "icv_module.h"

// The body of a pair binding's _icv_open: a zero-filled converter bound to `from` and `to`, given to
// `bind` for whatever else the binding sets before the engine sees it (a composition table, say), then
// set up by _generic_iconv_open. Returns the converter, or ICV_OPEN_FAILED with errno as the failure
// left it (ENOMEM when the state cannot be allocated).
template <typename Bind>
void *icv_open_pair(const encoding_desc &from, const encoding_desc &to, Bind bind)
{
    auto *st = static_cast<generic_iconv_state *>(std::calloc(1, sizeof(generic_iconv_state)));
    if (st == nullptr) {
        errno = ENOMEM;
        return ICV_OPEN_FAILED;
    }
    st->from_enc = &from;
    st->to_enc = &to;
    bind(st);
    if (!_generic_iconv_open(st)) {
        const int saved = errno;
        _icv_close(st);
        errno = saved;
        return ICV_OPEN_FAILED;
    }
    return st;
}

inline void *icv_open_pair(const encoding_desc &from, const encoding_desc &to)
{
    return icv_open_pair(from, to, [](generic_iconv_state *) {});
}
