// Where the engine looks for the optional transliteration module. Each engine variant compiles this
// file with its own ICV_TRANSLIT_PATH, so tests can point the engine at fixture modules.
#include "translit_path.h"

#ifndef ICV_TRANSLIT_PATH
#define ICV_TRANSLIT_PATH "/usr/lib/iconv/64/cjkv_translit.so.1"
#endif

const char *icv_translit_module_path()
{
    return ICV_TRANSLIT_PATH;
}
