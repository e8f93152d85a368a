// Consistency checks of the conversion module.
//
// They stay on in every build type (NDEBUG has no effect on them) and report through the C library's
// assertion handler, which prints the expression text, the source file, the line and the function and
// then aborts. The file is the one the check is written in: a codeset's header for its operations,
// wherever the compiler placed their code. No input data can reach a failing check: each one guards an invariant that the engine or a
// codeset descriptor guarantees.
#pragma once

#include <cstddef>

extern "C" [[noreturn]] void __assert_fail(const char *assertion, const char *file, unsigned int line,
                                           const char *function) noexcept;

// ICV_ASSERT_TEXT reports `text` in place of the expression's own spelling; ICV_ASSERT reports the
// expression as written.
#define ICV_ASSERT_TEXT(cond, text) \
    (__builtin_expect(static_cast<bool>(cond), 1) ? static_cast<void>(0) \
                                                  : __assert_fail(text, __FILE__, __LINE__, __func__))
#define ICV_ASSERT(expr) ICV_ASSERT_TEXT(expr, #expr)
