// glibc's iconv(3) with GCONV_PATH naming the adapter's directory: buffer handling, errors, //IGNORE,
// flushing, descriptors that share glibc's one step, and the adapter followed by a further step.
//
// The module directory of the build tree has no transliteration module beside it, so "//TRANSLIT"
// writes "?" for every character GB2312 lacks, one irreversible conversion each; without a suffix
// such a character is EILSEQ (the differential test against glibc covers that call for call).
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

#include "hex.h"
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

// "A", U+4E2D, U+20AC (GB2312 lacks it), "B", U+6587, U+FEFF (GB2312 lacks it: glibc's UCS-2BE reads
// no byte-order mark; glibc's transliteration, and so the adapter's, removes it), "z".
const std::string sample = ucs2be({0x41, 0x4E2D, 0x20AC, 0x42, 0x6587, 0xFEFF, 0x7A});
const std::string sample_gb = "A\xD6\xD0?B\xCE\xC4z";
// In UTF-8 with three characters GB2312 lacks, of 2, 3 and 4 bytes, and U+00B7, which the module maps
// to A1A4 as GB 18030 does (glibc's own converter has no GB2312 for it).
const std::string sample_utf8 = test::utf8(U"A\u4E2D\u00C4\u20AC\U0001F600B\u6587\u00B7z");
const std::string sample_utf8_gb = "A\xD6\xD0???B\xCE\xC4\xA1\xA4z";
// GB2312 with A1A4, which glibc's own converter reads as U+30FB, the module as U+00B7.
const std::string sample_gb_in = "A\xD6\xD0" "B\xCE\xC4\xA1\xA4z";
const std::string sample_gb_ucs2be = ucs2be({0x41, 0x4E2D, 0x42, 0x6587, 0xB7, 0x7A});
const std::string sample_gb_utf8 = test::utf8(U"A\u4E2DB\u6587\u00B7z");

struct named_case {
    const char *to;
    const char *from;
    const std::string &input;
    const std::string &out;
    size_t irreversible;
};

TEST(GconvAdapter, GlibcConvertsEveryPairWithTheModuleUnderEveryName)
{
    ASSERT_TRUE(environment_set);
    // "?" for each character GB2312 lacks, counted as one irreversible conversion whatever its length.
    const named_case cases[] = {
        {"GB2312//TRANSLIT", "UCS-2BE", sample, sample_gb, 2},
        {"EUC-CN//TRANSLIT", "UCS-2BE", sample, sample_gb, 2},
        {"GB2312//TRANSLIT", "UNICODEBIG", sample, sample_gb, 2},
        {"EUC-CN//TRANSLIT", "UNICODEBIG", sample, sample_gb, 2},
        {"gb2312//translit", "ucs-2be", sample, sample_gb, 2},
        {"GB2312//TRANSLIT", "UTF-8", sample_utf8, sample_utf8_gb, 3},
        {"euc-cn//TRANSLIT", "utf8", sample_utf8, sample_utf8_gb, 3},
        {"UCS-2BE", "GB2312", sample_gb_in, sample_gb_ucs2be, 0},
        {"UNICODEBIG", "EUC-CN", sample_gb_in, sample_gb_ucs2be, 0},
        {"UTF-8", "GB2312", sample_gb_in, sample_gb_utf8, 0},
        {"utf8", "euc-cn", sample_gb_in, sample_gb_utf8, 0},
    };
    for (const named_case &n : cases) {
        SCOPED_TRACE(std::string(n.from) + " -> " + n.to);
        descriptor cd(n.to, n.from);
        const call c = convert(cd, n.input);
        EXPECT_EQ(c.result, n.irreversible);
        EXPECT_EQ(c.out, n.out);
        EXPECT_EQ(c.in_left, 0u);
    }
}

struct pair_text {
    const char *to;
    const char *from;
    std::string input;
    size_t irreversible;  // characters GB2312 lacks in `input`
    size_t min_room;      // the most output bytes one character takes
};

// The texts of each pair for the tests of buffers: characters of every length, some the target lacks.
std::vector<pair_text> pair_texts()
{
    const std::string poem = test::read_file(ICV_SAMPLE);
    const std::string poem_utf8 = test::utf8(U"\u9759\u591C\u601D (Quiet Night Thought)\n\u5E8A\u524D\u660E\u6708\u5149");
    const std::string poem_gb = "\xBE\xB2\xD2\xB9\xCB\xBC (Quiet Night Thought)\n\xB4\xB2\xC7\xB0\xC3\xF7\xD4\xC2\xB9\xE2";
    return {
        {"GB2312//TRANSLIT", "UCS-2BE", sample + poem + sample, 4, 2},
        {"GB2312//TRANSLIT", "UTF-8", sample_utf8 + poem_utf8 + test::utf8(U"\u00DF") + poem_utf8 + sample_utf8, 7, 2},
        {"UCS-2BE", "GB2312", sample_gb_in + poem_gb + sample_gb_in, 0, 2},
        {"UTF-8", "GB2312", sample_gb_in + poem_gb + sample_gb_in, 0, 3},
    };
}

TEST(GconvAdapter, TinyOutputBuffersAreFilledAndRefilled)
{
    for (const pair_text &t : pair_texts()) {
        SCOPED_TRACE(std::string(t.from) + " -> " + t.to);
        descriptor cd(t.to, t.from);
        const call whole = convert(cd, t.input, t.input.size() * 2);
        // A call whose output fits counts the characters GB2312 lacks, not their bytes.
        EXPECT_EQ(whole.result, t.irreversible);
        EXPECT_EQ(whole.in_left, 0u);
        for (size_t room = t.min_room; room <= 9; ++room) {
            SCOPED_TRACE("room " + std::to_string(room));
            std::string out;
            size_t left = 0;
            convert_in_rooms(cd, t.input, room, &out, &left);
            EXPECT_EQ(left, 0u);
            EXPECT_EQ(out, whole.out);
        }
    }

    descriptor cd("GB2312", "UCS-2BE");
    // One byte of room takes ASCII but not a two-byte character.
    EXPECT_EQ(convert(cd, ucs2be("ab"), 1).out, "a");
    const call c = convert(cd, ucs2be({0x4E2D}), 1);
    EXPECT_EQ(c.result, failed);
    EXPECT_EQ(c.err, E2BIG);
    EXPECT_EQ(c.in_left, 2u);
    // Two bytes of room take no hanzi in UTF-8.
    descriptor to_utf8("UTF-8", "GB2312");
    const call hanzi = convert(to_utf8, "a\xD6\xD0", 2);
    EXPECT_EQ(hanzi.err, E2BIG);
    EXPECT_EQ(hanzi.out, "a");
    EXPECT_EQ(hanzi.in_left, 2u);
}

struct incomplete_case {
    const char *to;
    const char *from;
    std::string input;
    std::string out;
    size_t in_left;
};

TEST(GconvAdapter, InputArrivingInPiecesCarriesTheCutCharacter)
{
    const incomplete_case cases[] = {
        {"GB2312", "UCS-2BE", ucs2be("ab") + "\x4E", "ab", 1},
        {"GB2312", "UTF-8", "ab\xF0\x9F\x98", "ab", 3},
        {"GB2312", "UTF-8", "ab\xE4", "ab", 1},
        {"UTF-8", "GB2312", "ab\xD6", "ab", 1},
    };
    for (const incomplete_case &i : cases) {
        SCOPED_TRACE(std::string(i.from) + " -> " + i.to + ": " + std::to_string(i.in_left));
        descriptor cd(i.to, i.from);
        const call c = convert(cd, i.input);
        EXPECT_EQ(c.result, failed);
        EXPECT_EQ(c.err, EINVAL);
        EXPECT_EQ(c.out, i.out);
        EXPECT_EQ(c.in_left, i.in_left);
    }

    // As iconv(1) does: append the next piece to what was left and go on.
    for (const pair_text &t : pair_texts()) {
        SCOPED_TRACE(std::string(t.from) + " -> " + t.to);
        descriptor cd(t.to, t.from);
        const std::string expected = convert(cd, t.input, t.input.size() * 2).out;
        for (size_t piece = 1; piece <= 5; ++piece) {
            SCOPED_TRACE("pieces of " + std::to_string(piece));
            std::string pending, out;
            for (size_t pos = 0; pos < t.input.size(); pos += piece) {
                pending += t.input.substr(pos, piece);
                const call c = convert(cd, pending);
                ASSERT_TRUE(c.result != failed || c.err == EINVAL) << std::strerror(c.err);
                out += c.out;
                pending = pending.substr(pending.size() - c.in_left);
            }
            EXPECT_EQ(pending, "");
            EXPECT_EQ(out, expected);
        }
    }
}

struct illegal_case {
    const char *to;
    const char *from;
    std::string input;
    std::string out;
    size_t in_left;
};

TEST(GconvAdapter, IllegalInputStopsTheCallAtItsPosition)
{
    std::vector<illegal_case> cases;
    for (unsigned unit : {0xD800u, 0xDBFFu, 0xDC00u, 0xDFFFu, 0xFFFEu, 0xFFFFu})
        cases.push_back({"GB2312", "UCS-2BE", ucs2be({0x41, 0x4E2D, unit, 0x42}), "A\xD6\xD0", 4});
    const std::string zhong = test::utf8(U"\u4E2D");
    for (const char *bad : {"\xFF", "\xC0\x80", "\xED\xA0\x80", "\xE4\xB8" "B", "\x80", "\xF4\x90\x80\x80"})
        cases.push_back({"GB2312", "UTF-8", "A" + zhong + bad + "B", "A\xD6\xD0", std::strlen(bad) + 1});
    for (const char *bad : {"\xFF", "\xA1" "B", "\xA2\xA1", "\x80"})
        cases.push_back({"UTF-8", "GB2312", "A\xD6\xD0" + std::string(bad) + "B", "A" + zhong, std::strlen(bad) + 1});
    for (const illegal_case &i : cases) {
        SCOPED_TRACE(std::string(i.from) + " -> " + i.to + ": " + icv_test::hex(i.input));
        descriptor cd(i.to, i.from);
        const call c = convert(cd, i.input);
        EXPECT_EQ(c.result, failed);
        EXPECT_EQ(c.err, EILSEQ);
        EXPECT_EQ(c.out, i.out);
        EXPECT_EQ(c.in_left, i.in_left);
    }
}

// As each of glibc's own steps does: skip, count, and fail with EILSEQ once all input is used. An
// ill-formed sequence is skipped as the module reads it: a UTF-8 sequence cut short by the byte after
// it is one illegal character, and that byte is read on its own.
TEST(GconvAdapter, IgnoreSkipsAndReportsAtTheEndAsGlibcsOwnConvertersDo)
{
    struct ignore_case {
        const char *what;
        const char *to;
        const char *from;
        std::string input;
        std::string out;
        size_t result = failed;  // with EILSEQ
    };
    const ignore_case cases[] = {
        // Read by glibc's UCS-2BE decoder, which skips a surrogate under //IGNORE without reporting it.
        {"surrogate", "GB2312//IGNORE", "UCS-2BE", ucs2be({0x41, 0xD800, 0x42}), "AB", 0},
        {"character GB2312 lacks", "GB2312//IGNORE", "UCS-2BE", ucs2be({0x41, 0x20AC, 0x42}), "AB"},
        {"both, and a BOM", "GB2312//IGNORE", "UCS-2BE", ucs2be({0xFEFF, 0x41, 0xDC00, 0x20AC, 0x4E2D}),
         "A\xD6\xD0"},
        {"UTF-8: cut sequences", "GB2312//IGNORE", "UTF-8", "A\xE4\xB8" "B\xF0\x9F\x98\xE4\xB8\xAD", "AB\xD6\xD0"},
        {"UTF-8: bytes that begin nothing", "GB2312//IGNORE", "UTF-8", "\xFF\xC0\x80" "A\x80\x80", "A"},
        {"UTF-8: characters GB2312 lacks and a surrogate", "GB2312//IGNORE", "UTF-8",
         test::utf8(U"\u20ACA\U0001F600") + "\xED\xA0\x80" "B", "AB"},
        {"UTF-8: ill-formed at the end", "GB2312//IGNORE", "UTF-8", "A\xC3(", "A("},
        {"GB2312: illegal units", "UTF-8//IGNORE", "GB2312", "A\xA1\nB\xFF\xA2\xA1\x81\x40\xD6\xD0",
         "A\nB\xE4\xB8\xAD"},
        {"GB2312 to UCS-2BE", "UCS-2BE//IGNORE", "GB2312", "\x80" "A\xA1" "1B\x81\x30\x81\x30", ucs2be("A1B")},
    };
    for (const ignore_case &c : cases) {
        SCOPED_TRACE(c.what);
        descriptor cd(c.to, c.from);
        const call got = convert(cd, c.input);
        EXPECT_EQ(got.out, c.out);
        EXPECT_EQ(got.result, c.result);
        EXPECT_EQ(got.err, c.result == failed ? EILSEQ : 0);
        EXPECT_EQ(got.in_left, 0u);
        // The descriptor carries no error into the next call.
        const call ok = convert(cd, std::string(c.from) == "UCS-2BE" ? ucs2be("ok") : "ok");
        EXPECT_EQ(ok.result, 0u);
        EXPECT_EQ(ok.in_left, 0u);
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
    descriptor cd("GB2312//TRANSLIT", "UCS-2BE");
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

// glibc's UTF-8 decoder reads a byte-order mark as U+FEFF, which GB2312 lacks, wherever it stands, and
// glibc's own converter refuses it: so does the adapter, at the start of the text as after it, cut by
// the end of a call's input or output or not.
TEST(GconvAdapter, Utf8ByteOrderMarkIsACharacterGb2312Lacks)
{
    const std::string bom = "\xEF\xBB\xBF";
    descriptor cd("GB2312", "UTF-8");
    for (const std::string &input : {bom + "A", "A" + bom}) {
        EXPECT_EQ(iconv(cd, nullptr, nullptr, nullptr, nullptr), 0u);
        const call c = convert(cd, input);
        EXPECT_EQ(c.result, failed);
        EXPECT_EQ(c.err, EILSEQ);
        EXPECT_EQ(c.out, input[0] == 'A' ? "A" : "");
        EXPECT_EQ(c.in_left, input[0] == 'A' ? 3u : 4u);
    }

    // Transliterated to nothing, as glibc's transliteration does, and counted.
    descriptor translit("GB2312//TRANSLIT", "UTF-8");
    const call later = convert(translit, bom + "B" + bom);
    EXPECT_EQ(later.out, "B");
    EXPECT_EQ(later.result, 2u);
    // Cut by the end of a call's input or output.
    EXPECT_EQ(iconv(translit, nullptr, nullptr, nullptr, nullptr), 0u);
    const call cut = convert(translit, bom.substr(0, 2));
    EXPECT_EQ(cut.err, EINVAL);
    EXPECT_EQ(cut.in_left, 2u);
    std::string out;
    size_t left = 0;
    convert_in_rooms(translit, bom + "E" + bom + "F", 1, &out, &left);
    EXPECT_EQ(out, "EF");
    EXPECT_EQ(left, 0u);
}

TEST(GconvAdapter, DescriptorsSharingTheStepConvertInParallel)
{
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            const bool ignore = t % 2 != 0;
            const bool utf8 = t % 4 >= 2;  // the same adapter, another pair
            descriptor cd(ignore ? "GB2312//IGNORE" : "GB2312//TRANSLIT", utf8 ? "UTF-8" : "UCS-2BE");
            const std::string &input = utf8 ? sample_utf8 : sample;
            const std::string expected = utf8   ? (ignore ? "A\xD6\xD0" "B\xCE\xC4\xA1\xA4z" : sample_utf8_gb)
                                         : ignore ? "A\xD6\xD0" "B\xCE\xC4z"
                                                  : sample_gb;
            for (int i = 0; i < 500; ++i) {
                const call c = convert(cd, input, i % 2 == 0 ? 256 : 3 + static_cast<size_t>(i % 5));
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
    descriptor cd("ICV-TEST-HEX//TRANSLIT", "UCS-2BE");
    const call whole = convert(cd, sample);
    EXPECT_EQ(whole.result, 2u);
    EXPECT_EQ(whole.out, "41D6D03F42CEC47A");

    // With little room the next step stops inside the adapter's output; iconv's input must then stand
    // at the first character whose bytes were not all spelled.
    for (const pair_text &t : pair_texts()) {
        if (std::string(t.to) != "GB2312//TRANSLIT")
            continue;
        SCOPED_TRACE(t.from);
        descriptor spelled("ICV-TEST-HEX//TRANSLIT", t.from);
        const std::string expected = convert(spelled, t.input, t.input.size() * 4).out;
        for (size_t room : {4u, 5u, 6u, 7u, 9u, 64u}) {  // the fixture needs 4 bytes for a character
            SCOPED_TRACE("room " + std::to_string(room));
            std::string out;
            size_t left = 0;
            convert_in_rooms(spelled, t.input, room, &out, &left);
            EXPECT_EQ(left, 0u);
            EXPECT_EQ(out, expected);
        }
    }
    descriptor from_utf8("ICV-TEST-HEX//TRANSLIT", "UTF-8");
    const call spelled = convert(from_utf8, sample_utf8);
    EXPECT_EQ(spelled.result, 3u);
    EXPECT_EQ(spelled.out, "41D6D03F3F3F42CEC4A1A47A");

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
