// _icv_iconvstr: one whole string through a private converter (open, convert, closing reset, close).
#include <cctype>

#include "module_harness.h"

namespace {

struct str_case {
    const char *what;
    const char *in;  // UCS-2BE, in hex
    size_t room;
    int flag;
    size_t result;
    int err;  // errno after the call; the conversion call sets 0 on success
    size_t src_left;
    const char *out;  // in hex
};

const str_case str_cases[] = {
    {"A and U+4E2D", "0041 4E2D", 16, 0, 0, 0, 0, "41 D6D0"},
    {"empty input", "", 16, 0, 0, 0, 0, ""},
    {"byte-order mark only", "FEFF", 16, 0, 0, 0, 0, ""},

    // A NUL ends the string unless ICVF_DROP_NUL skips it.
    {"NUL ends the string", "0061 0062 0000 0063", 16, 0, 0, 0, 4, "61 62"},
    {"NUL first", "0000 0063", 16, 0, 0, 0, 4, ""},
    {"NUL skipped", "0061 0062 0000 0063", 16, ICVF_DROP_NUL, 0, 0, 0, "61 62 63"},
    {"NULs only, skipped", "0000 0000", 16, ICVF_DROP_NUL, 0, 0, 0, ""},

    // A truncated last character is an error unless ICVF_SUBST_ILLEGAL replaces it.
    {"odd last byte", "0061 0062 63", 16, 0, conv_failed, EINVAL, 1, "61 62"},
    {"odd last byte, drop-NUL only", "0061 63", 16, ICVF_DROP_NUL, conv_failed, EINVAL, 1, "61"},
    {"odd last byte replaced", "0061 0062 63", 16, ICVF_SUBST_ILLEGAL, 0, 0, 0, "61 62 3F"},
    {"odd byte alone replaced", "63", 16, ICVF_SUBST_ILLEGAL, 0, 0, 0, "3F"},

    // Illegal characters do not count in the result; non-identical ones count their input bytes. The
    // closing reset after EILSEQ succeeds, yet errno reports the conversion's error.
    {"lone surrogate", "D800", 16, 0, conv_failed, EILSEQ, 2, ""},
    {"surrogate after a character", "0061 DFFF 0062", 16, 0, conv_failed, EILSEQ, 4, "61"},
    {"lone surrogate replaced", "D800", 16, ICVF_SUBST_ILLEGAL, 0, 0, 0, "3F"},
    {"U+20AC", "20AC", 16, 0, 2, 0, 0, "3F"},
    {"replaced and non-identical", "20AC D800 20AC", 16, ICVF_SUBST_ILLEGAL, 4, 0, 0, "3F 3F 3F"},

    // Output room: E2BIG leaves the input at the first character that did not fit.
    {"second character does not fit", "4E2D 6587", 3, 0, conv_failed, E2BIG, 2, "D6D0"},
    {"no room", "0041", 0, 0, conv_failed, E2BIG, 2, ""},
    {"room runs out in front of a byte-order mark", "0041 FEFF", 1, 0, conv_failed, E2BIG, 2, "41"},
    {"room runs out with the input", "0041 4E2D", 3, 0, 0, 0, 0, "41 D6D0"},

    // Only the two lowest bits of flag reach the converter.
    {"transliteration bit ignored", "20AC", 16, ICVF_TRANSLIT, 2, 0, 0, "3F"},
    {"discard and hex bits ignored, illegal", "0061 D800", 16, 0x900 | 0x1200, conv_failed, EILSEQ, 2, "61"},
    {"discard and hex bits ignored, non-identical", "20AC", 16, 0x900 | 0x1200, 2, 0, 0, "3F"},
    {"hex restoration bits ignored", "0049 004C 002D 002D 0034 0031", 16, 0x400 | 0x2000, 0, 0, 0,
     "49 4C 2D 2D 34 31"},
    {"every bit but the lowest two", "0061 0000 D800", 16, ~0x3, 0, 0, 4, "61"},
    {"every bit", "0061 0000 D800 20AC", 16, -1, 2, 0, 0, "61 3F 3F"},
};

void PrintTo(const str_case &c, std::ostream *os) { *os << c.what; }

class Iconvstr : public testing::TestWithParam<str_case> {};

TEST_P(Iconvstr, ConvertsTheWholeString)
{
    const str_case &c = GetParam();
    const std::string in = from_hex(c.in);
    const std::string out = from_hex(c.out);
    ASSERT_LE(c.room, output_area);

    std::string src = in;
    char dst[output_area];
    std::memset(dst, 0xEE, sizeof dst);
    size_t src_left = src.size();
    size_t dst_left = c.room;
    errno = errno_untouched;
    const size_t r = module().iconvstr(src.data(), &src_left, dst, &dst_left, c.flag);
    const int err = errno;

    EXPECT_EQ(r, c.result);
    EXPECT_EQ(err, c.err);
    EXPECT_EQ(src_left, c.src_left);
    EXPECT_EQ(dst_left, c.room - out.size());
    // The caller's buffers are passed by value: the output starts at dst, its length is exactly the
    // decrease of *dst_left, nothing is written beyond the room given and the input is left as it was.
    ASSERT_LE(dst_left, c.room);
    EXPECT_EQ(std::string(dst, c.room - dst_left), out);
    for (size_t i = c.room; i < sizeof dst; ++i)
        EXPECT_EQ(static_cast<unsigned char>(dst[i]), 0xEE) << "byte " << i << " written past the room given";
    EXPECT_EQ(src, in);
}

INSTANTIATE_TEST_SUITE_P(Strings, Iconvstr, testing::ValuesIn(str_cases),
                         [](const testing::TestParamInfo<str_case> &info) {
                             std::string name;
                             for (const char *p = info.param.what; *p; ++p)
                                 name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             return name;
                         });

}  // namespace
