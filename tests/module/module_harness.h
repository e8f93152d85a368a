// Helpers shared by the tests that drive the module through its exported entry points: the loaded
// module, a converter that closes itself, and one conversion call with everything it reports gathered
// in one value.
#pragma once

#include <gtest/gtest.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "call_record.h"
#include "converter.h"
#include "generic_iconv.h"
#include "hex.h"
#include "loaded_module.h"

#ifndef ICV_MODULE_PATH
#error "ICV_MODULE_PATH must name the module under test"
#endif

inline loaded_module &module()
{
    static loaded_module m(ICV_MODULE_PATH);
    return m;
}

inline void *const open_failed = ICV_OPEN_FAILED;
inline constexpr size_t conv_failed = icv_test::failed;
using icv_test::errno_untouched;
using icv_test::from_hex;

inline generic_iconv_state *state_of(void *cd) { return static_cast<generic_iconv_state *>(cd); }

// The UCS-2 source side's private state word (byte order fields in bits 0-11).
inline uint32_t &ucs2_state_word(void *cd) { return *static_cast<uint32_t *>(state_of(cd)->from_enc_udata); }

// An open converter of the module under test, closed at the end of the scope.
struct converter : icv_test::module_converter {
    explicit converter(int flags = 0) : module_converter(module(), flags) {}
    generic_iconv_state *st() const { return state_of(cd); }
};

// Room a test may give one call at the most.
constexpr size_t output_area = 64;

// One conversion call on `in` with `room` bytes of output room, and a reset with `room` bytes, with
// the checks every call must pass (support/call_record.h). Bytes after the output pointer but within
// the room are not the caller's output: a group that did not fit may have been begun there before it
// was rolled back.
inline icv_test::call_record convert(void *cd, const std::string &in, size_t room)
{
    const icv_test::call_record r = icv_test::record_call(
        [cd](const char **ip, size_t *il, char **op, size_t *ol) { return module().iconv(cd, ip, il, op, ol); },
        in, room);
    icv_test::expect_sound(r);
    return r;
}

inline icv_test::call_record reset(void *cd, size_t room)
{
    const icv_test::call_record r = icv_test::record_reset(
        [cd](const char **ip, size_t *il, char **op, size_t *ol) { return module().iconv(cd, ip, il, op, ol); },
        room);
    icv_test::expect_sound(r);
    return r;
}

// Checks every field of an outcome at once, so that a failing row shows all of them.
#define EXPECT_OUTCOME(got, result_, err_, in_left_, out_left_, out_)      \
    do {                                                                   \
        const icv_test::call_record &got_ = (got);                                  \
        EXPECT_EQ(got_.result, (result_)) << "result";                     \
        EXPECT_EQ(got_.err, (err_)) << "errno";                            \
        EXPECT_EQ(got_.in_left, (in_left_)) << "input left";               \
        EXPECT_EQ(got_.out_left, (out_left_)) << "output room left";       \
        EXPECT_EQ(got_.out, (out_)) << "output bytes";                     \
    } while (0)
