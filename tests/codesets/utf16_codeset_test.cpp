// The three UTF-16 codesets (UTF-16BE, UTF-16LE and UTF-16, which a mark at the start orders) through
// their exported descriptors: how the reader cuts units and pairs, the mark at the start of the text on
// both sides and across rollback, the writer at every room, the mappings over every scalar value, and
// through the engine the mark rules across calls and resets, and hex text of the input's own bytes.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "GB2312.h"
#include "UTF-16.h"
#include "UTF-8.h"
#include "codeset_support.h"
#include "utf16.h"

namespace {

using codeset_test::bytes;
using codeset_test::converter;
using codeset_test::convert_once;
using codeset_test::from_hex;
using codeset_test::to_hex;
using codeset_test::u_plus;
using icv_test::byte_order;
using icv_test::call_record;

// Preset into every out-parameter, so that "stored nothing" can be told from "stored something".
constexpr uint32_t untouched = 0x5A5A5A5A;
constexpr uint32_t none = ICV_NO_CHAR;
constexpr size_t fail = static_cast<size_t>(-1);

struct form {
    const char *name;
    const encoding_desc *desc;
    byte_order order;  // of a text without a mark
};
const form utf16be{"UTF-16BE", &utf16be_desc, byte_order::big};
const form utf16le{"UTF-16LE", &utf16le_desc, byte_order::little};
const form utf16{"UTF-16", &utf16_desc, byte_order::big};
const form all_forms[] = {utf16be, utf16le, utf16};

// One side's private-state block, made by the codeset itself: the source side of a state record, or
// its target side.
struct side {
    const encoding_desc &desc;
    generic_iconv_state st{};
    void **udata;
    side(const encoding_desc &d, bool source) : desc(d), udata(source ? &st.from_enc_udata : &st.to_enc_udata)
    {
        EXPECT_EQ(desc.init_udata(udata), 1);
    }
    ~side() { std::free(*udata); }
    side(const side &) = delete;
    side &operator=(const side &) = delete;

    void save() { desc.save_udata(*udata); }
    void restore() { desc.restore_udata(*udata); }
    void init()
    {
        void *block = *udata;
        ASSERT_EQ(desc.init_udata(udata), 1);
        EXPECT_EQ(*udata, block) << "init must reuse the block it is given";
    }

    // One read of the `avail` bytes at `p`, copied into a block of exactly that size so that the
    // sanitizers see a read past the end.
    int read(const unsigned char *p, size_t avail, uint32_t *inc)
    {
        const std::unique_ptr<unsigned char[]> copy(new unsigned char[avail]);
        std::memcpy(copy.get(), p, avail);
        st._errno = 0;
        return desc.read_char(&st, copy.get(), avail, inc);
    }
    int read(const bytes &in, uint32_t *inc) { return read(in.data(), in.size(), inc); }

    // One write of `inc` into `room` bytes; the bytes written, or "" and E2BIG.
    std::string write(uint32_t inc, size_t room)
    {
        unsigned char out[16];
        std::memset(out, 0xEE, sizeof out);
        st._errno = 0;
        const int n = desc.output_char(&st, inc, out, room);
        for (size_t i = n > 0 ? static_cast<size_t>(n) : 0; i < sizeof out; ++i)
            EXPECT_EQ(out[i], 0xEE) << "byte " << i << " changed, room " << room;
        if (n <= 0) {
            EXPECT_EQ(n, 0);
            EXPECT_EQ(st._errno, E2BIG);
            return "";
        }
        EXPECT_EQ(st._errno, 0);
        return to_hex(out, static_cast<size_t>(n));
    }
};

struct read_step {
    int result;
    int err;
    uint32_t inc;      // `untouched` when nothing is to be stored
    size_t avail = 0;  // bytes offered to this read; 0: all that are left
};

// Reads `in` from the start of the text, one step after another, each after the last one's bytes.
void expect_reads(side &s, const bytes &in, const std::vector<read_step> &steps)
{
    size_t pos = 0;
    for (size_t k = 0; k < steps.size(); ++k) {
        const read_step &step = steps[k];
        SCOPED_TRACE("read " + std::to_string(k));
        ASSERT_LT(pos, in.size());
        uint32_t inc = untouched;
        const int n = s.read(in.data() + pos, step.avail ? step.avail : in.size() - pos, &inc);
        EXPECT_EQ(n, step.result);
        EXPECT_EQ(s.st._errno, step.err);
        EXPECT_EQ(inc, step.inc);
        pos += static_cast<size_t>(n > 0 ? n : 0);
    }
    if (steps.back().err != EINVAL) {
        EXPECT_EQ(pos, in.size()) << "input left unread";
    }
}

// ---------------------------------------------------------------------------------------------------
// Reading

// Code units in each form's order, the same cuts in all three: none of these texts begins with a
// mark or with U+FFFE, which UTF-16 would take for one.
TEST(Utf16Read, UnitsPairsAndLoneSurrogatesInEachForm)
{
    struct row {
        const char *what;
        std::u16string units;
        const char *odd_byte;  // a last byte after the units, or ""
        std::vector<read_step> steps;
    };
    const row rows[] = {
        {"ASCII", u"A", "", {{2, 0, 0x41}}},
        {"NUL is inc 0", std::u16string(1, u'\0'), "", {{2, 0, 0x00}}},
        {"both sides of the surrogates", u"\uD7FF\uE000", "", {{2, 0, 0xD7FF}, {2, 0, 0xE000}}},
        {"U+FFFE and U+FFFF are characters", u"A\uFFFE\uFFFF", "", {{2, 0, 0x41}, {2, 0, 0xFFFE}, {2, 0, 0xFFFF}}},
        {"first pair", u"\xD800\xDC00", "", {{4, 0, 0x10000}}},
        {"last pair", u"\xDBFF\xDFFF", "", {{4, 0, 0x10FFFF}}},
        {"a pair between units", u"A\xD840\xDC00" u"B", "", {{2, 0, 0x41}, {4, 0, 0x20000}, {2, 0, 0x42}}},
        {"lone high: one unit, the next read again", u"\xD800" u"A", "", {{2, EILSEQ, untouched}, {2, 0, 0x41}}},
        {"lone low", u"\xDC00" u"A", "", {{2, EILSEQ, untouched}, {2, 0, 0x41}}},
        {"lone low at the end is illegal, not cut", u"A\xDFFF", "", {{2, 0, 0x41}, {2, EILSEQ, untouched}}},
        {"high then high then low", u"\xD800\xDBFF\xDFFF", "", {{2, EILSEQ, untouched}, {4, 0, 0x10FFFF}}},
        {"low then a pair", u"\xDC00\xD800\xDC00", "", {{2, EILSEQ, untouched}, {4, 0, 0x10000}}},
        {"high then U+FFFF", u"\xDBFF\xFFFF", "", {{2, EILSEQ, untouched}, {2, 0, 0xFFFF}}},
        {"two lows", u"\xDC00\xDFFF", "", {{2, EILSEQ, untouched}, {2, EILSEQ, untouched}}},
        {"high at the end: cut, nothing consumed", u"A\xD800", "", {{2, 0, 0x41}, {0, EINVAL, untouched}}},
        {"high and one byte of the low", u"\xDBFF", "DC", {{0, EINVAL, untouched}}},
        {"a pair offered in part, then whole", u"\xD800\xDC00", "",
         {{0, EINVAL, untouched, 2}, {0, EINVAL, untouched, 3}, {4, 0, 0x10000}}},
        {"odd last byte", u"", "41", {{0, EINVAL, untouched}}},
        {"odd last byte after a unit", u"\u4E2D", "2D", {{2, 0, 0x4E2D}, {0, EINVAL, untouched}}},
        {"odd last byte after a lone high", u"\xD800", "00", {{0, EINVAL, untouched}}},
        {"a unit offered in part", u"\u4E2D", "", {{0, EINVAL, untouched, 1}, {2, 0, 0x4E2D}}},
    };
    for (const form &f : all_forms) {
        SCOPED_TRACE(f.name);
        for (const row &r : rows) {
            SCOPED_TRACE(r.what);
            const std::string text = icv_test::utf16_units(r.units, f.order) + icv_test::from_hex(r.odd_byte);
            const bytes in(text.begin(), text.end());
            side s(*f.desc, true);
            expect_reads(s, in, r.steps);
        }
    }
}

// A mark of the form's own order is dropped at the start of the text only; UTF-16 takes its order from
// it, big-endian without one; U+FFFE is never a mark.
TEST(Utf16Read, MarkAtTheStartOfTheText)
{
    struct row {
        const form &f;
        const char *input;
        std::vector<read_step> steps;
    };
    const row rows[] = {
        {utf16be, "FE FF 00 41", {{2, 0, none}, {2, 0, 0x41}}},
        {utf16be, "FF FE 00 41", {{2, 0, 0xFFFE}, {2, 0, 0x41}}},
        {utf16be, "FE FF FE FF", {{2, 0, none}, {2, 0, 0xFEFF}}},
        {utf16be, "00 41 FE FF", {{2, 0, 0x41}, {2, 0, 0xFEFF}}},
        {utf16be, "FE FF D8 00 DC 00", {{2, 0, none}, {4, 0, 0x10000}}},
        {utf16le, "FF FE 41 00", {{2, 0, none}, {2, 0, 0x41}}},
        {utf16le, "FE FF 41 00", {{2, 0, 0xFFFE}, {2, 0, 0x41}}},  // the other order's mark
        {utf16le, "FF FE FF FE", {{2, 0, none}, {2, 0, 0xFEFF}}},
        {utf16le, "41 00 FF FE", {{2, 0, 0x41}, {2, 0, 0xFEFF}}},
        {utf16le, "FF FE 00 DC 41 00", {{2, 0, none}, {2, EILSEQ, untouched}, {2, 0, 0x41}}},
        {utf16, "FE FF 00 41", {{2, 0, none}, {2, 0, 0x41}}},
        {utf16, "FF FE 41 00", {{2, 0, none}, {2, 0, 0x41}}},
        {utf16, "00 41 00 42", {{2, 0, 0x41}, {2, 0, 0x42}}},  // no mark: big-endian
        {utf16, "41 00", {{2, 0, 0x4100}}},
        {utf16, "FE FF FE FF", {{2, 0, none}, {2, 0, 0xFEFF}}},
        {utf16, "FF FE FF FE", {{2, 0, none}, {2, 0, 0xFEFF}}},
        {utf16, "FE FF FF FE", {{2, 0, none}, {2, 0, 0xFFFE}}},  // after the mark, the other mark is U+FFFE
        {utf16, "FF FE FE FF", {{2, 0, none}, {2, 0, 0xFFFE}}},
        {utf16, "FF FE 41 00 FF FE 42 00", {{2, 0, none}, {2, 0, 0x41}, {2, 0, 0xFEFF}, {2, 0, 0x42}}},
        {utf16, "FF FE 40 D8 00 DC", {{2, 0, none}, {4, 0, 0x20000}}},  // the order holds for pairs
        {utf16, "FF FE 00 DC 00 D8 00 DC", {{2, 0, none}, {2, EILSEQ, untouched}, {4, 0, 0x10000}}},
        {utf16, "FF FE 00 D8", {{2, 0, none}, {0, EINVAL, untouched}}},
        {utf16, "FF FE 41", {{2, 0, none}, {0, EINVAL, untouched}}},
        {utf16, "FE FF", {{2, 0, none}}},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(std::string(r.f.name) + " " + r.input);
        side s(*r.f.desc, true);
        expect_reads(s, from_hex(r.input), r.steps);
    }
}

// The start of the text is part of the state that save and restore keep: a read that is rolled back,
// whether it failed or took a mark, leaves the start where it was; init makes it the start again.
TEST(Utf16Read, TextStartIsSavedRestoredAndClearedByInit)
{
    struct row {
        const form &f;
        const char *first;   // read and rolled back, from the start
        int first_result;
        int first_err;
        const char *mark;    // read next: dropped, as the start's mark
        const char *after;   // read after the mark, in the order it named
        uint32_t after_inc;
    };
    const row rows[] = {
        {utf16le, "00 DC", 2, EILSEQ, "FF FE", "41 00", 0x41},             // a lone low
        {utf16le, "00 D8", 0, EINVAL, "FF FE", "41 00", 0x41},             // a cut high
        {utf16le, "41 00", 2, 0, "FF FE", "41 00", 0x41},                  // a character
        {utf16le, "FF FE", 2, 0, "FF FE", "41 00", 0x41},                  // the mark itself
        {utf16be, "DC 00", 2, EILSEQ, "FE FF", "00 41", 0x41},
        {utf16, "00 DC", 2, 0, "FF FE", "41 00", 0x41},                    // big-endian Ü, then little
        {utf16, "FE FF", 2, 0, "FF FE", "41 00", 0x41},                    // a big-endian mark, then little
        {utf16, "FF FE", 2, 0, "FE FF", "00 41", 0x41},
        {utf16, "D8 00", 0, EINVAL, "FF FE", "00 D8 00 DC", 0x10000},
        {utf16, "DC 00", 2, EILSEQ, "FF FE", "41 00", 0x41},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(std::string(r.f.name) + " " + r.first + " then " + r.mark + " " + r.after);
        side s(*r.f.desc, true);
        uint32_t inc = untouched;
        s.save();
        EXPECT_EQ(s.read(from_hex(r.first), &inc), r.first_result);
        EXPECT_EQ(s.st._errno, r.first_err);
        s.restore();
        EXPECT_FALSE(utf16_started(*s.udata));
        inc = untouched;
        ASSERT_EQ(s.read(from_hex(r.mark), &inc), 2);
        EXPECT_EQ(inc, none);
        s.save();  // the rollback point is now past the mark
        inc = untouched;
        EXPECT_EQ(s.read(from_hex(r.after), &inc), static_cast<int>(from_hex(r.after).size()));
        EXPECT_EQ(inc, r.after_inc);
        s.restore();
        inc = untouched;
        EXPECT_EQ(s.read(from_hex(r.mark), &inc), 2);
        EXPECT_EQ(inc, 0xFEFFu) << "a mark after the start is a character";

        s.init();
        s.restore();  // init cleared the rollback point too
        inc = untouched;
        EXPECT_EQ(s.read(from_hex(r.mark), &inc), 2);
        EXPECT_EQ(inc, none);
    }
}

// ---------------------------------------------------------------------------------------------------
// Writing and the mappings

TEST(Utf16Write, UnitsAndPairsAtEveryRoom)
{
    struct row {
        uint32_t inc;
        const char *be;
        const char *le;
    };
    const row rows[] = {
        {0x0000, "00 00", "00 00"},
        {0x0041, "00 41", "41 00"},
        {0x4E2D, "4E 2D", "2D 4E"},
        {0xFEFF, "FE FF", "FF FE"},
        {0xFFFF, "FF FF", "FF FF"},
        {0x10000, "D8 00 DC 00", "00 D8 00 DC"},
        {0x20000, "D8 40 DC 00", "40 D8 00 DC"},
        {0x10FFFF, "DB FF DF FF", "FF DB FF DF"},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(u_plus(r.inc));
        const size_t len = std::strlen(r.be) / 3 + 1;
        for (const form &f : all_forms) {
            SCOPED_TRACE(f.name);
            side s(*f.desc, false);
            const bool marked = f.desc == &utf16_desc;
            const std::string first = marked ? std::string("FE FF ") + r.be : f.order == byte_order::big ? r.be : r.le;
            const std::string again = f.order == byte_order::big ? r.be : r.le;
            // Below the room the first character needs (its mark included) nothing is written, and the
            // text has not started.
            for (size_t room = 0; room < len + (marked ? 2 : 0); ++room)
                EXPECT_EQ(s.write(r.inc, room), "") << "room " << room;
            EXPECT_FALSE(utf16_started(*s.udata));
            EXPECT_EQ(s.write(r.inc, 16), first);
            EXPECT_TRUE(utf16_started(*s.udata));
            for (size_t room = 0; room < len; ++room)
                EXPECT_EQ(s.write(r.inc, room), "") << "room " << room;
            EXPECT_EQ(s.write(r.inc, len), again) << "the mark is written once";
            // A write rolled back, as a group that does not fit is: the mark is still to be written.
            s.init();
            s.save();
            EXPECT_EQ(s.write(r.inc, 16), first);
            s.restore();
            EXPECT_EQ(s.write(r.inc, 16), first);
            // A reset starts a new text, with the same rooms as the first.
            s.init();
            for (size_t room = 0; room < len + (marked ? 2 : 0); ++room)
                EXPECT_EQ(s.write(r.inc, room), "") << "room " << room << " after a reset";
            EXPECT_EQ(s.write(r.inc, 16), first);
        }
    }
}

TEST(Utf16Mapping, ScalarValuesOnlyAndTheDroppedMark)
{
    struct row {
        uint32_t ucs4;
        bool mapped;
    };
    const row rows[] = {
        {0x0000, true},  {0x0041, true},   {0xD7FF, true},    {0xD800, false},     {0xDBFF, false},
        {0xDC00, false}, {0xDFFF, false},  {0xE000, true},    {0xFEFF, true},      {0xFFFE, true},
        {0xFFFF, true},  {0x10000, true},  {0x10FFFF, true},  {0x110000, false},   {0x80000041, false},
        {0xFFFFFFFF, false},
    };
    for (const form &f : all_forms) {
        for (const row &r : rows) {
            SCOPED_TRACE(std::string(f.name) + " " + u_plus(r.ucs4));
            uint32_t inc = untouched;
            EXPECT_EQ(f.desc->ucs4_to_inc(&inc, &r.ucs4, 4), r.mapped ? 4 : 0);
            EXPECT_EQ(inc, r.mapped ? r.ucs4 : untouched);
        }
        uint32_t u = untouched;
        size_t u_len = 99;
        EXPECT_EQ(f.desc->inc_to_ucs4(&u, &u_len, ICV_NO_CHAR), -1) << "a dropped mark has no value";
        EXPECT_EQ(u, untouched);
        EXPECT_EQ(u_len, 99u);
    }
}

// Every scalar value is written as the reference helper writes it, one unit or a pair, and read back,
// as one character of those bytes, to the same value.
TEST(Utf16Mapping, EveryScalarValueBothWays)
{
    for (const form &f : all_forms) {
        SCOPED_TRACE(f.name);
        codeset_test::mismatch_log log;
        side out(*f.desc, false);
        side in(*f.desc, true);
        // Past the start of the text on both sides: UTF-16 has written its mark and settled its order.
        uint32_t first = untouched;
        out.write('A', 16);
        in.read(from_hex(f.order == byte_order::big ? "00 41" : "41 00"), &first);
        for (uint32_t u = 0; u <= 0x10FFFF; ++u) {
            if (is_surrogate(u))
                continue;
            uint32_t inc = untouched, back = untouched, value = untouched;
            size_t len = 0;
            unsigned char mb[4];
            const std::string want = icv_test::utf16({u}, f.order);
            out.st._errno = 0;
            in.st._errno = 0;
            if (f.desc->ucs4_to_inc(&inc, &u, 4) != 4 || inc != u) {
                log.add(u_plus(u) + ": no inc");
                continue;
            }
            const int n = f.desc->output_char(&out.st, inc, mb, sizeof mb);
            if (n != static_cast<int>(want.size()) || std::memcmp(mb, want.data(), want.size()) != 0) {
                log.add(u_plus(u) + " written as " + to_hex(mb, n > 0 ? static_cast<size_t>(n) : 0));
                continue;
            }
            if (f.desc->read_char(&in.st, mb, static_cast<size_t>(n), &back) != n || in.st._errno != 0 ||
                back != inc || f.desc->inc_to_ucs4(&value, &len, back) != 4 || value != u || len != 4)
                log.add(u_plus(u) + " read back as " + u_plus(back));
        }
        EXPECT_EQ(log.count(), 0u) << log.report();
    }
}

TEST(Utf16Assertions, BrokenPreconditionsAbortWithTheCheckText)
{
    struct row {
        const char *name;
        std::function<void()> call;
        const char *message;  // regular expression
    };
    const row rows[] = {
        {"read without a private-state block",
         [] {
             generic_iconv_state st{};
             const unsigned char in[2] = {0x00, 0x41};
             uint32_t inc;
             utf16le_desc.read_char(&st, in, 2, &inc);
         },
         "UTF-16\\.h:[0-9]+: .*read_utf16_char.*: Assertion `.*st->from_enc_udata != NULL' failed"},
        {"read of no bytes",
         [] {
             generic_iconv_state st{};
             const unsigned char in[2] = {0x00, 0x41};
             uint32_t inc;
             utf16_desc.read_char(&st, in, 0, &inc);
         },
         "Assertion `.*inbytesleft != 0.*' failed"},
        {"ucs4_to_inc of 8 bytes",
         [] {
             const uint32_t two[2] = {0x41, 0x42};
             uint32_t inc;
             utf16be_desc.ucs4_to_inc(&inc, two, sizeof two);
         },
         "ucs4_to_utf16_inc: Assertion `ucs4_len == sizeof\\(unsigned\\)' failed"},
    };
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (const row &r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_DEATH(r.call(), r.message);
    }
}

// ---------------------------------------------------------------------------------------------------
// Through the engine: the marks across calls, rollback and resets, and hex text

struct engine_step {
    const char *input;  // nullptr: a reset
    size_t result = 0;
    int err = 0;
    size_t consumed = 0;
    const char *out = "";
    size_t room = 64;
};

struct engine_case {
    const char *name;
    const encoding_desc *from;
    const encoding_desc *to;
    int32_t flags;
    std::vector<engine_step> steps;  // successive calls on one converter
};

// GoogleTest would otherwise print the record's bytes, padding included, into each test's name.
void PrintTo(const engine_case &c, std::ostream *os) { *os << c.name; }

const encoding_desc *const le = &utf16le_desc;
const encoding_desc *const be = &utf16be_desc;
const encoding_desc *const marked = &utf16_desc;
const encoding_desc *const utf8 = &utf8_desc;
const encoding_desc *const gb2312 = &gb2312_desc;

const engine_case engine_cases[] = {
    // Sources, towards UTF-8.
    {"LeMarkFirstIsDropped", le, utf8, 0, {{"FF FE 41 00 FF FE", 0, 0, 6, "41 EF BB BF"}}},
    {"BeMarkFirstIsDropped", be, utf8, 0, {{"FE FF 00 41 FE FF", 0, 0, 6, "41 EF BB BF"}}},
    {"LeReadsTheOtherMarkAsUFFFE", le, utf8, 0, {{"FE FF 41 00", 0, 0, 4, "EF BF BE 41"}}},
    {"MarkedLittle", marked, utf8, 0, {{"FF FE 41 00 40 D8 00 DC", 0, 0, 8, "41 F0 A0 80 80"}}},
    {"MarkedWithoutAMarkIsBigEndian", marked, utf8, 0, {{"4E 2D 00 41", 0, 0, 4, "E4 B8 AD 41"}}},
    {"EachCallAfterTheFirstContinuesTheText", le, utf8, 0,
     {{"FF FE 41 00", 0, 0, 4, "41"}, {"FF FE 42 00", 0, 0, 4, "EF BB BF 42"}}},
    {"MarkedOrderHoldsAcrossCalls", marked, utf8, 0,
     {{"FF FE 41 00", 0, 0, 4, "41"}, {"42 00", 0, 0, 2, "42"}}},
    {"ResetStartsTheTextAgain", marked, utf8, 0,
     {{"FF FE 41 00", 0, 0, 4, "41"}, {nullptr}, {"00 42", 0, 0, 2, "42"}, {nullptr}, {"FE FF 00 43", 0, 0, 4, "43"}}},
    // A first read that fails is read again with more input: the mark at the start is dropped once.
    {"MarkCutByTheCall", le, utf8, 0, {{"FF", fail, EINVAL, 0, ""}, {"FF FE 41 00", 0, 0, 4, "41"}}},
    {"MarkedMarkCutByTheCall", marked, utf8, 0, {{"FF", fail, EINVAL, 0, ""}, {"FF FE 41 00", 0, 0, 4, "41"}}},
    {"PairCutAfterTheMark", marked, utf8, 0,
     {{"FF FE 00 D8", fail, EINVAL, 2, ""}, {"00 D8 00 DC FF FE", 0, 0, 6, "F0 90 80 80 EF BB BF"}}},
    {"FirstPairCut", le, utf8, 0,
     {{"00 D8 00", fail, EINVAL, 0, ""}, {"00 D8 00 DC FF FE", 0, 0, 6, "F0 90 80 80 EF BB BF"}}},
    {"MarkedFirstPairCutStaysBigEndian", marked, utf8, 0,
     {{"D8 00", fail, EINVAL, 0, ""}, {"D8 00 DC 00", 0, 0, 4, "F0 90 80 80"}}},
    // An illegal unit the converter drops starts the text; one that stops the call does not, so after a
    // caller skips it the mark behind it is the first thing of the text.
    {"DroppedIllegalUnitStartsTheText", le, utf8, ICVF_DROP_ILLEGAL, {{"00 DC FF FE 41 00", 0, 0, 6, "EF BB BF 41"}}},
    {"IllegalUnitSkippedByTheCaller", le, utf8, 0,
     {{"00 DC FF FE 41 00", fail, EILSEQ, 0, ""}, {"FF FE 41 00", 0, 0, 4, "41"}}},
    {"FirstIllegalUnitAsHexOutOfRoom", le, utf8, ICVF_HEX_ILLEGAL,
     {{"00 DC FF FE", fail, E2BIG, 0, "", 11}, {"00 DC FF FE", 0, 0, 4, "49 4C 2D 2D 30 30 49 4C 2D 2D 44 43 EF BB BF"}}},
    {"FirstCharacterOutOfRoom", marked, utf8, 0,
     {{"FF FE 4E 2D", fail, E2BIG, 2, "", 2}, {"4E 2D", 0, 0, 2, "E2 B5 8E"}}},
    // Hex restoration reads ahead and gives back what it declines: read again, the mark is still first.
    {"MarkReadAheadByHexRestoration", le, utf8, ICVF_UNHEX_NON_ID, {{"FF FE 41 00", 0, 0, 4, "41"}}},
    {"MarkThenARestoredByte", marked, utf8, ICVF_UNHEX_NON_ID,
     {{"FF FE 4E 00 49 00 2D 00 2D 00 34 00 31 00 42 00", 0, 0, 16, "41 42"}}},

    // Targets, from UTF-8: UTF-16 writes its mark once, in front of the first character of each text.
    {"MarkedTargetWritesTheMarkOnce", utf8, marked, 0,
     {{"41", fail, E2BIG, 0, "", 3}, {"41", 0, 0, 1, "FE FF 00 41", 4}, {"F0 A0 80 80", 0, 0, 4, "D8 40 DC 00"}}},
    {"MarkedTargetAfterAReset", utf8, marked, 0,
     {{"41", 0, 0, 1, "FE FF 00 41"}, {nullptr}, {"42", 0, 0, 1, "FE FF 00 42"}}},
    {"MarkedTargetPairOutOfRoom", utf8, marked, 0,
     {{"F0 A0 80 80", fail, E2BIG, 0, "", 5}, {"F0 A0 80 80", 0, 0, 4, "FE FF D8 40 DC 00", 6}}},
    {"MarkedTargetBeforeNul", utf8, marked, 0, {{"00 41", 0, 0, 2, "FE FF 00 00 00 41"}}},
    {"MarkedTargetMarkThenUFEFF", utf8, marked, 0, {{"EF BB BF EF BB BF", 0, 0, 6, "FE FF FE FF"}}},
    // A group that does not fit is not written, its mark included; the next write of it has the mark.
    {"MarkedTargetHexGroupOutOfRoom", utf8, marked, ICVF_HEX_ILLEGAL,
     {{"80", fail, E2BIG, 0, "", 13},
      {"80", 0, 0, 1, "FE FF 00 49 00 4C 00 2D 00 2D 00 38 00 30", 14}}},
    {"LeTargetWritesNoMark", utf8, le, 0, {{"41 F0 A0 80 80", 0, 0, 5, "41 00 40 D8 00 DC"}}},
    {"BeTargetWritesNoMark", utf8, be, 0, {{"41 F0 A0 80 80", 0, 0, 5, "00 41 D8 40 DC 00"}}},

    // Hex text shows the input's own bytes, in its order: a unit, or both units of a pair.
    {"LoneHighAsHexText", le, gb2312, ICVF_HEX_ILLEGAL,
     {{"00 D8 41 00", 0, 0, 4, "49 4C 2D 2D 30 30 49 4C 2D 2D 44 38 41"}}},
    {"LoneLowAsHexTextBe", be, gb2312, ICVF_HEX_ILLEGAL,
     {{"DF FF", 0, 0, 2, "49 4C 2D 2D 44 46 49 4C 2D 2D 46 46"}}},
    {"PairGb2312LacksAsHexText", le, gb2312, ICVF_HEX_NON_ID,
     {{"40 D8 00 DC", 4, 0, 4,
       "4E 49 2D 2D 34 30 4E 49 2D 2D 44 38 4E 49 2D 2D 30 30 4E 49 2D 2D 44 43"}}},
    {"PairAfterTheMarkAsHexText", marked, gb2312, ICVF_HEX_NON_ID,
     {{"FE FF D8 40 DC 00", 4, 0, 6,
       "4E 49 2D 2D 44 38 4E 49 2D 2D 34 30 4E 49 2D 2D 44 43 4E 49 2D 2D 30 30"}}},
    {"CutPairThenWholeAsHexText", be, gb2312, ICVF_HEX_NON_ID,
     {{"D8 40 DC", fail, EINVAL, 0, ""},
      {"D8 40 DC 00", 4, 0, 4, "4E 49 2D 2D 44 38 4E 49 2D 2D 34 30 4E 49 2D 2D 44 43 4E 49 2D 2D 30 30"}}},
};

class Utf16ThroughTheEngine : public testing::TestWithParam<engine_case> {};

TEST_P(Utf16ThroughTheEngine, CallsOnOneConverter)
{
    const engine_case &c = GetParam();
    converter cv(c.from, c.to);
    ASSERT_EQ(cv.open_result, 1);
    cv.st.flags = c.flags;
    for (size_t k = 0; k < c.steps.size(); ++k) {
        const engine_step &step = c.steps[k];
        SCOPED_TRACE("call " + std::to_string(k));
        if (step.input == nullptr) {
            EXPECT_EQ(cv.reset(), 0u);
            continue;
        }
        const bytes in = from_hex(step.input);
        const call_record o = convert_once(cv, in, step.room);
        EXPECT_EQ(o.result, step.result);
        EXPECT_EQ(o.err, step.err);
        EXPECT_EQ(o.consumed, step.consumed);
        EXPECT_EQ(icv_test::hex(o.out), step.out);
        icv_test::expect_sound(o);
    }
}

INSTANTIATE_TEST_SUITE_P(Utf16, Utf16ThroughTheEngine, testing::ValuesIn(engine_cases),
                         [](const testing::TestParamInfo<engine_case> &info) { return info.param.name; });

}  // namespace
