// The UTF-8 codeset: its read against the well-formed sequences and maximal subparts of Unicode's
// Table 3-7, its write and the two mappings, and the byte-order mark at the start of the text, read
// directly and through the engine (UTF-8 -> UCS-2BE and UTF-8 -> UTF-8, bound by descriptors).
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "UTF-8.h"
#include "codeset_support.h"

namespace {

using codeset_test::bytes;
using codeset_test::converter;
using codeset_test::convert_once;
using codeset_test::from_hex;
using codeset_test::to_hex;
using icv_test::call_record;

// Preset into every out-parameter, so that "stored nothing" can be told from "stored something".
constexpr uint32_t untouched = 0x5A5A5A5A;
constexpr size_t fail = static_cast<size_t>(-1);

// A state record whose source side holds a UTF-8 private-state block made by the codeset itself.
struct utf8_source {
    generic_iconv_state st{};
    utf8_source() { EXPECT_EQ(utf8_desc.init_udata(&st.from_enc_udata), 1); }
    ~utf8_source() { std::free(st.from_enc_udata); }
    utf8_udata &state() { return *static_cast<utf8_udata *>(st.from_enc_udata); }

    // One read of the `avail` bytes at `p`, copied into a block of exactly that size so that the
    // sanitizers see a read past the end.
    int read(const unsigned char *p, size_t avail, uint32_t *inc)
    {
        const std::unique_ptr<unsigned char[]> copy(new unsigned char[avail]);
        std::memcpy(copy.get(), p, avail);
        st._errno = 0;
        return utf8_desc.read_char(&st, copy.get(), avail, inc);
    }
};

// ---------------------------------------------------------------------------------------------------
// Reading

struct read_step {
    int result;
    int err;
    uint32_t inc;      // `untouched` when nothing is to be stored
    size_t avail = 0;  // bytes offered to this read; 0: all that are left
};

struct read_case {
    const char *input;
    std::vector<read_step> steps;  // successive reads from a fresh source, each after the last one's bytes
};

constexpr uint32_t none = ICV_NO_CHAR;

const read_case read_cases[] = {
    // Each row of Table 3-7 at both ends.
    {"00", {{1, 0, 0x00}}},
    {"7F", {{1, 0, 0x7F}}},
    {"C2 80", {{2, 0, 0xC280}}},
    {"DF BF", {{2, 0, 0xDFBF}}},
    {"E0 A0 80", {{3, 0, 0xE0A080}}},
    {"E0 BF BF", {{3, 0, 0xE0BFBF}}},
    {"E1 80 80", {{3, 0, 0xE18080}}},
    {"EC BF BF", {{3, 0, 0xECBFBF}}},
    {"ED 80 80", {{3, 0, 0xED8080}}},
    {"ED 9F BF", {{3, 0, 0xED9FBF}}},
    {"EE 80 80", {{3, 0, 0xEE8080}}},
    {"EF BF BF", {{3, 0, 0xEFBFBF}}},
    {"F0 90 80 80", {{4, 0, 0xF0908080}}},
    {"F0 BF BF BF", {{4, 0, 0xF0BFBFBF}}},
    {"F1 80 80 80", {{4, 0, 0xF1808080}}},
    {"F3 BF BF BF", {{4, 0, 0xF3BFBFBF}}},
    {"F4 80 80 80", {{4, 0, 0xF4808080}}},
    {"F4 8F BF BF", {{4, 0, 0xF48FBFBF}}},
    {"41 42", {{1, 0, 0x41}, {1, 0, 0x42}}},
    {"E4 B8 AD F0 9F 98 80 C3 A9", {{3, 0, 0xE4B8AD}, {4, 0, 0xF09F9880}, {2, 0, 0xC3A9}}},

    // Stray continuation bytes, C0, C1 and F5-FF: one byte each.
    {"80", {{1, EILSEQ, untouched}}},
    {"BF 41", {{1, EILSEQ, untouched}, {1, 0, 0x41}}},
    {"80 80", {{1, EILSEQ, untouched}, {1, EILSEQ, untouched}}},
    {"C0 AF", {{1, EILSEQ, untouched}, {1, EILSEQ, untouched}}},
    {"C1 BF", {{1, EILSEQ, untouched}, {1, EILSEQ, untouched}}},
    {"C0", {{1, EILSEQ, untouched}}},  // illegal, not incomplete, at the end
    {"F5 80 80 80", {{1, EILSEQ, untouched}, {1, EILSEQ, untouched}, {1, EILSEQ, untouched},
                     {1, EILSEQ, untouched}}},
    {"F8 88 80 80 80", {{1, EILSEQ, untouched}, {1, EILSEQ, untouched}, {1, EILSEQ, untouched},
                        {1, EILSEQ, untouched}, {1, EILSEQ, untouched}}},
    {"FE FF", {{1, EILSEQ, untouched}, {1, EILSEQ, untouched}}},
    {"F7", {{1, EILSEQ, untouched}}},

    // Overlong forms, surrogates and values above U+10FFFF: the lead byte alone, the rest stray.
    {"E0 80 80", {{1, EILSEQ, untouched}, {1, EILSEQ, untouched}, {1, EILSEQ, untouched}}},
    {"E0 9F BF", {{1, EILSEQ, untouched}, {1, EILSEQ, untouched}, {1, EILSEQ, untouched}}},
    {"E0 80", {{1, EILSEQ, untouched}, {1, EILSEQ, untouched}}},
    {"F0 80 80 80", {{1, EILSEQ, untouched}, {1, EILSEQ, untouched}, {1, EILSEQ, untouched},
                     {1, EILSEQ, untouched}}},
    {"F0 8F BF BF", {{1, EILSEQ, untouched}, {1, EILSEQ, untouched}, {1, EILSEQ, untouched},
                     {1, EILSEQ, untouched}}},
    {"ED A0 80", {{1, EILSEQ, untouched}, {1, EILSEQ, untouched}, {1, EILSEQ, untouched}}},
    {"ED BF BF", {{1, EILSEQ, untouched}, {1, EILSEQ, untouched}, {1, EILSEQ, untouched}}},
    {"F4 90 80 80", {{1, EILSEQ, untouched}, {1, EILSEQ, untouched}, {1, EILSEQ, untouched},
                     {1, EILSEQ, untouched}}},

    // A valid beginning broken by the next byte: the beginning is illegal, the byte is read anew.
    {"C2 41", {{1, EILSEQ, untouched}, {1, 0, 0x41}}},
    {"E4 41", {{1, EILSEQ, untouched}, {1, 0, 0x41}}},
    {"E4 B8 41", {{2, EILSEQ, untouched}, {1, 0, 0x41}}},
    {"F0 9F 41", {{2, EILSEQ, untouched}, {1, 0, 0x41}}},
    {"F0 9F 98 41", {{3, EILSEQ, untouched}, {1, 0, 0x41}}},
    {"F4 8F BF 7F", {{3, EILSEQ, untouched}, {1, 0, 0x7F}}},
    {"C2 C2 80", {{1, EILSEQ, untouched}, {2, 0, 0xC280}}},
    {"E4 B8 E4 B8 AD", {{2, EILSEQ, untouched}, {3, 0, 0xE4B8AD}}},
    {"F0 9F 98 F0 9F 98 80", {{3, EILSEQ, untouched}, {4, 0, 0xF09F9880}}},
    {"ED 9F C0", {{2, EILSEQ, untouched}, {1, EILSEQ, untouched}}},

    // A valid beginning cut by the end of the input: incomplete, nothing consumed.
    {"C2", {{0, EINVAL, untouched}}},
    {"E4", {{0, EINVAL, untouched}}},
    {"E4 B8", {{0, EINVAL, untouched}}},
    {"E0 A0", {{0, EINVAL, untouched}}},
    {"ED 9F", {{0, EINVAL, untouched}}},
    {"F0", {{0, EINVAL, untouched}}},
    {"F0 9F", {{0, EINVAL, untouched}}},
    {"F0 9F 98", {{0, EINVAL, untouched}}},
    {"F4 8F BF", {{0, EINVAL, untouched}}},
    {"41 E4 B8", {{1, 0, 0x41}, {0, EINVAL, untouched}}},
    {"E4 B8 AD", {{0, EINVAL, untouched, 2}, {3, 0, 0xE4B8AD}}},  // the same bytes, offered whole

    // The byte-order mark: dropped as the first thing of the text only.
    {"EF BB BF 41", {{3, 0, none}, {1, 0, 0x41}}},
    {"EF BB BF EF BB BF", {{3, 0, none}, {3, 0, 0xEFBBBF}}},
    {"41 EF BB BF", {{1, 0, 0x41}, {3, 0, 0xEFBBBF}}},
    {"E4 B8 AD EF BB BF", {{3, 0, 0xE4B8AD}, {3, 0, 0xEFBBBF}}},
    {"80 EF BB BF", {{1, EILSEQ, untouched}, {3, 0, 0xEFBBBF}}},  // an illegal byte starts the text
    {"EF BB BF", {{0, EINVAL, untouched, 2}, {3, 0, none}}},       // an incomplete read does not
    {"EF BB 41", {{2, EILSEQ, untouched}, {1, 0, 0x41}}},
    {"EF BB BE", {{3, 0, 0xEFBBBE}}},
};

TEST(Utf8Read, WellFormedIllegalAndIncompleteSequences)
{
    for (const read_case &c : read_cases) {
        SCOPED_TRACE(c.input);
        utf8_source s;
        const bytes in = from_hex(c.input);
        size_t pos = 0;
        for (size_t k = 0; k < c.steps.size(); ++k) {
            const read_step &step = c.steps[k];
            SCOPED_TRACE("read " + std::to_string(k));
            ASSERT_LT(pos, in.size());
            uint32_t inc = untouched;
            const int n = s.read(in.data() + pos, step.avail ? step.avail : in.size() - pos, &inc);
            EXPECT_EQ(n, step.result);
            EXPECT_EQ(s.st._errno, step.err);
            EXPECT_EQ(inc, step.inc);
            pos += static_cast<size_t>(n > 0 ? n : 0);
        }
        if (c.steps.back().err != EINVAL) {
            EXPECT_EQ(pos, in.size()) << "input left unread";
        }
    }
}

// The state behind the byte-order mark: init clears it, and restore goes back to what save recorded.
TEST(Utf8Read, TextStartIsSavedRestoredAndClearedByInit)
{
    const unsigned char bom[3] = {0xEF, 0xBB, 0xBF};
    const unsigned char a[1] = {0x41};
    uint32_t inc = untouched;
    utf8_source s;
    EXPECT_EQ(s.state().text_started, 0u);

    utf8_desc.save_udata(s.st.from_enc_udata);
    ASSERT_EQ(s.read(a, 1, &inc), 1);
    EXPECT_EQ(s.state().text_started, 1u);
    utf8_desc.restore_udata(s.st.from_enc_udata);  // the "A" was never taken: the mark is still first
    ASSERT_EQ(s.read(bom, 3, &inc), 3);
    EXPECT_EQ(inc, ICV_NO_CHAR);

    utf8_desc.save_udata(s.st.from_enc_udata);
    utf8_desc.restore_udata(s.st.from_enc_udata);  // the rollback point is now past the mark
    ASSERT_EQ(s.read(bom, 3, &inc), 3);
    EXPECT_EQ(inc, 0xEFBBBFu);

    void *block = s.st.from_enc_udata;
    ASSERT_EQ(utf8_desc.init_udata(&s.st.from_enc_udata), 1);
    EXPECT_EQ(s.st.from_enc_udata, block) << "init must reuse the block it is given";
    utf8_desc.restore_udata(s.st.from_enc_udata);  // init cleared the rollback point too
    ASSERT_EQ(s.read(bom, 3, &inc), 3);
    EXPECT_EQ(inc, ICV_NO_CHAR);
}

// Table 3-7 written as data, independently of the codeset's own checks: the lead bytes of each row,
// the range of the second byte, and the length. Every later byte is 80-BF.
struct table_row {
    unsigned lead_first, lead_last, second_first, second_last;
    size_t length;
};
constexpr table_row table_3_7[] = {
    {0x00, 0x7F, 0, 0, 1},          {0xC2, 0xDF, 0x80, 0xBF, 2},    {0xE0, 0xE0, 0xA0, 0xBF, 3},
    {0xE1, 0xEC, 0x80, 0xBF, 3},    {0xED, 0xED, 0x80, 0x9F, 3},    {0xEE, 0xEF, 0x80, 0xBF, 3},
    {0xF0, 0xF0, 0x90, 0xBF, 4},    {0xF1, 0xF3, 0x80, 0xBF, 4},    {0xF4, 0xF4, 0x80, 0x8F, 4},
};

enum class ref_kind { character, illegal, incomplete };
struct ref_result {
    ref_kind kind;
    size_t length;  // bytes of the character or of the maximal subpart
};

ref_result reference_read(const unsigned char *p, size_t n)
{
    for (const table_row &row : table_3_7) {
        if (p[0] < row.lead_first || p[0] > row.lead_last)
            continue;
        for (size_t i = 1; i < row.length; ++i) {
            if (i == n)
                return {ref_kind::incomplete, 0};
            const unsigned lo = i == 1 ? row.second_first : 0x80;
            const unsigned hi = i == 1 ? row.second_last : 0xBF;
            if (p[i] < lo || p[i] > hi)
                return {ref_kind::illegal, i};
        }
        return {ref_kind::character, row.length};
    }
    return {ref_kind::illegal, 1};
}

// Reads every 1- and 2-byte input, and every 3-byte input with a lead byte E0-F4, to the end: each read
// agrees with the reference, and a character's inc is its bytes and survives the trip through UCS-4.
TEST(Utf8Read, SegmentationOfShortInputsAgreesWithTheTable)
{
    codeset_test::mismatch_log log;
    utf8_source s;
    s.state().text_started = 1;  // a mark is an ordinary character here
    size_t reads = 0;
    auto check = [&](const unsigned char *input, size_t size) {
        size_t pos = 0;
        while (pos < size) {
            const unsigned char *p = input + pos;
            const size_t left = size - pos;
            uint32_t inc = untouched;
            s.st._errno = 0;
            const int n = utf8_desc.read_char(&s.st, p, left, &inc);
            ++reads;
            const ref_result want = reference_read(p, left);
            bool ok;
            if (want.kind == ref_kind::character) {
                uint32_t packed;
                mb_to_inc(p, want.length, &packed);
                uint32_t u = untouched;
                size_t u_len = 0;
                uint32_t back = untouched;
                ok = n == static_cast<int>(want.length) && s.st._errno == 0 && inc == packed &&
                     utf8_desc.inc_to_ucs4(&u, &u_len, inc) == 4 && u_len == 4 &&
                     utf8_desc.ucs4_to_inc(&back, &u, 4) == 4 && back == inc;
            } else if (want.kind == ref_kind::illegal) {
                ok = n == static_cast<int>(want.length) && s.st._errno == EILSEQ && inc == untouched;
            } else {
                ok = n == 0 && s.st._errno == EINVAL && inc == untouched;
            }
            if (!ok) {
                log.add("[" + to_hex(input, size) + "] at " + std::to_string(pos) + ": result " +
                        std::to_string(n) + " errno " + std::to_string(s.st._errno) + " inc " +
                        std::to_string(inc));
                return;
            }
            if (n == 0)
                return;
            pos += static_cast<size_t>(n);
        }
    };
    unsigned char in[3];
    for (unsigned a = 0; a < 256; ++a) {
        in[0] = static_cast<unsigned char>(a);
        check(in, 1);
        for (unsigned b = 0; b < 256; ++b) {
            in[1] = static_cast<unsigned char>(b);
            check(in, 2);
            if (a < 0xE0 || a > 0xF4)
                continue;
            for (unsigned c = 0; c < 256; ++c) {
                in[2] = static_cast<unsigned char>(c);
                check(in, 3);
            }
        }
    }
    EXPECT_EQ(log.count(), 0u) << log.report();
    EXPECT_GT(reads, 3'000'000u);
}

// ---------------------------------------------------------------------------------------------------
// Writing and the mappings

TEST(Utf8Write, ScalarValuesToBytesAndBack)
{
    struct row {
        uint32_t ucs4;
        const char *out;  // "" when there is no UTF-8 character
    };
    const row rows[] = {
        {0x0000, "00"},          {0x0041, "41"},          {0x007F, "7F"},
        {0x0080, "C2 80"},       {0x07FF, "DF BF"},       {0x0800, "E0 A0 80"},
        {0xD7FF, "ED 9F BF"},    {0xD800, ""},            {0xDFFF, ""},
        {0xE000, "EE 80 80"},    {0xFEFF, "EF BB BF"},    {0xFFFF, "EF BF BF"},
        {0x10000, "F0 90 80 80"}, {0x10FFFF, "F4 8F BF BF"}, {0x110000, ""},
        {0xFFFFFFFF, ""},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(codeset_test::u_plus(r.ucs4));
        uint32_t inc = untouched;
        const int mapped = utf8_desc.ucs4_to_inc(&inc, &r.ucs4, 4);
        if (*r.out == '\0') {
            EXPECT_EQ(mapped, 0);
            EXPECT_EQ(inc, untouched);
            continue;
        }
        ASSERT_EQ(mapped, 4);
        const bytes want = from_hex(r.out);
        const size_t len = want.size();

        // Exactly enough room, then one byte too little: all of it, or nothing and E2BIG.
        generic_iconv_state st{};
        unsigned char out[6];
        std::memset(out, 0xEE, sizeof out);
        EXPECT_EQ(utf8_desc.output_char(&st, inc, out, len), static_cast<int>(len));
        EXPECT_EQ(to_hex(out, len), r.out);
        EXPECT_EQ(out[len], 0xEE);
        EXPECT_EQ(st._errno, 0);
        std::memset(out, 0xEE, sizeof out);
        EXPECT_EQ(utf8_desc.output_char(&st, inc, out, len - 1), 0);
        EXPECT_EQ(st._errno, E2BIG);
        EXPECT_EQ(to_hex(out, sizeof out), "EE EE EE EE EE EE");

        uint32_t u = untouched;
        size_t u_len = 0;
        EXPECT_EQ(utf8_desc.inc_to_ucs4(&u, &u_len, inc), 4);
        EXPECT_EQ(u, r.ucs4);
        EXPECT_EQ(u_len, 4u);
    }

    uint32_t u = untouched;
    size_t u_len = 99;
    EXPECT_EQ(utf8_desc.inc_to_ucs4(&u, &u_len, ICV_NO_CHAR), -1);  // a dropped mark has no value
    EXPECT_EQ(u, untouched);
    EXPECT_EQ(u_len, 99u);
}

TEST(Utf8Assertions, BrokenPreconditionsAbortWithTheCheckText)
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
             const unsigned char in[1] = {0x41};
             uint32_t inc;
             utf8_desc.read_char(&st, in, 1, &inc);
         },
         "UTF-8\\.h:[0-9]+: read_utf8_char: Assertion `.*st->from_enc_udata != NULL' failed"},
        {"ucs4_to_inc of 8 bytes",
         [] {
             const uint32_t two[2] = {0x41, 0x42};
             uint32_t inc;
             utf8_desc.ucs4_to_inc(&inc, two, sizeof two);
         },
         "ucs4_to_utf8_inc: Assertion `ucs4_len == sizeof\\(unsigned\\)' failed"},
    };
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (const row &r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_DEATH(r.call(), r.message);
    }
}

// ---------------------------------------------------------------------------------------------------
// The byte-order mark through the engine

struct engine_step {
    const char *input;  // nullptr: a reset
    size_t result = 0;
    int err = 0;
    size_t consumed = 0;
    const char *out = "";
    size_t room = 16;
};

struct engine_case {
    const char *name;
    const encoding_desc *to;
    int32_t flags;
    std::vector<engine_step> steps;  // successive calls on one converter
};

// GoogleTest would otherwise print the record's bytes, padding included, into each test's name.
void PrintTo(const engine_case &c, std::ostream *os) { *os << c.name; }

const engine_case engine_cases[] = {
    {"MarkFirstIsDropped", &ucs2be_desc, 0, {{"EF BB BF 41", 0, 0, 4, "00 41"}}},
    {"MarkAfterACharacterIsKept", &ucs2be_desc, 0, {{"41 EF BB BF", 0, 0, 4, "00 41 FE FF"}}},
    {"OnlyTheFirstOfTwoMarksIsDropped", &ucs2be_desc, 0, {{"EF BB BF EF BB BF", 0, 0, 6, "FE FF"}}},
    {"MarkAfterADroppedIllegalByteIsKept", &ucs2be_desc, ICVF_DROP_ILLEGAL,
     {{"80 EF BB BF", 0, 0, 4, "FE FF"}}},
    {"EachCallAfterTheFirstContinuesTheText", &ucs2be_desc, 0,
     {{"EF BB BF 41", 0, 0, 4, "00 41"}, {"EF BB BF 42", 0, 0, 4, "FE FF 00 42"}}},
    {"ResetStartsTheTextAgain", &ucs2be_desc, 0,
     {{"EF BB BF 41", 0, 0, 4, "00 41"}, {nullptr}, {"EF BB BF 42", 0, 0, 4, "00 42"}}},
    {"MarkSplitOverTwoCalls", &ucs2be_desc, 0,
     {{"EF BB", fail, EINVAL, 0, ""}, {"EF BB BF 41", 0, 0, 4, "00 41"}}},
    {"MarkSplitAfterACharacter", &ucs2be_desc, 0,
     {{"41 EF BB", fail, EINVAL, 1, "00 41"}, {"EF BB BF", 0, 0, 3, "FE FF"}}},
    // A call that ends with an error leaves the converter as it was before the character it stopped at:
    // a first character that did not fit has not started the text, a mark taken before it has.
    {"FirstCharacterOutOfRoom", &ucs2be_desc, 0,
     {{"41", fail, E2BIG, 0, "", 1}, {"EF BB BF 41", 0, 0, 4, "00 41"}}},
    {"MarkTakenBeforeTheRoomRanOut", &ucs2be_desc, 0,
     {{"EF BB BF 41", fail, E2BIG, 3, "", 1}, {"41 EF BB BF", 0, 0, 4, "00 41 FE FF"}}},
    // Hex restoration reads the mark ahead and gives it back: read again, it is still first.
    {"MarkReadAheadByHexRestoration", &ucs2be_desc, ICVF_UNHEX_NON_ID, {{"EF BB BF 41", 0, 0, 4, "00 41"}}},
    {"MarkThenARestoredByte", &ucs2be_desc, ICVF_UNHEX_NON_ID,
     {{"EF BB BF 4E 49 2D 2D 34 31 42", 0, 0, 10, "41 00 42"}}},
    // One descriptor on both sides: the incs pass through as they are, a kept mark included.
    {"Utf8ToUtf8", &utf8_desc, 0,
     {{"EF BB BF 41 EF BB BF F4 8F BF BF 00", 0, 0, 12, "41 EF BB BF F4 8F BF BF 00"}}},
    {"Utf8ToUtf8IllegalAsHex", &utf8_desc, ICVF_HEX_ILLEGAL,
     {{"E4 B8 41 ED A0", 0, 0, 5,
       "49 4C 2D 2D 45 34 49 4C 2D 2D 42 38 41 49 4C 2D 2D 45 44 49 4C 2D 2D 41 30", 64}}},
};

class Utf8ThroughTheEngine : public testing::TestWithParam<engine_case> {};

TEST_P(Utf8ThroughTheEngine, CallsOnOneConverter)
{
    const engine_case &c = GetParam();
    converter cv(&utf8_desc, c.to);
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

INSTANTIATE_TEST_SUITE_P(Utf8, Utf8ThroughTheEngine, testing::ValuesIn(engine_cases),
                         [](const testing::TestParamInfo<engine_case> &info) { return info.param.name; });

}  // namespace
