// The system's iconv(3): an independent converter that tests compare the module with.
#pragma once

#include <iconv.h>

#include <cerrno>
#include <cstddef>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace icv_test {

class system_iconv {
public:
    // "GB18030", "UCS-2BE", "GB2312//TRANSLIT", ...
    system_iconv(const char *to, const char *from) : cd_(iconv_open(to, from))
    {
        if (cd_ == reinterpret_cast<iconv_t>(-1))
            throw std::runtime_error(std::string("iconv_open ") + from + " -> " + to);
    }
    ~system_iconv() { iconv_close(cd_); }
    system_iconv(const system_iconv &) = delete;
    system_iconv &operator=(const system_iconv &) = delete;

    // All of `input` converted from the initial state, the closing reset included; nothing when the
    // system's converter refuses any of it.
    std::optional<std::string> convert(std::string_view input) { return run(input, 0, {}); }

    // All of `input`, where each character the system's converter refuses (EILSEQ) is skipped as
    // `unit` input bytes and written as `replacement`. Stops at an incomplete last character.
    std::string convert_replacing(std::string_view input, size_t unit, std::string_view replacement)
    {
        return *run(input, unit, replacement);
    }

private:
    std::optional<std::string> run(std::string_view input, size_t unit, std::string_view replacement)
    {
        iconv(cd_, nullptr, nullptr, nullptr, nullptr);
        std::string in(input);
        std::string out(16 + 8 * input.size() + replacement.size() * input.size(), '\0');
        char *ip = in.data();
        size_t in_left = in.size();
        char *op = out.data();
        size_t out_left = out.size();
        while (in_left > 0 && iconv(cd_, &ip, &in_left, &op, &out_left) == static_cast<size_t>(-1)) {
            if (errno != EILSEQ || unit == 0 || in_left < unit)
                break;
            ip += unit;
            in_left -= unit;
            replacement.copy(op, replacement.size());
            op += replacement.size();
            out_left -= replacement.size();
        }
        if (unit == 0 && in_left != 0)
            return std::nullopt;
        if (iconv(cd_, nullptr, nullptr, &op, &out_left) == static_cast<size_t>(-1) && unit == 0)
            return std::nullopt;
        out.resize(out.size() - out_left);
        return out;
    }

    iconv_t cd_;
};

}  // namespace icv_test
