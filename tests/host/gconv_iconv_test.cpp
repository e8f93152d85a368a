// glibc's iconv(3) with GCONV_PATH naming the adapter's directory: buffer handling, errors, //IGNORE,
// flushing, descriptors that share glibc's one step, and the adapter followed by a further step.
#include <gtest/gtest.h>
#include <iconv.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "process.h"

using test::ucs2be;

namespace {

// glibc reads GCONV_PATH when the first descriptor is opened, after this.
const bool environment_set = setenv("GCONV_PATH", ICV_GCONV_PATH, 1) == 0 &&
                             setenv("ICVHOST_MODULE_DIR", ICV_MODULE_DIR, 1) == 0;

constexpr size_t failed = static_cast<size_t>(-1);

class descriptor {
public:
    descriptor(const char *to, const char *from) : cd_(iconv_open(to, from))
    {
        if (cd_ == reinterpret_cast<iconv_t>(-1))
            throw std::runtime_error(std::string("iconv_open ") + from + " -> " + to + ": " + std::strerror(errno));
    }
    descriptor(const descriptor &) = delete;
    descriptor &operator=(const descriptor &) = delete;
    ~descriptor() { iconv_close(cd_); }
    operator iconv_t() const { return cd_; }

private:
    iconv_t cd_;
};

struct call {
    size_t result;
    int err;              // errno when result is (size_t)-1
    std::string out;
    size_t in_left;
};

// One iconv call with `room` bytes of output.
call convert(iconv_t cd, const std::string &input, size_t room = 256)
{
    std::string buf(room, '\0');
    char *in = const_cast<char *>(input.data());
    size_t left = input.size();
    char *out = buf.data();
    size_t out_left = room;
    errno = 0;
    call c;
    c.result = iconv(cd, &in, &left, &out, &out_left);
    c.err = c.result == failed ? errno : 0;
    c.out = buf.substr(0, room - out_left);
    c.in_left = left;
    return c;
}

// Converts `input` with output buffers of `room` bytes, calling again after E2BIG; every call must
// make progress. Leaves the output and the input bytes not consumed.
void convert_in_rooms(iconv_t cd, const std::string &input, size_t room, std::string *out, size_t *left)
{
    char *in = const_cast<char *>(input.data());
    *left = input.size();
    for (int calls = 0; *left > 0 && calls < 10000; ++calls) {
        std::string buf(room, '\0');
        char *op = buf.data();
        size_t out_left = room;
        const size_t r = iconv(cd, &in, left, &op, &out_left);
        ASSERT_TRUE(r != failed || errno == E2BIG) << std::strerror(errno);
        ASSERT_LT(out_left, room) << "no progress";
        out->append(buf.data(), room - out_left);
    }
}

// "A", U+4E2D, U+20AC (GB2312 lacks it), "B", U+6587, BOM, "z".
const std::string sample = ucs2be({0x41, 0x4E2D, 0x20AC, 0x42, 0x6587, 0xFEFF, 0x7A});
const std::string sample_gb = "A\xD6\xD0?B\xCE\xC4z";

TEST(GconvAdapter, GlibcConvertsWithTheModuleUnderEveryName)
{
    ASSERT_TRUE(environment_set);
    const char *names[][2] = {
        {"GB2312", "UCS-2BE"}, {"EUC-CN", "UCS-2BE"}, {"GB2312", "UNICODEBIG"},
        {"EUC-CN", "UNICODEBIG"}, {"gb2312", "ucs-2be"}, {"GB2312", "UCS-2BE"},
    };
    for (const auto &n : names) {
        SCOPED_TRACE(std::string(n[1]) + " -> " + n[0]);
        descriptor cd(n[0], n[1]);
        // glibc's own converter fails on U+20AC; the module writes "?" and counts it as irreversible.
        const call c = convert(cd, sample);
        EXPECT_EQ(c.result, 1u);
        EXPECT_EQ(c.out, sample_gb);
        EXPECT_EQ(c.in_left, 0u);
    }
}

TEST(GconvAdapter, TinyOutputBuffersAreFilledAndRefilled)
{
    descriptor cd("GB2312", "UCS-2BE");
    const std::string input = sample + test::read_file(ICV_SAMPLE) + sample;
    const std::string expected = convert(cd, input, input.size() * 2).out;
    for (size_t room = 2; room <= 9; ++room) {
        SCOPED_TRACE("room " + std::to_string(room));
        std::string out;
        size_t left = 0;
        convert_in_rooms(cd, input, room, &out, &left);
        EXPECT_EQ(left, 0u);
        EXPECT_EQ(out, expected);
    }
    // A call whose output fits counts the characters GB2312 lacks, not their bytes.
    EXPECT_EQ(convert(cd, input, input.size() * 2).result, 2u);

    // One byte of room takes ASCII but not a two-byte character.
    EXPECT_EQ(convert(cd, ucs2be("ab"), 1).out, "a");
    const call c = convert(cd, ucs2be({0x4E2D}), 1);
    EXPECT_EQ(c.result, failed);
    EXPECT_EQ(c.err, E2BIG);
    EXPECT_EQ(c.in_left, 2u);
}

TEST(GconvAdapter, InputArrivingInPiecesCarriesTheOddByte)
{
    descriptor cd("GB2312", "UCS-2BE");
    const call odd = convert(cd, ucs2be("ab") + "\x4E");
    EXPECT_EQ(odd.result, failed);
    EXPECT_EQ(odd.err, EINVAL);
    EXPECT_EQ(odd.out, "ab");
    EXPECT_EQ(odd.in_left, 1u);

    // As iconv(1) does: append the next piece to what was left and go on.
    for (size_t piece = 1; piece <= 5; ++piece) {
        SCOPED_TRACE("pieces of " + std::to_string(piece));
        std::string pending, out;
        for (size_t pos = 0; pos < sample.size(); pos += piece) {
            pending += sample.substr(pos, piece);
            const call c = convert(cd, pending);
            ASSERT_TRUE(c.result != failed || c.err == EINVAL) << std::strerror(c.err);
            out += c.out;
            pending = pending.substr(pending.size() - c.in_left);
        }
        EXPECT_EQ(pending, "");
        EXPECT_EQ(out, sample_gb);
    }
}

TEST(GconvAdapter, IllegalCodeUnitsStopTheCallAtTheirPosition)
{
    descriptor cd("GB2312", "UCS-2BE");
    for (unsigned unit : {0xD800u, 0xDBFFu, 0xDC00u, 0xDFFFu, 0xFFFEu, 0xFFFFu}) {
        SCOPED_TRACE(unit);
        const call c = convert(cd, ucs2be({0x41, 0x4E2D, unit, 0x42}));
        EXPECT_EQ(c.result, failed);
        EXPECT_EQ(c.err, EILSEQ);
        EXPECT_EQ(c.out, "A\xD6\xD0");
        EXPECT_EQ(c.in_left, 4u);
    }
}

// As each of glibc's own steps does: skip, count, and fail with EILSEQ once all input is used.
TEST(GconvAdapter, IgnoreSkipsAndReportsAtTheEndAsGlibcsOwnConvertersDo)
{
    struct ignore_case {
        const char *what;
        std::string input;
        std::string out;
    };
    const ignore_case cases[] = {
        {"surrogate", ucs2be({0x41, 0xD800, 0x42}), "AB"},
        {"character GB2312 lacks", ucs2be({0x41, 0x20AC, 0x42}), "AB"},
        {"both, and a BOM", ucs2be({0xFEFF, 0x41, 0xDC00, 0x20AC, 0x4E2D}), "A\xD6\xD0"},
    };
    descriptor cd("GB2312//IGNORE", "UCS-2BE");
    for (const ignore_case &c : cases) {
        SCOPED_TRACE(c.what);
        const call got = convert(cd, c.input);
        EXPECT_EQ(got.out, c.out);
        EXPECT_EQ(got.result, failed);
        EXPECT_EQ(got.err, EILSEQ);
        EXPECT_EQ(got.in_left, 0u);
        // The descriptor carries no error into the next call.
        EXPECT_EQ(convert(cd, ucs2be("ok")).result, 0u);
    }

    // The same as glibc's own encoder does with a character its target lacks. (Illegal input to its
    // UCS-2 decoder is no comparison: the decoder is the first of two steps, whose status glibc drops.)
    descriptor glibc("ISO-8859-1//IGNORE", "UCS-2BE");
    const call reference = convert(glibc, cases[1].input);
    EXPECT_EQ(reference.out, "AB");
    EXPECT_EQ(reference.result, failed);
    EXPECT_EQ(reference.err, EILSEQ);
    EXPECT_EQ(reference.in_left, 0u);
}

TEST(GconvAdapter, BothFlushFormsReturnToTheInitialState)
{
    descriptor cd("GB2312", "UCS-2BE");
    EXPECT_EQ(convert(cd, ucs2be("ab") + "\x4E").err, EINVAL);

    char buf[8];
    char *out = buf;
    size_t room = sizeof buf;
    EXPECT_EQ(iconv(cd, nullptr, nullptr, &out, &room), 0u);  // writes the reset output: none for EUC-CN
    EXPECT_EQ(room, sizeof buf);
    EXPECT_EQ(convert(cd, sample).out, sample_gb);

    EXPECT_EQ(convert(cd, ucs2be("c") + "\x4E").err, EINVAL);
    EXPECT_EQ(iconv(cd, nullptr, nullptr, nullptr, nullptr), 0u);  // only resets
    EXPECT_EQ(convert(cd, sample).out, sample_gb);
}

TEST(GconvAdapter, DescriptorsSharingTheStepConvertInParallel)
{
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            const bool ignore = t % 2 != 0;
            descriptor cd(ignore ? "GB2312//IGNORE" : "GB2312", "UCS-2BE");
            const std::string expected = ignore ? "A\xD6\xD0" "B\xCE\xC4z" : sample_gb;
            for (int i = 0; i < 500; ++i) {
                const call c = convert(cd, sample, i % 2 == 0 ? 256 : 3 + static_cast<size_t>(i % 5));
                if (c.out != expected.substr(0, c.out.size()) || c.out.empty())
                    ++wrong;
            }
        });
    }
    for (auto &th : threads)
        th.join();
    EXPECT_EQ(wrong.load(), 0);
}

// ICV-TEST-HEX// (a fixture module) spells EUC-CN bytes in hex, so glibc runs the adapter and then it.
TEST(GconvAdapter, CallsTheNextStepAndTakesBackWhatItDidNotUse)
{
    descriptor cd("ICV-TEST-HEX", "UCS-2BE");
    const call whole = convert(cd, sample);
    EXPECT_EQ(whole.result, 1u);
    EXPECT_EQ(whole.out, "41D6D03F42CEC47A");

    // With little room the next step stops inside the adapter's output; iconv's input must then stand
    // at the first character whose bytes were not all spelled.
    const std::string input = test::read_file(ICV_SAMPLE) + sample;
    const std::string expected = convert(cd, input, input.size() * 4).out;
    for (size_t room : {4u, 5u, 6u, 7u, 9u, 64u}) {  // the fixture needs 4 bytes for a character
        SCOPED_TRACE("room " + std::to_string(room));
        std::string out;
        size_t left = 0;
        convert_in_rooms(cd, input, room, &out, &left);
        EXPECT_EQ(left, 0u);
        EXPECT_EQ(out, expected);
    }

    // The fixture refuses "~": iconv stops at that character, after the text before it.
    const call tilde = convert(cd, ucs2be({0x41, 0x4E2D, 0x7E, 0x42}));
    EXPECT_EQ(tilde.result, failed);
    EXPECT_EQ(tilde.err, EILSEQ);
    EXPECT_EQ(tilde.out, "41D6D0");
    EXPECT_EQ(tilde.in_left, 4u);

    char buf[8];
    char *out = buf;
    size_t room = sizeof buf;
    EXPECT_EQ(iconv(cd, nullptr, nullptr, &out, &room), 0u);
    EXPECT_EQ(iconv(cd, nullptr, nullptr, nullptr, nullptr), 0u);
}

}  // namespace
