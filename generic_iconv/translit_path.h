// The file the engine loads the optional transliteration module from.
#pragma once

// The same string for the life of the process.
const char *icv_translit_module_path();
