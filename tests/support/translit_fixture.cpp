// A transliteration module for tests, loaded by module variants in place of the real one. It answers a
// few characters, each chosen to drive one path of the converter's use of the answer, and declines
// everything else. It keeps no state but a call counter, which tests read to tell whether the converter
// asked it at all; the counter is atomic, since converters in many threads call the module at once.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>

#define ICV_TEST_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

struct answer {
    uint32_t ucs4;
    int ret;                  // 0: declines
    size_t reported_len;      // bytes, as stored through result_len
    uint32_t values[8];
    size_t value_count;       // values actually written (never more than the 8 the caller has room for)
};

constexpr answer answers[] = {
    {0x20AC, 1, 12, {'E', 'U', 'R'}, 3},                                  // euro sign: "EUR", all in GB2312
    {0x00C5, 1, 8, {0x0041, 0x030A}, 2},                                  // A with ring: A + combining ring,
                                                                          // which GB2312 lacks
    {0x3280, 1, 4, {0x4E00}, 1},                                          // circled one: the hanzi one
    {0x263A, 1, 32, {'(', 's', 'm', 'i', 'l', 'e', '!', ')'}, 8},         // smiling face: a full result
    {0x00AD, 1, 0, {}, 0},                                                // soft hyphen: nothing
    {0x2122, 0, 0, {}, 0},                                                // trade mark: declined
    // Bad lengths, over values that are all writable, so that a converter using the length as given
    // reads past what it was handed.
    {0x00A9, 1, 36, {'(', 'C', ')', '(', 'C', ')', '(', 'C'}, 8},         // copyright: length past the room
    {0x00DF, 1, 6, {'s', 's', 's', 's', 's', 's', 's', 's'}, 8},          // sharp s: length splits a value
};

std::atomic<int> calls{0};

}  // namespace

ICV_TEST_EXPORT int icv_test_translit_calls() { return calls; }
ICV_TEST_EXPORT void icv_test_translit_clear_calls() { calls = 0; }

ICV_TEST_EXPORT int transliterate(uint32_t *result, size_t *result_len, const uint32_t *ucs4, size_t ucs4_len)
{
    ++calls;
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
