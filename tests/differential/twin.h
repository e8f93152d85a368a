// Two builds of the module driven call for call: the module with the shipped pair binding ("direct")
// and one whose binding only binds the descriptors ("descriptor"). Every call goes to both converters
// with equal arguments: the same input bytes at the same alignment, output rooms of the same size and
// alignment. What a call leaves for its caller must be the same in both: the result, errno, how far
// *inbuf and *outbuf moved, *inbytesleft, *outbytesleft and the bytes written up to *outbuf. Nothing
// else may change: the room is filled with a canary pattern, and in both every byte from the reported
// end of the output to the end of the room, and the guard bytes before and after the room, must come
// back as they were.
//
// The first difference is kept as text and ends the comparison: later calls are not made.
#pragma once

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "generic_iconv.h"
#include "hex.h"
#include "loaded_module.h"

#if __has_include(<valgrind/valgrind.h>)
#include <valgrind/valgrind.h>
#endif

namespace differential {

// Under valgrind's memcheck, which runs these tests some thirty times slower, each test does an eighth
// of its work: the same kinds of case, fewer of them (the first ones of each block, the beginning of
// each text).
inline size_t work_divisor()
{
#ifdef RUNNING_ON_VALGRIND
    if (RUNNING_ON_VALGRIND)
        return 8;
#endif
    return 1;
}

inline constexpr size_t failed = static_cast<size_t>(-1);

inline std::string hex(std::string_view bytes, size_t limit = 96) { return icv_test::hex(bytes, limit); }

// How a reset passes its arguments: a null inbuf or a null *inbuf, and no output arguments, a null
// *outbuf, or an output room.
struct reset_form {
    bool null_inbuf = true;  // false: inbuf points at a null pointer
    enum output_t : uint8_t { no_output, null_outbuf, room } output = room;
};

// Everything one call leaves for its caller to see.
struct observed {
    size_t ret = 0;
    int err = 0;
    bool in_null = false;    // *inbuf is null after the call
    ptrdiff_t in_moved = 0;  // how far *inbuf moved
    size_t in_left = 0;
    bool out_null = false;   // *outbuf is null after the call
    ptrdiff_t out_moved = 0;
    size_t out_left = 0;
    int value = 0;           // control requests: the value behind the argument afterwards
    std::string_view written;  // bytes from the start of the room up to *outbuf (valid until the
                               // module's next call)

    bool operator==(const observed &) const = default;
    bool failed_with(int e) const { return ret == failed && err == e; }
};

inline std::string describe(const observed &o)
{
    std::string s = "ret " + (o.ret == failed ? std::string("-1") : std::to_string(o.ret)) + " errno " +
                    std::to_string(o.err);
    s += o.in_null ? " in null" : " in +" + std::to_string(o.in_moved);
    s += " left " + std::to_string(o.in_left);
    s += o.out_null ? " out null" : " out +" + std::to_string(o.out_moved);
    s += " left " + std::to_string(o.out_left) + " value " + std::to_string(o.value);
    s += " written [" + hex(o.written) + "]";
    return s;
}

// The input of a call. Up to `copy_limit` bytes it is copied into a heap block that ends where the
// input ends, so that AddressSanitizer sees a read past *inbytesleft, with `align` bytes before it
// setting the alignment of the first byte. A longer input is used where it is: its caller keeps it in
// a block of its own that ends with it.
class input_copy {
public:
    static constexpr size_t copy_limit = 64 * 1024;

    input_copy(std::string_view bytes, unsigned align)
    {
        if (bytes.size() > copy_limit) {
            data_ = bytes.data();
            return;
        }
        block_.reset(new char[align + bytes.size() + (bytes.empty() ? 1 : 0)]);
        std::memcpy(block_.get() + align, bytes.data(), bytes.size());
        data_ = block_.get() + align;
    }
    const char *data() const { return data_; }

private:
    std::unique_ptr<char[]> block_;
    const char *data_;
};

// An output room with guard bytes before (`align` of them, which also set its alignment) and after it,
// and a canary pattern in it, which varies from byte to byte so that a stray store of the bytes of a
// character rarely writes what was there. The block is kept from call to call and only grows.
class output_room {
public:
    static constexpr size_t guard = 16;
    static constexpr unsigned char guard_byte = 0xA5;

    static unsigned char canary(size_t i) { return static_cast<unsigned char>(0x5A ^ (i * 0x3D)); }

    char *prepare(size_t room, unsigned align)
    {
        room_ = room;
        align_ = align;
        prepared_ = true;
        const size_t size = align + room + guard;
        if (size > capacity_) {
            capacity_ = std::max(size, 2 * capacity_);
            block_.reset(new char[capacity_]);
        }
        std::memset(block_.get(), guard_byte, align);
        auto *room_bytes = reinterpret_cast<unsigned char *>(block_.get() + align);
        for (size_t i = 0; i < room; ++i)
            room_bytes[i] = canary(i);
        std::memset(block_.get() + align + room, guard_byte, guard);
        return start();
    }
    char *start() const { return block_.get() + align_; }

    // After a call that reported output up to `end` bytes from the start of the room: the offset from
    // the start of the room of the first byte outside the output that changed, if the call had a room
    // and any did.
    std::optional<ptrdiff_t> damaged(ptrdiff_t end)
    {
        if (!std::exchange(prepared_, false))
            return std::nullopt;
        const auto *p = reinterpret_cast<const unsigned char *>(block_.get());
        for (size_t i = 0; i < align_; ++i)
            if (p[i] != guard_byte)
                return static_cast<ptrdiff_t>(i) - static_cast<ptrdiff_t>(align_);
        const auto *room = p + align_;
        for (size_t i = static_cast<size_t>(std::clamp<ptrdiff_t>(end, 0, static_cast<ptrdiff_t>(room_)));
             i < room_; ++i)
            if (room[i] != canary(i))
                return static_cast<ptrdiff_t>(i);
        for (size_t i = room_; i < room_ + guard; ++i)
            if (room[i] != guard_byte)
                return static_cast<ptrdiff_t>(i);
        return std::nullopt;
    }

private:
    std::unique_ptr<char[]> block_;
    size_t capacity_ = 0;
    size_t room_ = 0;
    unsigned align_ = 0;
    bool prepared_ = false;
};

class twin {
public:
    twin(const loaded_module &direct, const loaded_module &descriptor)
    {
        sides_[0].m = &direct;
        sides_[0].name = "direct";
        sides_[1].m = &descriptor;
        sides_[1].name = "descriptor";
    }
    twin(const twin &) = delete;
    twin &operator=(const twin &) = delete;
    ~twin() { close(); }

    bool ok() const { return failure_.empty(); }
    const std::string &failure() const { return failure_; }
    size_t calls() const { return calls_; }

    // Opens a converter in each module: with _icv_open_attr(flags), or with _icv_open followed by
    // ICVCTL_SET_FLAGS. Both must succeed.
    bool open(int flags, bool with_attr)
    {
        close();
        for (side &s : sides_) {
            s.cd = with_attr ? s.m->open_attr(flags, nullptr) : s.m->open();
            if (s.cd == ICV_OPEN_FAILED) {
                s.cd = nullptr;
                fail(std::string("open failed in the ") + s.name + " module, errno " + std::to_string(errno));
                return false;
            }
        }
        if (!with_attr)
            control(ICVCTL_SET_FLAGS, flags);
        return ok();
    }

    void close()
    {
        for (side &s : sides_) {
            if (s.cd)
                s.m->close(s.cd);
            s.cd = nullptr;
        }
    }

    // A conversion call on `in` with `room` bytes of output room.
    observed convert(std::string_view in, size_t room, unsigned in_align, unsigned out_align)
    {
        const auto what = [&] {
            return "convert " + std::to_string(in.size()) + " bytes [" + hex(in, 24) + "] room " +
                   std::to_string(room) + " align " + std::to_string(in_align) + "/" +
                   std::to_string(out_align);
        };
        return both(what, [&](side &s) {
            const input_copy copy(in, in_align);
            const char *ip = copy.data();
            size_t il = in.size();
            char *op = s.out.prepare(room, out_align);
            size_t ol = room;
            errno = EDOM;
            observed o;
            o.ret = s.m->iconv(s.cd, &ip, &il, &op, &ol);
            o.err = errno;
            o.in_null = ip == nullptr;
            o.in_moved = ip - copy.data();
            o.in_left = il;
            record_output(s, o, op, ol);
            return o;
        });
    }

    // A reset: no input, with the output arguments `form` says.
    observed reset(reset_form form, size_t room, unsigned out_align)
    {
        const auto what = [&] {
            static const char *const outputs[] = {"no output", "null *outbuf", "room"};
            return std::string("reset (") + (form.null_inbuf ? "null inbuf" : "null *inbuf") + ", " +
                   outputs[form.output] +
                   (form.output == reset_form::room ? " " + std::to_string(room) : std::string()) + ")";
        };
        return both(what, [&](side &s) {
            const char *ip = nullptr;
            size_t il = 0x1234;
            char *op = s.out.prepare(room, out_align);
            size_t ol = room;
            if (form.output == reset_form::null_outbuf)
                op = nullptr;
            errno = EDOM;
            observed o;
            if (form.output == reset_form::no_output)
                o.ret = s.m->iconv(s.cd, form.null_inbuf ? nullptr : &ip, &il, nullptr, nullptr);
            else
                o.ret = s.m->iconv(s.cd, form.null_inbuf ? nullptr : &ip, &il, &op, &ol);
            o.err = errno;
            o.in_null = ip == nullptr;
            o.in_left = il;
            record_output(s, o, op, ol);
            return o;
        });
    }

    // A control request with `value` behind its argument.
    observed control(int request, int value)
    {
        const auto what = [&] {
            return "control " + std::to_string(request) + " value " + std::to_string(value);
        };
        return both(what, [&](side &s) {
            int v = value;
            errno = EDOM;
            observed o;
            o.ret = static_cast<size_t>(static_cast<ptrdiff_t>(s.m->iconvctl(s.cd, request, &v)));
            o.err = errno;
            o.value = v;
            return o;
        });
    }

    // A one-shot conversion; needs no open converter.
    observed iconvstr(std::string_view src, size_t room, int flag, unsigned in_align, unsigned out_align)
    {
        const auto what = [&] {
            return "iconvstr " + std::to_string(src.size()) + " bytes [" + hex(src, 24) + "] room " +
                   std::to_string(room) + " flag " + std::to_string(flag) + " align " +
                   std::to_string(in_align) + "/" + std::to_string(out_align);
        };
        return both(what, [&](side &s) {
            const input_copy copy(src, in_align);
            size_t sl = src.size();
            char *op = s.out.prepare(room, out_align);
            size_t dl = room;
            errno = EDOM;
            observed o;
            o.ret = s.m->iconvstr(copy.data(), &sl, op, &dl, flag);
            o.err = errno;
            o.in_moved = static_cast<ptrdiff_t>(src.size() - sl);
            o.in_left = sl;
            o.out_moved = static_cast<ptrdiff_t>(room - dl);
            o.out_left = dl;
            if (dl <= room)
                o.written = std::string_view(op, room - dl);
            return o;
        });
    }

private:
    struct side {
        const loaded_module *m = nullptr;
        const char *name = "";
        void *cd = nullptr;
        output_room out;
    };

    static void record_output(side &s, observed &o, char *op, size_t ol)
    {
        o.out_null = op == nullptr;
        o.out_left = ol;
        if (op != nullptr) {
            o.out_moved = op - s.out.start();
            if (o.out_moved >= 0)
                o.written = std::string_view(s.out.start(), static_cast<size_t>(o.out_moved));
        }
    }

    void fail(std::string what)
    {
        if (failure_.empty())
            failure_ = std::move(what);
    }

    template <typename What, typename Call>
    observed both(const What &what, Call call)
    {
        if (!ok()) {
            observed none;
            none.ret = failed;
            return none;
        }
        ++calls_;
        const observed direct = call(sides_[0]);
        const observed descriptor = call(sides_[1]);
        const std::optional<ptrdiff_t> damaged[] = {sides_[0].out.damaged(direct.out_moved),
                                                    sides_[1].out.damaged(descriptor.out_moved)};
        if (direct == descriptor && !damaged[0] && !damaged[1]) [[likely]]
            return direct;
        std::string problem;
        if (direct != descriptor)
            problem = "the modules differ\n  direct:     " + describe(direct) +
                      "\n  descriptor: " + describe(descriptor);
        for (size_t i = 0; i < 2; ++i)
            if (damaged[i])
                problem += std::string("\n  the ") + sides_[i].name +
                           " module changed a byte outside its reported output, at offset " +
                           std::to_string(*damaged[i]) + " of the room";
        fail("call " + std::to_string(calls_) + ", " + what() + ": " + problem);
        return direct;
    }

    side sides_[2];
    std::string failure_;
    size_t calls_ = 0;
};

}  // namespace differential
