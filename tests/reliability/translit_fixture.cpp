// A stand-in for the external transliteration module, loaded by the reliability module variant so that
// ICVF_TRANSLIT changes what a converter writes. Stateless, like the real one must be: converters in
// many threads call it at once.
#include <cstddef>
#include <cstdint>

extern "C" __attribute__((visibility("default"))) int transliterate(uint32_t *result, size_t *result_len,
                                                                    const uint32_t *ucs4, size_t ucs4_len)
{
    if (ucs4_len != sizeof(uint32_t))
        return 0;
    switch (ucs4[0]) {
    case 0x20AC:  // EURO SIGN -> "EUR", all of it in GB2312
        result[0] = 'E';
        result[1] = 'U';
        result[2] = 'R';
        *result_len = 3 * sizeof(uint32_t);
        return 1;
    case 0x00C5:  // A WITH RING ABOVE -> A + COMBINING RING ABOVE, which GB2312 lacks
        result[0] = 'A';
        result[1] = 0x030A;
        *result_len = 2 * sizeof(uint32_t);
        return 1;
    default:
        return 0;
    }
}
