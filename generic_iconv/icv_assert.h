// Consistency checks of the conversion module.
//
// They stay on in every build type (NDEBUG has no effect on them) and report through the C library's
// assertion handler, which prints the expression text, the source file, the line and the function and
// then aborts. No input data can reach a failing check: each one guards an invariant that the engine or a
// codeset descriptor guarantees.
#pragma once

#include <cstddef>

extern "C" [[noreturn]] void __assert_fail(const char *assertion, const char *file, unsigned int line,
                                           const char *function) noexcept;

// The file a check reports. A codeset defines its operations in its header, so that a pair binding can
// call them directly, and points this at its source file for the length of the header: a check then
// reports the codeset's file wherever the compiler placed the code.
#ifndef ICV_ASSERT_FILE
#define ICV_ASSERT_FILE __FILE__
#endif

// ICV_ASSERT_TEXT reports `text` in place of the expression's own spelling; ICV_ASSERT reports the
// expression as written.
#define ICV_ASSERT_TEXT(cond, text) \
    (__builtin_expect(static_cast<bool>(cond), 1) ? static_cast<void>(0) \
                                                  : __assert_fail(text, ICV_ASSERT_FILE, __LINE__, __func__))
#define ICV_ASSERT(expr) ICV_ASSERT_TEXT(expr, #expr)

// The name of the source file beside a header: `header` with its final ".h" replaced by ".cpp".
template <size_t N>
struct icv_source_of_header {
    char text[N + 2]{};

    constexpr explicit icv_source_of_header(const char (&header)[N])
    {
        static_assert(N > 2);
        size_t n = N - 1;  // without the terminating NUL
        if (header[n - 2] == '.' && header[n - 1] == 'h')
            n -= 1;  // keep the '.'
        for (size_t i = 0; i < n; ++i)
            text[i] = header[i];
        if (n != N - 1) {
            text[n] = 'c';
            text[n + 1] = 'p';
            text[n + 2] = 'p';
        }
    }
};
