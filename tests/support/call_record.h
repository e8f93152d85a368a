// One conversion call made the way a careful test makes it, and everything it left for its caller.
// The input is copied into a heap block of exactly its size, so that the sanitizers see a read past
// *inbytesleft; the output room is followed by guard bytes, so that a write past *outbytesleft shows.
// The call itself is any function of the four iconv(3) arguments: a loaded module's entry point, the
// engine's, or the system's.
#pragma once

#include <gtest/gtest.h>

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "hex.h"

namespace icv_test {

inline constexpr size_t failed = static_cast<size_t>(-1);

// Stored in errno before every call: no entry point ever stores it, so it shows whether a call wrote
// errno at all.
inline constexpr int errno_untouched = 9999;

// The room argument of record_reset for a null *outbuf.
inline constexpr size_t no_outbuf = static_cast<size_t>(-1);

struct call_record {
    std::string out;            // the bytes from the start of the room up to the moved *outbuf
    size_t result = 0;
    int err = 0;                // errno after the call
    size_t consumed = 0;        // how far *inbuf moved
    size_t in_left = 0;         // *inbytesleft afterwards
    size_t out_left = 0;        // *outbytesleft afterwards
    bool counts_agree = true;   // the pointers moved by exactly what the counts went down
    bool past_room = false;     // a guard byte after the room was changed
    bool past_output = false;   // a byte between the moved *outbuf and the end of the room was changed

    bool operator==(const call_record &) const = default;
};

inline std::ostream &operator<<(std::ostream &os, const call_record &r)
{
    os << "{out [" << hex(r.out) << "], result " << static_cast<long long>(r.result) << ", errno " << r.err
       << ", consumed " << r.consumed << ", in left " << r.in_left << ", room left " << r.out_left;
    if (!r.counts_agree)
        os << ", counts disagree with the pointers";
    if (r.past_output)
        os << ", changed a byte after the output";
    if (r.past_room)
        os << ", wrote past the room";
    return os << '}';
}

namespace detail {

inline constexpr size_t guard = 16;
inline constexpr char guard_byte = '\xEE';

struct output_area {
    std::vector<char> bytes;
    size_t room;

    explicit output_area(size_t room) : bytes(room + guard, guard_byte), room(room) {}

    void finish(call_record &r, const char *outp, size_t out_left) const
    {
        const size_t written = static_cast<size_t>(outp - bytes.data());
        r.out_left = out_left;
        r.counts_agree = r.counts_agree && written + out_left == room;
        r.out.assign(bytes.data(), written <= room ? written : room);
        for (size_t i = written; i < bytes.size(); ++i)
            if (bytes[i] != guard_byte)
                (i < room ? r.past_output : r.past_room) = true;
    }
};

}  // namespace detail

// One call converting `in` with `room` bytes of output room. `call(inbuf, inbytesleft, outbuf,
// outbytesleft)` makes it.
template <typename Call>
call_record record_call(Call &&call, std::string_view in, size_t room)
{
    // An empty input still needs a non-null pointer: a null *inbuf would make the call a reset.
    const std::unique_ptr<char[]> copy(new char[in.empty() ? 1 : in.size()]);
    if (!in.empty())
        std::memcpy(copy.get(), in.data(), in.size());
    detail::output_area area(room);
    const char *inp = copy.get();
    size_t in_left = in.size();
    char *outp = area.bytes.data();
    size_t out_left = room;
    errno = errno_untouched;
    call_record r;
    r.result = call(&inp, &in_left, &outp, &out_left);
    r.err = errno;
    r.consumed = static_cast<size_t>(inp - copy.get());
    r.in_left = in_left;
    r.counts_agree = r.consumed + in_left == in.size();
    area.finish(r, outp, out_left);
    return r;
}

// A reset: a null inbuf, and `room` bytes of output room or, with no_outbuf, a null *outbuf.
template <typename Call>
call_record record_reset(Call &&call, size_t room)
{
    const bool null_outbuf = room == no_outbuf;
    detail::output_area area(null_outbuf ? 0 : room);
    char *outp = null_outbuf ? nullptr : area.bytes.data();
    size_t out_left = area.room;
    size_t in_left = 12345;  // not read by a reset
    errno = errno_untouched;
    call_record r;
    r.result = call(nullptr, &in_left, &outp, &out_left);
    r.err = errno;
    r.in_left = in_left;
    r.counts_agree = in_left == 12345;
    if (null_outbuf) {
        r.counts_agree = r.counts_agree && outp == nullptr && out_left == 0;
        r.out_left = out_left;
    } else {
        area.finish(r, outp, out_left);
    }
    return r;
}

// The recorder's call for a one-shot conversion `fn(src, &srcleft, dst, &dstleft, flag)`, which takes
// the caller's buffers by value: recorded as if it had moved the pointers by what the counts went down.
template <typename Fn>
auto one_shot(Fn fn, int flag)
{
    return [fn, flag](const char **ip, size_t *il, char **op, size_t *ol) {
        const size_t in_before = *il;
        const size_t out_before = *ol;
        const size_t r = fn(*ip, il, *op, ol, flag);
        *ip += in_before - *il;
        *op += out_before - *ol;
        return r;
    };
}

// What every call must get right whatever it converts: counts that agree with the pointers, and
// nothing written past the room.
inline void expect_sound(const call_record &r)
{
    EXPECT_TRUE(r.counts_agree) << "*inbuf, *outbuf and the counts disagree: " << r;
    EXPECT_FALSE(r.past_room) << "byte written past the output room: " << r;
}

}  // namespace icv_test
