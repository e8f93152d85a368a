// A module that loads but has no `transliterate` function: the converter must run without it.
#include <cstddef>
#include <cstdint>

extern "C" __attribute__((visibility("default"))) int transliteration(uint32_t *, size_t *, const uint32_t *,
                                                                       size_t)
{
    return 0;
}
