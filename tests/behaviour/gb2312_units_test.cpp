// How the GB2312 reader cuts bytes into units, seen through both modules that read GB2312: text
// labelled GB2312 is often GBK or GB 18030, so a byte 81-FE with a byte 40-7E or 80-FE is one unit of
// two bytes, 81-FE 30-39 81-FE 30-39 one unit of four, and any other byte after 81-FE is read again as
// itself. Each unit is one character or one illegal sequence, with every illegal-character flag: it
// ends the call, becomes one "?", is discarded or becomes the hex text of its bytes, and the bytes
// after it are read from where it ends.
#include <string>
#include <string_view>
#include <vector>

#include "behaviour_support.h"
#include "utf8.h"

namespace {

using namespace behaviour;
using icv_test::from_hex;

const loaded_module &gb2312_ucs2be() { return loaded_module::shared(GB2312_UCS2BE_MODULE_PATH); }
const loaded_module &gb2312_utf8() { return loaded_module::shared(GB2312_UTF8_MODULE_PATH); }

// The text a module writes, in its target codeset.
struct target {
    const char *name;
    const loaded_module &(*module)();
    std::string (*encode)(std::u16string_view text);
};

std::string utf8(std::u16string_view text)
{
    return icv_test::utf8(text);
}

std::string ucs2be_text(std::u16string_view text)
{
    return ucs2be(text);
}

const target targets[] = {
    {"GB2312%UCS-2BE", gb2312_ucs2be, ucs2be_text},
    {"GB2312%UTF-8", gb2312_utf8, utf8},
};

constexpr int all = -1;  // the whole input consumed

// One call's outcome. In `out`, %k stands for the hex digits of input byte k and $k for input byte k as
// a character (an ASCII byte read again as itself).
struct outcome {
    const char16_t *out;
    int err;   // 0, EILSEQ or EINVAL
    int used;  // input bytes consumed, or `all`
};

constexpr outcome cut = {u"", EINVAL, 0};  // incomplete: nothing written, nothing consumed

struct byte_range {
    unsigned lo, hi;
};

// Every first byte of `first` followed by every byte of `second` (none when `second` is empty), then
// `tail`. `not_cells` leaves out the bytes that make a GB2312 cell, lead A1-F7 and trail A1-FE.
struct unit_case {
    const char *what;
    byte_range first;
    byte_range second;
    const char *tail;  // hex
    bool not_cells;
    outcome plain, subst, drop, hex_text;
};

constexpr byte_range none{1, 0};

// Default flags end the call in front of an illegal unit; the other flags write "?", nothing or hex
// text for the whole unit and go on. "." after a unit is no byte that any unit takes as its second.
const unit_case cases[] = {
    // A first byte that is a unit by itself.
    {"ASCII, then ASCII", {0x00, 0x7F}, {0x00, 0x7F}, "2E", false,
     {u"$0$1.", 0, all}, {u"$0$1.", 0, all}, {u"$0$1.", 0, all}, {u"$0$1.", 0, all}},
    {"ASCII, then a byte 80-FF alone", {0x00, 0x7F}, {0x80, 0xFF}, "2E", false,
     {u"$0", EILSEQ, 1}, {u"$0?.", 0, all}, {u"$0.", 0, all}, {u"$0IL--%1.", 0, all}},
    {"80 or FF, then ASCII", {0x80, 0x80}, {0x00, 0x7F}, "2E", false,
     {u"", EILSEQ, 0}, {u"?$1.", 0, all}, {u"$1.", 0, all}, {u"IL--%0$1.", 0, all}},
    {"80 or FF, then ASCII", {0xFF, 0xFF}, {0x00, 0x7F}, "2E", false,
     {u"", EILSEQ, 0}, {u"?$1.", 0, all}, {u"$1.", 0, all}, {u"IL--%0$1.", 0, all}},
    {"80 or FF, then a byte 80-FF alone", {0x80, 0x80}, {0x80, 0xFF}, "2E", false,
     {u"", EILSEQ, 0}, {u"??.", 0, all}, {u".", 0, all}, {u"IL--%0IL--%1.", 0, all}},
    {"80 or FF, then a byte 80-FF alone", {0xFF, 0xFF}, {0x80, 0xFF}, "2E", false,
     {u"", EILSEQ, 0}, {u"??.", 0, all}, {u".", 0, all}, {u"IL--%0IL--%1.", 0, all}},
    {"80 or FF, last", {0x80, 0x80}, none, "", false,
     {u"", EILSEQ, 0}, {u"?", 0, all}, {u"", 0, all}, {u"IL--%0", 0, all}},
    {"80 or FF, last", {0xFF, 0xFF}, none, "", false,
     {u"", EILSEQ, 0}, {u"?", 0, all}, {u"", 0, all}, {u"IL--%0", 0, all}},

    // 81-FE and a second byte of GBK's shape: one unit of two bytes.
    {"81-FE 40-7E", {0x81, 0xFE}, {0x40, 0x7E}, "2E", false,
     {u"", EILSEQ, 0}, {u"?.", 0, all}, {u".", 0, all}, {u"IL--%0IL--%1.", 0, all}},
    {"81-FE 80-FE outside the cells", {0x81, 0xFE}, {0x80, 0xFE}, "2E", true,
     {u"", EILSEQ, 0}, {u"?.", 0, all}, {u".", 0, all}, {u"IL--%0IL--%1.", 0, all}},
    {"an empty cell", {0xAA, 0xAF}, {0xA1, 0xFE}, "2E", false,
     {u"", EILSEQ, 0}, {u"?.", 0, all}, {u".", 0, all}, {u"IL--%0IL--%1.", 0, all}},
    {"an empty cell", {0xA2, 0xA2}, {0xA1, 0xA1}, "2E", false,
     {u"", EILSEQ, 0}, {u"?.", 0, all}, {u".", 0, all}, {u"IL--%0IL--%1.", 0, all}},
    {"a cell with a character", {0xB0, 0xB0}, {0xA1, 0xA1}, "2E", false,
     {u"\u554A.", 0, all}, {u"\u554A.", 0, all}, {u"\u554A.", 0, all}, {u"\u554A.", 0, all}},
    {"a cell with a character", {0xF7, 0xF7}, {0xFE, 0xFE}, "2E", false,
     {u"\u9F44.", 0, all}, {u"\u9F44.", 0, all}, {u"\u9F44.", 0, all}, {u"\u9F44.", 0, all}},
    {"a cell with a character", {0xA1, 0xA1}, {0xA1, 0xA1}, "2E", false,
     {u"\u3000.", 0, all}, {u"\u3000.", 0, all}, {u"\u3000.", 0, all}, {u"\u3000.", 0, all}},

    // 81-FE and any other byte: the first byte alone, the second read again.
    {"81-FE 00-2F", {0x81, 0xFE}, {0x00, 0x2F}, "2E", false,
     {u"", EILSEQ, 0}, {u"?$1.", 0, all}, {u"$1.", 0, all}, {u"IL--%0$1.", 0, all}},
    {"81-FE 3A-3F", {0x81, 0xFE}, {0x3A, 0x3F}, "2E", false,
     {u"", EILSEQ, 0}, {u"?$1.", 0, all}, {u"$1.", 0, all}, {u"IL--%0$1.", 0, all}},
    {"81-FE 7F", {0x81, 0xFE}, {0x7F, 0x7F}, "2E", false,
     {u"", EILSEQ, 0}, {u"?$1.", 0, all}, {u"$1.", 0, all}, {u"IL--%0$1.", 0, all}},
    {"81-FE FF", {0x81, 0xFE}, {0xFF, 0xFF}, "2E", false,
     {u"", EILSEQ, 0}, {u"??.", 0, all}, {u".", 0, all}, {u"IL--%0IL--%1.", 0, all}},
    {"81-FE 30-39, then no first byte", {0x81, 0xFE}, {0x30, 0x39}, "2E", false,
     {u"", EILSEQ, 0}, {u"?$1.", 0, all}, {u"$1.", 0, all}, {u"IL--%0$1.", 0, all}},
    {"81-FE 30-39 81, then no digit", {0x81, 0xFE}, {0x30, 0x39}, "81 2E", false,
     {u"", EILSEQ, 0}, {u"?$1?.", 0, all}, {u"$1.", 0, all}, {u"IL--%0$1IL--%2.", 0, all}},
    {"81-FE 30-39 FE 41: a two-byte unit after the digit", {0x81, 0xFE}, {0x30, 0x39}, "FE 41 2E", false,
     {u"", EILSEQ, 0}, {u"?$1?.", 0, all}, {u"$1.", 0, all}, {u"IL--%0$1IL--%2IL--%3.", 0, all}},

    // The shape of GB 18030's four-byte codes: one unit of four bytes.
    {"81-FE 30-39 81 30", {0x81, 0xFE}, {0x30, 0x39}, "81 30 2E", false,
     {u"", EILSEQ, 0}, {u"?.", 0, all}, {u".", 0, all}, {u"IL--%0IL--%1IL--%2IL--%3.", 0, all}},
    {"81-FE 30-39 FE 39", {0x81, 0xFE}, {0x30, 0x39}, "FE 39 2E", false,
     {u"", EILSEQ, 0}, {u"?.", 0, all}, {u".", 0, all}, {u"IL--%0IL--%1IL--%2IL--%3.", 0, all}},

    // Cut by the end of the input: incomplete, whatever the flags.
    {"81-FE, last", {0x81, 0xFE}, none, "", false, cut, cut, cut, cut},
    {"81-FE 30-39, last", {0x81, 0xFE}, {0x30, 0x39}, "", false, cut, cut, cut, cut},
    {"81-FE 30-39 81, last", {0x81, 0xFE}, {0x30, 0x39}, "81", false, cut, cut, cut, cut},
    {"81-FE 30-39 FE, last", {0x81, 0xFE}, {0x30, 0x39}, "FE", false, cut, cut, cut, cut},
    {"ASCII, then 81-FE last", {0x41, 0x41}, {0x81, 0xFE}, "", false,
     {u"A", EINVAL, 1}, {u"A", EINVAL, 1}, {u"A", EINVAL, 1}, {u"A", EINVAL, 1}},
};

bool is_cell(unsigned b0, unsigned b1)
{
    return b0 >= 0xA1 && b0 <= 0xF7 && b1 >= 0xA1 && b1 <= 0xFE;
}

// `pattern` with its placeholders filled in from `in`.
std::u16string expand(std::u16string_view pattern, std::string_view in)
{
    static constexpr char16_t digits[] = u"0123456789ABCDEF";
    std::u16string out;
    for (size_t i = 0; i < pattern.size(); ++i) {
        const char16_t c = pattern[i];
        if ((c == u'%' || c == u'$') && i + 1 < pattern.size()) {
            const auto b = static_cast<unsigned char>(in.at(static_cast<size_t>(pattern[++i] - u'0')));
            if (c == u'%') {
                out += digits[b >> 4];
                out += digits[b & 0xF];
            } else {
                out += static_cast<char16_t>(b);
            }
            continue;
        }
        out += c;
    }
    return out;
}

// Checks one input with one flag word through one module; false when it did not go as expected.
bool check(const target &t, int flags, const char *flag_name, const std::string &in, const outcome &want)
{
    converter cd(t.module(), flags);
    const call_record got = cd.convert(in, 256);
    const std::string out = t.encode(expand(want.out, in));
    const size_t used = want.used == all ? in.size() : static_cast<size_t>(want.used);
    const size_t ret = want.err == 0 ? 0 : failed;
    if (got.out == out && got.result == ret && got.err == want.err && got.consumed == used)
        return true;
    ADD_FAILURE() << t.name << ", " << flag_name << ", input [" << hex(in) << "]: wrote [" << hex(got.out)
                  << "], result " << static_cast<long long>(got.result) << ", errno " << got.err << ", consumed "
                  << got.consumed << "; expected [" << hex(out) << "], errno " << want.err << ", consumed "
                  << used;
    return false;
}

TEST(Gb2312Units, EveryFirstByteWithEveryClassOfSecondByte)
{
    struct flag_column {
        const char *name;
        int flags;
        outcome unit_case::*want;
    };
    const flag_column columns[] = {
        {"default flags", 0, &unit_case::plain},
        {"ICVF_SUBST_ILLEGAL", ICVF_SUBST_ILLEGAL, &unit_case::subst},
        {"ICVF_DROP_ILLEGAL", ICVF_DROP_ILLEGAL, &unit_case::drop},
        {"ICVF_HEX_ILLEGAL", ICVF_HEX_ILLEGAL, &unit_case::hex_text},
    };
    bool first_bytes[256] = {};
    for (const unit_case &c : cases) {
        SCOPED_TRACE(c.what);
        const std::string tail = from_hex(c.tail);
        int failures = 0;
        std::vector<int> seconds;  // -1: none
        for (unsigned b1 = c.second.lo; b1 <= c.second.hi; ++b1)
            seconds.push_back(static_cast<int>(b1));
        if (seconds.empty())
            seconds.push_back(-1);
        for (unsigned b0 = c.first.lo; b0 <= c.first.hi && failures < 8; ++b0) {
            first_bytes[b0] = true;
            for (const int b1 : seconds) {
                if (c.not_cells && is_cell(b0, static_cast<unsigned>(b1)))
                    continue;
                std::string in(1, static_cast<char>(b0));
                if (b1 >= 0)
                    in += static_cast<char>(b1);
                in += tail;
                for (const target &t : targets)
                    for (const flag_column &col : columns)
                        failures += !check(t, col.flags, col.name, in, c.*col.want);
            }
        }
    }
    for (unsigned b = 0; b < 256; ++b)
        EXPECT_TRUE(first_bytes[b]) << "no case starts with " << hex(std::string(1, static_cast<char>(b)));
}

// Every cell of lead A1-F7 and trail A1-FE is one unit of two bytes: a character, or an empty cell that
// each flag treats as one illegal sequence; what comes after it is read as itself.
TEST(Gb2312Units, EveryCellIsOneUnit)
{
    int failures = 0;
    for (unsigned lead = 0xA1; lead <= 0xF7 && failures < 8; ++lead) {
        for (unsigned trail = 0xA1; trail <= 0xFE && failures < 8; ++trail) {
            const std::string cell{static_cast<char>(lead), static_cast<char>(trail)};
            for (const target &t : targets) {
                converter alone(t.module(), 0);
                const call_record own = alone.convert(cell, 16);
                if (own.result == failed) {
                    failures += !check(t, ICVF_SUBST_ILLEGAL, "ICVF_SUBST_ILLEGAL", cell + ".", {u"?.", 0, all});
                    failures += !check(t, ICVF_HEX_ILLEGAL, "ICVF_HEX_ILLEGAL", cell + ".",
                                       {u"IL--%0IL--%1.", 0, all});
                    continue;
                }
                // One character: its own output, then ".".
                converter cd(t.module(), ICVF_HEX_ILLEGAL);
                const call_record got = cd.convert(cell + ".", 16);
                if (got.out != own.out + t.encode(u".") || got.consumed != 3) {
                    ADD_FAILURE() << t.name << ": cell [" << hex(cell) << "] alone wrote [" << hex(own.out)
                                  << "], with . after it [" << hex(got.out) << "]";
                    ++failures;
                }
            }
        }
    }
}

// The texts that made the change: GBK and GB 18030 codes in text labelled GB2312 no longer put the
// reader out of step with the characters after them.
TEST(Gb2312Units, GbkAndGb18030CodesBeforeGb2312Text)
{
    const unit_case examples[] = {
        {"a code GB2312 lacks, then 中文", {0xF8, 0xF8}, {0xA1, 0xA1}, "D6D0 CEC4", false,
         {u"", EILSEQ, 0}, {u"?\u4E2D\u6587", 0, all}, {u"\u4E2D\u6587", 0, all},
         {u"IL--F8IL--A1\u4E2D\u6587", 0, all}},
        {"a first byte 81-A0, then 中文", {0x8E, 0x8E}, {0xA1, 0xA1}, "D6D0 CEC4", false,
         {u"", EILSEQ, 0}, {u"?\u4E2D\u6587", 0, all}, {u"\u4E2D\u6587", 0, all},
         {u"IL--8EIL--A1\u4E2D\u6587", 0, all}},
        {"a first byte 81-A0, then 中文", {0xA0, 0xA0}, {0xA1, 0xA1}, "D6D0 CEC4", false,
         {u"", EILSEQ, 0}, {u"?\u4E2D\u6587", 0, all}, {u"\u4E2D\u6587", 0, all},
         {u"IL--A0IL--A1\u4E2D\u6587", 0, all}},
        {"a GBK character, then 中文", {0x81, 0x81}, {0x40, 0x40}, "D6D0 CEC4", false,
         {u"", EILSEQ, 0}, {u"?\u4E2D\u6587", 0, all}, {u"\u4E2D\u6587", 0, all},
         {u"IL--81IL--40\u4E2D\u6587", 0, all}},
        {"镕 in GBK", {0xE9, 0xE9}, {0x46, 0x46}, "", false,
         {u"", EILSEQ, 0}, {u"?", 0, all}, {u"", 0, all}, {u"IL--E9IL--46", 0, all}},
        {"a GB 18030 code, then 中文", {0x81, 0x81}, {0x30, 0x30}, "8130 D6D0 CEC4", false,
         {u"", EILSEQ, 0}, {u"?\u4E2D\u6587", 0, all}, {u"\u4E2D\u6587", 0, all},
         {u"IL--81IL--30IL--81IL--30\u4E2D\u6587", 0, all}},
        {"中, a broken lead, a newline and 文", {0xD6, 0xD6}, {0xD0, 0xD0}, "B0 0A CEC4", false,
         {u"\u4E2D", EILSEQ, 2}, {u"\u4E2D?\n\u6587", 0, all}, {u"\u4E2D\n\u6587", 0, all},
         {u"\u4E2DIL--%2\n\u6587", 0, all}},
    };
    for (const unit_case &c : examples) {
        SCOPED_TRACE(c.what);
        const std::string in = std::string{static_cast<char>(c.first.lo), static_cast<char>(c.second.lo)} +
                               from_hex(c.tail);
        for (const target &t : targets) {
            check(t, 0, "default flags", in, c.plain);
            check(t, ICVF_SUBST_ILLEGAL, "ICVF_SUBST_ILLEGAL", in, c.subst);
            check(t, ICVF_DROP_ILLEGAL, "ICVF_DROP_ILLEGAL", in, c.drop);
            check(t, ICVF_HEX_ILLEGAL, "ICVF_HEX_ILLEGAL", in, c.hex_text);
        }
    }
}

// A one-shot conversion of a whole string: a unit cut by the end of it is incomplete (EINVAL, left in
// the input), or with ICVF_SUBST_ILLEGAL one "?" for all of its bytes.
TEST(Gb2312Units, CutUnitsThroughIconvstr)
{
    for (const char *cut_unit : {"81", "FE", "81 30", "FE 39", "81 30 81", "B0 35 FE"}) {
        // Appended, not "A" + ...: g++ 12 -O3 takes the insert at 0 for an overlapping copy (-Wrestrict).
        std::string in = "A";
        in += from_hex(cut_unit);
        for (const target &t : targets) {
            SCOPED_TRACE(::testing::Message() << t.name << ", input [" << hex(in) << "]");
            for (const int flag : {0, static_cast<int>(ICVF_SUBST_ILLEGAL)}) {
                char out[16];
                size_t src_left = in.size();
                size_t dst_left = sizeof out;
                errno = 0;
                const size_t r = t.module().iconvstr(in.data(), &src_left, out, &dst_left, flag);
                const std::string got(out, sizeof out - dst_left);
                if (flag == 0) {
                    EXPECT_EQ(r, failed);
                    EXPECT_EQ(errno, EINVAL);
                    EXPECT_EQ(src_left, in.size() - 1);
                    EXPECT_EQ(hex(got), hex(t.encode(u"A")));
                } else {
                    EXPECT_EQ(r, 0u);
                    EXPECT_EQ(src_left, 0u);
                    EXPECT_EQ(hex(got), hex(t.encode(u"A?")));
                }
            }
        }
    }
}

}  // namespace
