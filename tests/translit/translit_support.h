// Helpers for the transliteration tests: UCS-2BE input from UTF-16 literals, a conversion through a
// loaded module, and the system's iconv as the reader of GB2312 output.
#pragma once

#include <cerrno>
#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>

#include "converter.h"
#include "loaded_module.h"
#include "system_iconv.h"
#include "ucs2be.h"


using icv_test::ucs2be;

struct conversion {
    std::string bytes;  // what was written
    size_t result;      // the call's result: (size_t)-1 or the input bytes converted non-identically
    int error;          // errno after the call
};

// Converts all of `input` in one call on an open converter.
inline conversion convert_with(const loaded_module &m, void *cd, const std::string &input)
{
    std::string out(input.size() * 8 + 16, '\0');
    const char *in = input.data();
    size_t in_left = input.size();
    char *o = out.data();
    size_t out_left = out.size();
    errno = 0;
    const size_t r = m.iconv(cd, &in, &in_left, &o, &out_left);
    const int err = errno;
    out.resize(out.size() - out_left);
    return {out, r, err};
}

// Opens a converter with `flags`, converts `input` and closes it again.
inline conversion convert(const loaded_module &m, const std::string &input, int flags)
{
    const icv_test::module_converter c(m, flags);
    if (!c.is_open())
        throw std::runtime_error("_icv_open_attr failed");
    return convert_with(m, c.cd, input);
}

// GB2312 (EUC-CN) bytes read back as UTF-8 by the system's iconv; "<bad>" when it cannot read them.
inline std::string gb2312_as_utf8(const std::string &gb)
{
    static icv_test::system_iconv reader("UTF-8", "GB2312");
    return reader.convert(gb).value_or("<bad>");
}
