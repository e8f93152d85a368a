// The file the engine loads the optional transliteration module from.
#pragma once

#include <cstddef>

// The same string for the life of the process.
const char *icv_translit_module_path();

// The file a module at `module_file`, built with this engine variant, loads the transliteration
// module from: for the installed module's variant the file at its relative place from the module's
// own directory, for the others the one path they were built with. Writes it to `out` (room bytes)
// and returns false when `module_file` cannot be resolved or the path does not fit.
bool icv_translit_path_for(const char *module_file, char *out, size_t room);
