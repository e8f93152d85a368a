// A pair binding that only binds the two codesets: the same _icv_open as the module's own binding, and
// nothing else. A module linked with it has no compiled loop for its pair, so the engine converts
// through the descriptors' function pointers; the differential tests hold it against the module built
// with the shipped binding. ICV_DESCRIPTOR_FROM and ICV_DESCRIPTOR_TO name the descriptors (by default
// the first pair's, UCS-2BE -> GB2312).
// Only the descriptor record and the common entry points: no codeset's header, whose tables would be
// built again at compile time for each of the bindings.
#include "encoding_common.h"
#include "iconv_common_impl.h"

#ifndef ICV_DESCRIPTOR_FROM
#define ICV_DESCRIPTOR_FROM ucs2be_desc
#define ICV_DESCRIPTOR_TO gb2312_desc
#endif

// The descriptors by their names alone, whatever codesets they are (each is exported as the codeset's
// own header declares it).
extern "C" {
ICV_EXPORT extern const encoding_desc ICV_DESCRIPTOR_FROM;
ICV_EXPORT extern const encoding_desc ICV_DESCRIPTOR_TO;
}

extern "C" ICV_EXPORT void *_icv_open(void)
{
    return icv_open_pair(ICV_DESCRIPTOR_FROM, ICV_DESCRIPTOR_TO);
}
