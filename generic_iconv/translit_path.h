// The file the engine loads the optional transliteration module from.
#pragma once

#include <cstddef>
#include <cstdint>

// Writes the file to `out` (room bytes); false when it does not fit. The same path every time, but
// worked out anew at each call: the engine calls it only when it looks for the module.
bool icv_translit_module_path(char *out, size_t room);

// How long, in nanoseconds, a module found missing is taken as missing before it is looked for again.
int64_t icv_translit_recheck_ns();

// The file a module at `module_file`, built with this engine variant, loads the transliteration
// module from: for the installed module's variant the file at its relative place from the module's
// own directory, for the others the one path they were built with. Writes it to `out` (room bytes)
// and returns false when `module_file` cannot be resolved or the path does not fit.
bool icv_translit_path_for(const char *module_file, char *out, size_t room);
