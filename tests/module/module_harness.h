// Helpers shared by the tests that drive the module through its exported entry points: the loaded
// module, a converter that closes itself, hex notation for byte strings, and one conversion call with
// everything it reports gathered in one value.
#pragma once

#include <gtest/gtest.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "generic_iconv.h"
#include "loaded_module.h"

#ifndef ICV_MODULE_PATH
#error "ICV_MODULE_PATH must name the module under test"
#endif

inline loaded_module &module()
{
    static loaded_module m(ICV_MODULE_PATH);
    return m;
}

inline void *const open_failed = reinterpret_cast<void *>(-1);
inline constexpr size_t conv_failed = static_cast<size_t>(-1);

// A value no entry point of the module ever stores in errno; preset before a call to see whether the
// call wrote errno at all.
inline constexpr int errno_untouched = 9999;

// "00 41 4E2D" -> the bytes 00 41 4E 2D. Spaces are for the reader only.
inline std::string from_hex(const char *text)
{
    std::string out;
    int pending = -1;
    for (const char *p = text; *p; ++p) {
        int v;
        if (*p >= '0' && *p <= '9')
            v = *p - '0';
        else if (*p >= 'A' && *p <= 'F')
            v = *p - 'A' + 10;
        else if (*p >= 'a' && *p <= 'f')
            v = *p - 'a' + 10;
        else
            continue;
        if (pending < 0) {
            pending = v;
        } else {
            out.push_back(static_cast<char>(pending * 16 + v));
            pending = -1;
        }
    }
    EXPECT_LT(pending, 0) << "odd number of hex digits in \"" << text << '"';
    return out;
}

// The UCS-2BE bytes of an ASCII string (NULs included: pass the length).
inline std::string ucs2be_ascii(const char *text, size_t len)
{
    std::string out;
    for (size_t i = 0; i < len; ++i) {
        out.push_back('\0');
        out.push_back(text[i]);
    }
    return out;
}
inline std::string ucs2be_ascii(const char *text) { return ucs2be_ascii(text, std::strlen(text)); }

inline generic_iconv_state *state_of(void *cd) { return static_cast<generic_iconv_state *>(cd); }

// The UCS-2 source side's private state word (byte order fields in bits 0-11).
inline uint32_t &ucs2_state_word(void *cd) { return *static_cast<uint32_t *>(state_of(cd)->from_enc_udata); }

// An open converter, closed at the end of the scope.
struct converter {
    void *cd;
    explicit converter(int flags = 0) : cd(module().open_attr(flags, nullptr)) {}
    converter(const converter &) = delete;
    converter &operator=(const converter &) = delete;
    ~converter()
    {
        if (cd != open_failed && cd != nullptr)
            module().close(cd);
    }
    generic_iconv_state *st() const { return state_of(cd); }
};

// What one _icv_iconv call reported. Whether the caller's pointers moved by exactly the amounts the
// counts went down, and that nothing was written beyond the room given, is checked when the call is
// made. Bytes after the output pointer but within the room are not the caller's output: a group that
// did not fit may have been begun there before it was rolled back.
struct call_outcome {
    size_t result;
    int err;
    size_t in_left;
    size_t out_left;
    std::string out;  // the bytes between the output area's start and the moved output pointer
};

constexpr size_t output_area = 64;

// One conversion call on `in` with `room` bytes of output room (at most output_area).
inline call_outcome convert(void *cd, const std::string &in, size_t room)
{
    char area[output_area];
    std::memset(area, 0xEE, sizeof area);
    const char *inp = in.data();
    size_t in_left = in.size();
    char *outp = area;
    size_t out_left = room;
    errno = errno_untouched;
    const size_t r = module().iconv(cd, &inp, &in_left, &outp, &out_left);
    const int err = errno;
    EXPECT_EQ(static_cast<size_t>(inp - in.data()), in.size() - in_left) << "input pointer and count disagree";
    EXPECT_EQ(static_cast<size_t>(outp - area), room - out_left) << "output pointer and count disagree";
    for (size_t i = room; i < sizeof area; ++i)
        EXPECT_EQ(static_cast<unsigned char>(area[i]), 0xEE) << "byte " << i << " written past the room given";
    return {r, err, in_left, out_left, std::string(area, static_cast<size_t>(outp - area))};
}

// A reset with an output area of `room` bytes.
inline call_outcome reset(void *cd, size_t room)
{
    char area[output_area];
    std::memset(area, 0xEE, sizeof area);
    char *outp = area;
    size_t out_left = room;
    size_t in_left = 12345;  // not read by a reset
    errno = errno_untouched;
    const size_t r = module().iconv(cd, nullptr, &in_left, &outp, &out_left);
    const int err = errno;
    EXPECT_EQ(in_left, 12345u);
    EXPECT_EQ(static_cast<size_t>(outp - area), room - out_left) << "output pointer and count disagree";
    for (size_t i = room; i < sizeof area; ++i)
        EXPECT_EQ(static_cast<unsigned char>(area[i]), 0xEE) << "byte " << i << " written past the room given";
    return {r, err, in_left, out_left, std::string(area, static_cast<size_t>(outp - area))};
}

// Checks every field of an outcome at once, so that a failing row shows all of them.
#define EXPECT_OUTCOME(got, result_, err_, in_left_, out_left_, out_)      \
    do {                                                                   \
        const call_outcome &got_ = (got);                                  \
        EXPECT_EQ(got_.result, (result_)) << "result";                     \
        EXPECT_EQ(got_.err, (err_)) << "errno";                            \
        EXPECT_EQ(got_.in_left, (in_left_)) << "input left";               \
        EXPECT_EQ(got_.out_left, (out_left_)) << "output room left";       \
        EXPECT_EQ(got_.out, (out_)) << "output bytes";                     \
    } while (0)
