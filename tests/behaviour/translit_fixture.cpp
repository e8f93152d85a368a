// A transliteration module for tests: answers a few characters, each chosen to drive one path of the
// converter's use of the answer, and declines everything else. It counts its calls so that tests can
// tell whether the converter asked it at all.
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace {

struct answer {
    uint32_t ucs4;
    int ret;                  // 0: declines
    size_t reported_len;      // bytes, as stored through result_len
    uint32_t values[8];
    size_t value_count;       // values actually written (never more than the 8 the caller has room for)
};

constexpr answer answers[] = {
    {0x20AC, 1, 12, {'E', 'U', 'R'}, 3},                                  // euro sign: "EUR"
    {0x00C5, 1, 8, {0x0041, 0x030A}, 2},                                  // A with ring: A + combining ring
    {0x3280, 1, 4, {0x4E00}, 1},                                          // circled one: the hanzi one
    {0x263A, 1, 32, {'(', 's', 'm', 'i', 'l', 'e', '!', ')'}, 8},         // smiling face: a full result
    {0x00AD, 1, 0, {}, 0},                                                // soft hyphen: nothing
    {0x2122, 0, 0, {}, 0},                                                // trade mark: declined
    // Bad lengths, over values that are all writable, so that a converter using the length as given
    // reads past what it was handed.
    {0x00A9, 1, 36, {'(', 'C', ')', '(', 'C', ')', '(', 'C'}, 8},         // copyright: length past the room
    {0x00DF, 1, 6, {'s', 's', 's', 's', 's', 's', 's', 's'}, 8},          // sharp s: length splits a value
};

}  // namespace

extern "C" {
__attribute__((visibility("default"))) int behaviour_translit_calls = 0;
}

extern "C" __attribute__((visibility("default"))) int transliterate(uint32_t *result, size_t *result_len,
                                                                     const uint32_t *ucs4, size_t ucs4_len)
{
    ++behaviour_translit_calls;
    if (ucs4_len != sizeof(uint32_t))
        return 0;
    for (const answer &a : answers) {
        if (a.ucs4 != *ucs4)
            continue;
        if (a.ret == 0)
            return 0;
        std::memcpy(result, a.values, a.value_count * sizeof(uint32_t));
        *result_len = a.reported_len;
        return a.ret;
    }
    return 0;
}
