// Helpers of the fuzz targets: reading a structured input, loading the module once, and checks that
// stop the process (libFuzzer then saves the input as a crash).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "loaded_module.h"

#define FUZZ_CHECK(cond, ...)                                                          \
    do {                                                                               \
        if (!(cond)) {                                                                 \
            std::fprintf(stderr, "%s:%d: check failed: %s\n  ", __FILE__, __LINE__, #cond); \
            std::fprintf(stderr, __VA_ARGS__);                                         \
            std::fprintf(stderr, "\n");                                                \
            std::abort();                                                              \
        }                                                                              \
    } while (0)

namespace fuzz {

// Takes fixed-size fields from the front of the input; reads past the end yield zeros.
class reader {
public:
    reader(const uint8_t *data, size_t size) : p_(data), left_(size) {}

    uint8_t byte()
    {
        if (left_ == 0)
            return 0;
        --left_;
        return *p_++;
    }
    uint16_t u16() { return static_cast<uint16_t>(byte() | byte() << 8); }
    uint32_t u32() { return u16() | static_cast<uint32_t>(u16()) << 16; }
    std::string rest()
    {
        std::string s(reinterpret_cast<const char *>(p_), left_);
        p_ += left_;
        left_ = 0;
        return s;
    }

private:
    const uint8_t *p_;
    size_t left_;
};

// A heap block of exactly `size` bytes (at least one, so that a zero size still has a non-null
// pointer), so that AddressSanitizer sees every access outside it.
struct exact_buffer {
    explicit exact_buffer(size_t size) : data(new char[size ? size : 1]), size(size) {}
    std::unique_ptr<char[]> data;
    size_t size;
};

#ifdef ICV_FUZZ_MODULE
inline const loaded_module &module()
{
    static const loaded_module m(ICV_FUZZ_MODULE);
    return m;
}
#endif

inline bool is_illegal_unit(const char *p)
{
    const unsigned u = static_cast<unsigned>(static_cast<unsigned char>(p[0])) << 8 |
                       static_cast<unsigned char>(p[1]);
    return u >= 0xFFFE || (u >= 0xD800 && u <= 0xDFFF);
}

}  // namespace fuzz

#ifdef ICV_FUZZ_MODULE
// The module is loaded before fuzzing starts, so that libFuzzer counts its coverage from the first run.
// (Each fuzz target is one translation unit that includes this header.)
extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz::module();
    return 0;
}
#endif
