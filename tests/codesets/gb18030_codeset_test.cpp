// The GB 18030 codeset through its exported descriptor: how the reader cuts bytes into units, the
// mapping at its edges both ways (the ends of the four-byte parts, the cells the 2022 edition moved),
// the writer, and every scalar value and every four-byte code both ways.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "GB18030.h"
#include "codeset_support.h"

namespace {

using codeset_test::bytes;
using codeset_test::from_hex;
using codeset_test::to_hex;
using codeset_test::u_plus;

// Preset into every out-parameter, so that "stored nothing" can be told from "stored something".
constexpr uint32_t untouched = 0x5A5A5A5A;

TEST(Gb18030Read, BytesOfOneUnit)
{
    struct row {
        const char *input;  // all of it offered to the read
        int result;
        uint32_t inc;  // `untouched` when nothing is to be stored
        int err;
    };
    const row rows[] = {
        {"41", 1, 0x41, 0},
        {"00", 1, 0x00, 0},
        {"7F 81", 1, 0x7F, 0},
        {"80", 1, untouched, EILSEQ},  // 80 and FF start nothing
        {"80 A1", 1, untouched, EILSEQ},
        {"FF", 1, untouched, EILSEQ},
        {"81 40", 2, 0x8140, 0},  // every cell of the two-byte area is a character
        {"81 7E", 2, 0x817E, 0},
        {"81 80", 2, 0x8180, 0},
        {"AA A1", 2, 0xAAA1, 0},
        {"A6 D9", 2, 0xA6D9, 0},
        {"FE FE 41", 2, 0xFEFE, 0},
        {"81 30 81 30", 4, 0x81308130, 0},  // U+0080, the first four-byte code
        {"84 31 A4 39 41", 4, 0x8431A439, 0},  // U+FFFF, the last of the BMP
        {"84 31 A5 30", 4, untouched, EILSEQ},  // the stretch between the two parts: illegal, four bytes
        {"8F 39 FE 39", 4, untouched, EILSEQ},
        {"90 30 81 30", 4, 0x90308130, 0},  // U+10000
        {"E3 32 9A 35", 4, 0xE3329A35, 0},  // U+10FFFF
        {"E3 32 9A 36", 4, untouched, EILSEQ},  // past it
        {"FE 39 FE 39", 4, untouched, EILSEQ},
        {"81 30 81 41", 1, untouched, EILSEQ},  // a broken shape: the lead alone
        {"81 30 41 30", 1, untouched, EILSEQ},
        {"81 30 FF 30", 1, untouched, EILSEQ},
        {"81 30 80 30", 1, untouched, EILSEQ},
        {"81 30 81 FF", 1, untouched, EILSEQ},
        {"81 00", 1, untouched, EILSEQ},  // a lead before any other byte: the lead alone
        {"81 0A", 1, untouched, EILSEQ},
        {"81 2F", 1, untouched, EILSEQ},
        {"81 3A", 1, untouched, EILSEQ},
        {"81 3F", 1, untouched, EILSEQ},
        {"81 7F", 1, untouched, EILSEQ},
        {"81 FF", 1, untouched, EILSEQ},
        {"81", 0, untouched, EINVAL},  // every prefix of a unit cut by the end
        {"FE", 0, untouched, EINVAL},
        {"81 30", 0, untouched, EINVAL},
        {"90 30 81", 0, untouched, EINVAL},
        {"E3 32 9A", 0, untouched, EINVAL},  // incomplete, whether or not the code would be a character
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.input);
        generic_iconv_state st{};
        const bytes in = from_hex(r.input);
        uint32_t inc = untouched;
        EXPECT_EQ(gb18030_desc.read_char(&st, in.data(), in.size(), &inc), r.result);
        EXPECT_EQ(inc, r.inc);
        EXPECT_EQ(st._errno, r.err);
    }
}

TEST(Gb18030Read, SuccessiveReadsAfterAnIllegalUnit)
{
    struct step {
        int result;
        uint32_t inc;
        int err;
    };
    struct row {
        const char *input;
        std::vector<step> steps;
    };
    const row rows[] = {
        {"81 0A 41", {{1, untouched, EILSEQ}, {1, 0x0A, 0}, {1, 0x41, 0}}},  // the byte after a lead is kept
        {"81 31 81 41", {{1, untouched, EILSEQ}, {1, 0x31, 0}, {2, 0x8141, 0}}},
        {"84 31 A5 30 90 30 81 30", {{4, untouched, EILSEQ}, {4, 0x90308130, 0}}},
        {"80 FF 41", {{1, untouched, EILSEQ}, {1, untouched, EILSEQ}, {1, 0x41, 0}}},
        {"41 81 30", {{1, 0x41, 0}, {0, untouched, EINVAL}}},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.input);
        const bytes in = from_hex(r.input);
        size_t pos = 0;
        for (size_t k = 0; k < r.steps.size(); ++k) {
            SCOPED_TRACE("read " + std::to_string(k));
            ASSERT_LT(pos, in.size());
            generic_iconv_state st{};
            uint32_t inc = untouched;
            const int n = gb18030_desc.read_char(&st, in.data() + pos, in.size() - pos, &inc);
            EXPECT_EQ(n, r.steps[k].result);
            EXPECT_EQ(inc, r.steps[k].inc);
            EXPECT_EQ(st._errno, r.steps[k].err);
            pos += static_cast<size_t>(n);
        }
        if (r.steps.back().err != EINVAL) {
            EXPECT_EQ(pos, in.size());
        }
    }
}

TEST(Gb18030Write, BytesOfOneInc)
{
    struct row {
        uint32_t inc;
        size_t room;
        int result;
        const char *out;
        int err;
    };
    const row rows[] = {
        {0x41, 1, 1, "41", 0},
        {0x41, 0, 0, "", E2BIG},
        {0x8140, 2, 2, "81 40", 0},
        {0x8140, 1, 0, "", E2BIG},
        {0x81308130, 4, 4, "81 30 81 30", 0},
        {0x81308130, 5, 4, "81 30 81 30", 0},
        {0x81308130, 3, 0, "", E2BIG},  // a four-byte code is written whole or not at all
        {0xE3329A35, 4, 4, "E3 32 9A 35", 0},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(testing::Message() << std::hex << r.inc << " room " << r.room);
        generic_iconv_state st{};
        unsigned char out[6] = {0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE};
        const int n = gb18030_desc.output_char(&st, r.inc, out, r.room);
        EXPECT_EQ(n, r.result);
        const size_t written = n > 0 ? static_cast<size_t>(n) : 0;
        EXPECT_EQ(to_hex(out, written), r.out);
        for (size_t i = written; i < sizeof out; ++i)
            EXPECT_EQ(out[i], 0xEE) << "byte " << i;
        EXPECT_EQ(st._errno, r.err);
    }
}

// Characters and their codes both ways: through ucs4_to_inc, and from the code through inc_to_ucs4.
TEST(Gb18030Mapping, BothWaysAtTheEdges)
{
    struct row {
        uint32_t ucs4;
        uint32_t inc;
    };
    const row rows[] = {
        {0x0000, 0x00},           {0x007F, 0x7F},
        {0x0080, 0x81308130},     {0x00A4, 0xA1E8},        {0x00A5, 0x81308436},  // first runs
        {0x00B7, 0xA1A4},         {0x2014, 0xA1AA},        {0x20AC, 0xA2E3},
        {0x3000, 0xA1A1},         {0x4E02, 0x8140},        {0xE000, 0xAAA1},     // user-defined area
        {0xE5E5, 0xA3A0},         {0xE4C6, 0xA140},        {0xE765, 0xA7A0},
        {0xE766, 0xA2AB},
        {0xFE10, 0xA6D9},         {0xE78D, 0x84318236},    {0xFE11, 0xA6DB},     // moved in 2022, and
        {0xE78F, 0x84318237},     {0xFE19, 0xA6F3},        {0xE796, 0x84318335}, // the codes they swapped
        {0x9FB4, 0xFE59},         {0xE81E, 0x82359037},    {0x9FBB, 0xFEA0},     // with
        {0xE864, 0x82359134},     {0x1E3F, 0xA8BC},        {0xE7C7, 0x8135F437}, // moved in 2005
        {0xE816, 0xFE51},         {0x20087, 0x95329031},   // glibc has these two the other way
        {0xD7FF, 0x8336C738},     {0xE76C, 0x8336C739},    // the codes on both sides of the surrogates
        {0xFFFD, 0x8431A437},     {0xFFFE, 0x8431A438},    {0xFFFF, 0x8431A439},
        {0x10000, 0x90308130},    {0x10FFFF, 0xE3329A35},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(u_plus(r.ucs4));
        uint32_t inc = untouched, u = untouched;
        size_t len = 99;
        EXPECT_EQ(gb18030_desc.ucs4_to_inc(&inc, &r.ucs4, 4), 4);
        EXPECT_EQ(inc, r.inc);
        EXPECT_EQ(gb18030_desc.inc_to_ucs4(&u, &len, r.inc), 4);
        EXPECT_EQ(u, r.ucs4);
    }

    for (uint32_t u : {0xD800u, 0xDBFFu, 0xDC00u, 0xDFFFu, 0x110000u, 0x80000041u, 0xFFFFFFFFu}) {
        uint32_t inc = untouched;
        EXPECT_EQ(gb18030_desc.ucs4_to_inc(&inc, &u, 4), 0) << u_plus(u);
        EXPECT_EQ(inc, untouched);
    }
    // Incs no read gives: single bytes 80 and FF, no cell, the unassigned four-byte codes, not the shape.
    for (uint32_t inc : {0x80u, 0xFFu, 0x817Fu, 0x8130u, 0x80A1u, 0xFF40u, 0x8431A530u, 0x8F39FE39u, 0xE3329A36u,
                         0xFE39FE39u, 0x81308140u, 0x81418130u, 0x80308130u, 0x813081u, 0xFFFFFFFFu}) {
        uint32_t u = untouched;
        size_t len = 99;
        EXPECT_EQ(gb18030_desc.inc_to_ucs4(&u, &len, inc), 0) << std::hex << inc;
        EXPECT_EQ(u, untouched);
        EXPECT_EQ(len, 99u);
    }
}

// Every scalar value goes to bytes that the reader takes back, as one unit of their length, to the same
// value; every four-byte code the reader takes as a character goes back to its own bytes, and the others
// are exactly the two stretches without characters. With every cell a character, GB 18030 is one to one.
TEST(Gb18030Mapping, EveryScalarValueAndEveryFourByteCodeBothWays)
{
    codeset_test::mismatch_log log;
    size_t by_length[5] = {};
    for (uint32_t u = 0; u <= 0x10FFFF; ++u) {
        if (u >= 0xD800 && u <= 0xDFFF)
            continue;
        uint32_t inc = untouched;
        if (gb18030_desc.ucs4_to_inc(&inc, &u, 4) != 4) {
            log.add(u_plus(u) + ": no code");
            continue;
        }
        generic_iconv_state st{};
        unsigned char mb[4];
        const int n = gb18030_desc.output_char(&st, inc, mb, sizeof mb);
        uint32_t back = untouched, value = untouched;
        size_t len;
        if (n <= 0 || gb18030_desc.read_char(&st, mb, static_cast<size_t>(n), &back) != n || back != inc ||
            gb18030_desc.inc_to_ucs4(&value, &len, back) != 4 || value != u)
            log.add(u_plus(u) + " -> " + to_hex(mb, n > 0 ? static_cast<size_t>(n) : 0));
        else
            ++by_length[n];
    }
    EXPECT_EQ(by_length[1], 128u);
    EXPECT_EQ(by_length[2], 23940u);
    EXPECT_EQ(by_length[3], 0u);
    EXPECT_EQ(by_length[4], 39420u + 0x100000);

    for (uint32_t linear = 0; linear < gb18030_four_byte_codes; ++linear) {
        const uint32_t code = gb18030_four_byte_inc(linear);
        unsigned char mb[4];
        inc_to_mb(code, mb);
        generic_iconv_state st{};
        uint32_t inc = untouched, u = untouched, again = untouched;
        size_t len;
        const int n = gb18030_desc.read_char(&st, mb, 4, &inc);
        const bool character = linear < 39420 || (linear >= 189000 && linear < 189000 + 0x100000);
        if (n != 4 || (st._errno == 0) != character)
            log.add(to_hex(mb, 4) + ": read " + std::to_string(n) + "/" + std::to_string(st._errno));
        else if (character && (inc != code || gb18030_desc.inc_to_ucs4(&u, &len, inc) != 4 ||
                               gb18030_desc.ucs4_to_inc(&again, &u, 4) != 4 || again != code))
            log.add(to_hex(mb, 4) + " -> " + u_plus(u));
    }
    EXPECT_EQ(log.count(), 0u) << log.report();
}

// The engine writes the replacement text and the characters of hex text through ucs4_to_inc and needs
// each to come back as an inc equal to its own value.
TEST(Gb18030Descriptor, TextsTheEngineWritesMapToThemselves)
{
    std::vector<uint32_t> chars(gb18030_desc.non_id_chars,
                                gb18030_desc.non_id_chars + gb18030_desc.non_id_chars_len / 4);
    for (char c : std::string("ILN-0123456789ABCDEF"))
        chars.push_back(static_cast<unsigned char>(c));
    for (uint32_t c : chars) {
        uint32_t inc = untouched;
        EXPECT_EQ(gb18030_desc.ucs4_to_inc(&inc, &c, 4), 4) << u_plus(c);
        EXPECT_EQ(inc, c);
    }
    EXPECT_EQ(gb18030_desc.read_wchar, nullptr);
    EXPECT_EQ(gb18030_desc.output_wchar, nullptr);
    EXPECT_EQ(gb18030_desc.hex_to_int, ascii_hex_to_int);
}

}  // namespace
