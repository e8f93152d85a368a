// Shared by the behaviour tests: UCS-2BE input from UTF-16 literals, a converter handle that closes
// itself, and conversion calls that record everything the caller can observe (bytes written, result,
// errno and how far both pointers moved), checking on the way that pointers and counts stay in step
// and that nothing is written beyond the room given.
#pragma once

#include <gtest/gtest.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "generic_iconv.h"
#include "loaded_module.h"

namespace behaviour {

inline constexpr size_t failed = static_cast<size_t>(-1);
inline constexpr size_t no_outbuf = static_cast<size_t>(-1);  // reset room: pass a null *outbuf

// UCS-2BE bytes of a sequence of code units (lone surrogates included).
inline std::string be(std::u16string_view units)
{
    std::string bytes;
    for (char16_t u : units) {
        bytes += static_cast<char>(u >> 8);
        bytes += static_cast<char>(u & 0xFF);
    }
    return bytes;
}
inline std::string be(std::initializer_list<char16_t> units)
{
    return be(std::u16string_view(units.begin(), units.size()));
}

inline std::string hex(std::string_view bytes)
{
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string s;
    for (unsigned char b : bytes) {
        if (!s.empty())
            s += ' ';
        s += digits[b >> 4];
        s += digits[b & 0xF];
    }
    return s;
}

// What one call left for its caller to see.
struct outcome {
    std::string out;     // bytes written
    size_t ret = 0;      // the call's result
    int err = 0;         // errno after the call
    size_t in_used = 0;  // how far *inbuf moved
};

inline std::ostream &operator<<(std::ostream &os, const outcome &o)
{
    return os << "out [" << hex(o.out) << "] ret " << static_cast<long long>(o.ret) << " errno " << o.err
              << " in_used " << o.in_used;
}

class converter {
public:
    converter(const loaded_module &m, int flags) : m_(m), cd_(m.open_attr(flags, nullptr))
    {
        if (cd_ == reinterpret_cast<void *>(-1))
            throw std::runtime_error("_icv_open_attr failed, errno " + std::to_string(errno));
    }
    converter(const converter &) = delete;
    converter &operator=(const converter &) = delete;
    ~converter() { m_.close(cd_); }

    generic_iconv_state *state() const { return static_cast<generic_iconv_state *>(cd_); }

    void set_flags(int flags)
    {
        ASSERT_EQ(m_.iconvctl(cd_, ICVCTL_SET_FLAGS, &flags), 0);
    }

    // One conversion call on `in` with `room` bytes of output room.
    outcome convert(std::string_view in, size_t room)
    {
        std::vector<char> buf(room + guard, guard_byte);
        const char *ip = in.data();
        size_t il = in.size();
        char *op = buf.data();
        size_t ol = room;
        errno = EDOM;
        outcome o;
        o.ret = m_.iconv(cd_, &ip, &il, &op, &ol);
        o.err = errno;
        o.in_used = static_cast<size_t>(ip - in.data());
        const size_t written = static_cast<size_t>(op - buf.data());
        EXPECT_EQ(o.in_used + il, in.size()) << "*inbuf and *inbytesleft disagree";
        EXPECT_EQ(written + ol, room) << "*outbuf and *outbytesleft disagree";
        check_guard(buf, room);
        o.out.assign(buf.data(), written);
        return o;
    }

    // A reset: null input; `room` bytes of output room, or no_outbuf for a null *outbuf.
    outcome reset(size_t room)
    {
        const size_t n = room == no_outbuf ? 0 : room;
        std::vector<char> buf(n + guard, guard_byte);
        char *op = room == no_outbuf ? nullptr : buf.data();
        size_t ol = n;
        errno = EDOM;
        outcome o;
        o.ret = m_.iconv(cd_, nullptr, nullptr, &op, &ol);
        o.err = errno;
        if (room != no_outbuf) {
            const size_t written = static_cast<size_t>(op - buf.data());
            EXPECT_EQ(written + ol, n) << "*outbuf and *outbytesleft disagree";
            o.out.assign(buf.data(), written);
        }
        check_guard(buf, n);
        return o;
    }

private:
    static constexpr size_t guard = 16;
    static constexpr char guard_byte = '\xEE';

    static void check_guard(const std::vector<char> &buf, size_t room)
    {
        for (size_t i = room; i < buf.size(); ++i)
            if (buf[i] != guard_byte) {
                ADD_FAILURE() << "byte written " << (i - room) << " past the output room";
                return;
            }
    }

    const loaded_module &m_;
    void *cd_;
};

// Expected outcome of one call. errno is compared only when the call fails; a successful conversion
// call must leave errno at 0.
inline void expect_outcome(const outcome &got, const std::string &out, size_t ret, int err, size_t in_used)
{
    EXPECT_EQ(hex(got.out), hex(out)) << "output bytes";
    EXPECT_EQ(static_cast<long long>(got.ret), static_cast<long long>(ret)) << "result";
    EXPECT_EQ(got.err, ret == failed ? err : 0) << "errno";
    EXPECT_EQ(got.in_used, in_used) << "input consumed";
}

// A reset leaves errno as it was when it succeeds.
inline void expect_reset(const outcome &got, const std::string &out, size_t ret, int err)
{
    EXPECT_EQ(hex(got.out), hex(out)) << "output bytes";
    EXPECT_EQ(static_cast<long long>(got.ret), static_cast<long long>(ret)) << "result";
    EXPECT_EQ(got.err, ret == failed ? err : EDOM) << "errno";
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
