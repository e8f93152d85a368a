// A thin C++ owner of an icvhost converter: opens in the constructor (throwing on failure), closes in
// the destructor; the conversion calls keep the C API's result and errno convention.
#pragma once

#include <cerrno>
#include <cstddef>
#include <string>
#include <system_error>
#include <utility>

#include "icvhost.h"

namespace icvhost {

// A failed open: code() is the errno, what() the library's message.
class open_error : public std::system_error {
public:
    open_error(int err, const std::string &message) : std::system_error(err, std::generic_category(), message) {}
};

class converter {
public:
    // `module_dir` null: the default directory. `flags` are added to those named on `tocode`.
    converter(const char *tocode, const char *fromcode, const char *module_dir = nullptr, int flags = 0)
        : cd_(icvh_open_dir(tocode, fromcode, module_dir, flags))
    {
        if (cd_ == nullptr)
            throw open_error(errno, icvh_error());
    }
    converter(const converter &) = delete;
    converter &operator=(const converter &) = delete;
    converter(converter &&other) noexcept : cd_(std::exchange(other.cd_, nullptr)) {}
    converter &operator=(converter &&other) noexcept
    {
        if (this != &other) {
            if (cd_ != nullptr)
                icvh_close(cd_);
            cd_ = std::exchange(other.cd_, nullptr);
        }
        return *this;
    }
    ~converter()
    {
        if (cd_ != nullptr)
            icvh_close(cd_);
    }

    // icvh_iconv on this converter.
    size_t iconv(const char **inbuf, size_t *inbytesleft, char **outbuf, size_t *outbytesleft) noexcept
    {
        return icvh_iconv(cd_, inbuf, inbytesleft, outbuf, outbytesleft);
    }
    // Reset; with an output buffer the converter first writes what it still holds.
    size_t reset(char **outbuf = nullptr, size_t *outbytesleft = nullptr) noexcept
    {
        return icvh_iconv(cd_, nullptr, nullptr, outbuf, outbytesleft);
    }
    int flags() const noexcept
    {
        int value = 0;
        icvh_ctl(cd_, ICVH_CTL_GET_FLAGS, &value);
        return value;
    }
    void set_flags(int value) noexcept { icvh_ctl(cd_, ICVH_CTL_SET_FLAGS, &value); }
    const char *module_path() const noexcept { return icvh_module_path(cd_); }
    icvh_t get() const noexcept { return cd_; }

private:
    icvh_t cd_;
};

}  // namespace icvhost
