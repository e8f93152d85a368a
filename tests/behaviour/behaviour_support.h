// Shared by the behaviour tests: a converter handle that closes itself, conversion calls recorded with
// everything the caller can observe (support/call_record.h, which also checks that pointers and counts
// stay in step and that nothing is written beyond the room given), and tables of expected calls.
#pragma once

#include <gtest/gtest.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "call_record.h"
#include "converter.h"
#include "generic_iconv.h"
#include "hex.h"
#include "loaded_module.h"
#include "ucs2be.h"

namespace behaviour {

using icv_test::call_record;
using icv_test::failed;
using icv_test::hex;
using icv_test::no_outbuf;
using icv_test::ucs2be;

// An open converter (support/converter.h) with the calls the behaviour tests make on it; a converter
// that cannot be opened throws.
class converter {
public:
    converter(const loaded_module &m, int flags) : open_(m, flags)
    {
        if (!open_.is_open())
            throw std::runtime_error("_icv_open_attr failed, errno " + std::to_string(errno));
    }

    generic_iconv_state *state() const { return static_cast<generic_iconv_state *>(open_.cd); }

    void set_flags(int flags)
    {
        ASSERT_EQ(open_.m.iconvctl(open_.cd, ICVCTL_SET_FLAGS, &flags), 0);
    }

    // One conversion call on `in` with `room` bytes of output room.
    call_record convert(std::string_view in, size_t room)
    {
        const call_record r = icv_test::record_call(
            [&](const char **ip, size_t *il, char **op, size_t *ol) { return open_.m.iconv(open_.cd, ip, il, op, ol); }, in,
            room);
        icv_test::expect_sound(r);
        return r;
    }

    // A reset: null input; `room` bytes of output room, or no_outbuf for a null *outbuf.
    call_record reset(size_t room)
    {
        const call_record r = icv_test::record_reset(
            [&](const char **ip, size_t *il, char **op, size_t *ol) { return open_.m.iconv(open_.cd, ip, il, op, ol); },
            room);
        icv_test::expect_sound(r);
        return r;
    }

private:
    icv_test::module_converter open_;
};

// Expected outcome of one call. errno is compared only when the call fails; a successful conversion
// call must leave errno at 0.
inline void expect_outcome(const call_record &got, const std::string &out, size_t ret, int err, size_t in_used)
{
    EXPECT_EQ(hex(got.out), hex(out)) << "output bytes";
    EXPECT_EQ(static_cast<long long>(got.result), static_cast<long long>(ret)) << "result";
    EXPECT_EQ(got.err, ret == failed ? err : 0) << "errno";
    EXPECT_EQ(got.consumed, in_used) << "input consumed";
}

// A reset leaves errno as it was when it succeeds.
inline void expect_reset(const call_record &got, const std::string &out, size_t ret, int err)
{
    EXPECT_EQ(hex(got.out), hex(out)) << "output bytes";
    EXPECT_EQ(static_cast<long long>(got.result), static_cast<long long>(ret)) << "result";
    EXPECT_EQ(got.err, ret == failed ? err : icv_test::errno_untouched) << "errno";
}

// One conversion call on a fresh converter.
struct call_case {
    const char *what;
    int flags;
    std::string in;
    size_t room;
    std::string out;  // expected bytes written
    size_t ret;       // expected result
    int err;          // expected errno when ret is `failed`
    size_t in_used;   // expected input consumed, in bytes
};

inline void check_calls(const loaded_module &m, const std::vector<call_case> &cases)
{
    for (const call_case &c : cases) {
        SCOPED_TRACE(::testing::Message() << c.what << " (flags 0x" << std::hex << c.flags << std::dec
                                          << ", input [" << hex(c.in) << "], room " << c.room << ")");
        converter cd(m, c.flags);
        expect_outcome(cd.convert(c.in, c.room), c.out, c.ret, c.err, c.in_used);
    }
}

// A sequence of calls on one converter: conversions, resets and flag changes between them.
struct step {
    enum kind_t { convert, reset, set_flags } kind;
    std::string in;   // convert: the input
    size_t room;      // convert, reset: output room (reset: no_outbuf for a null *outbuf); set_flags: flags
    std::string out;
    size_t ret;
    int err;
    size_t in_used;
};

inline step call(std::string in, size_t room, std::string out, size_t ret, int err, size_t in_used)
{
    return {step::convert, std::move(in), room, std::move(out), ret, err, in_used};
}
inline step reset(size_t room, std::string out, size_t ret = 0, int err = 0)
{
    return {step::reset, {}, room, std::move(out), ret, err, 0};
}
inline step set_flags(int flags)
{
    return {step::set_flags, {}, static_cast<size_t>(flags), {}, 0, 0, 0};
}

struct scenario {
    const char *what;
    int flags;
    std::vector<step> steps;
};

inline void check_scenarios(const loaded_module &m, const std::vector<scenario> &scenarios)
{
    for (const scenario &s : scenarios) {
        SCOPED_TRACE(::testing::Message() << s.what << " (flags 0x" << std::hex << s.flags << ")");
        converter cd(m, s.flags);
        for (size_t i = 0; i < s.steps.size(); ++i) {
            const step &st = s.steps[i];
            SCOPED_TRACE(::testing::Message() << "step " << i + 1 << ", input [" << hex(st.in) << "]");
            switch (st.kind) {
            case step::convert:
                expect_outcome(cd.convert(st.in, st.room), st.out, st.ret, st.err, st.in_used);
                break;
            case step::reset:
                expect_reset(cd.reset(st.room), st.out, st.ret, st.err);
                break;
            case step::set_flags:
                cd.set_flags(static_cast<int>(st.room));
                break;
            }
        }
    }
}

}  // namespace behaviour
