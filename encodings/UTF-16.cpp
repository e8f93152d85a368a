// The descriptors of the three UTF-16 codesets; their operations are in UTF-16.h. The build compiles
// this file once for each form (ICV_UTF16_FORM be, le or marked), so that a module takes from the
// engine's archive, and exports, only the descriptor its binding refers to.
#include "UTF-16.h"

#define ICV_UTF16_be 1
#define ICV_UTF16_le 2
#define ICV_UTF16_marked 3
#define ICV_UTF16_FORM_OF(form) ICV_UTF16_##form
#define ICV_UTF16_SELECTED(form) ICV_UTF16_FORM_OF(form)

#if ICV_UTF16_SELECTED(ICV_UTF16_FORM) == ICV_UTF16_be
extern "C" ICV_EXPORT const encoding_desc utf16be_desc = utf16be_desc_value;
#elif ICV_UTF16_SELECTED(ICV_UTF16_FORM) == ICV_UTF16_le
extern "C" ICV_EXPORT const encoding_desc utf16le_desc = utf16le_desc_value;
#elif ICV_UTF16_SELECTED(ICV_UTF16_FORM) == ICV_UTF16_marked
extern "C" ICV_EXPORT const encoding_desc utf16_desc = utf16_desc_value;
#else
#error "ICV_UTF16_FORM is be, le or marked"
#endif
