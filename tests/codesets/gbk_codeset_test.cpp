// The GBK codeset through its exported descriptor: how the reader cuts bytes into units, the mapping at
// its edges both ways, the writer, and the tables against each other and against GB2312's.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "GB18030.h"
#include "GBK.h"
#include "codeset_support.h"

namespace {

using codeset_test::bytes;
using codeset_test::from_hex;
using codeset_test::to_hex;
using codeset_test::u_plus;

// Preset into every out-parameter, so that "stored nothing" can be told from "stored something".
constexpr uint32_t untouched = 0x5A5A5A5A;

struct read_row {
    const char *input;  // all of it offered to the read
    int result;
    uint32_t inc;  // `untouched` when nothing is to be stored
    int err;
};

void expect_reads(const encoding_desc &desc, const std::vector<read_row> &rows)
{
    for (const read_row &r : rows) {
        SCOPED_TRACE(r.input);
        generic_iconv_state st{};
        const bytes in = from_hex(r.input);
        uint32_t inc = untouched;
        EXPECT_EQ(desc.read_char(&st, in.data(), in.size(), &inc), r.result);
        EXPECT_EQ(inc, r.inc);
        EXPECT_EQ(st._errno, r.err);
    }
}

TEST(GbkRead, BytesOfOneUnit)
{
    expect_reads(gbk_desc, {
        {"41", 1, 0x41, 0},
        {"00", 1, 0x00, 0},
        {"7F 81", 1, 0x7F, 0},
        {"80", 1, 0x80, 0},  // U+20AC, one byte
        {"80 A1", 1, 0x80, 0},
        {"FF", 1, untouched, EILSEQ},
        {"FF A1 A1", 1, untouched, EILSEQ},
        {"81 40", 2, 0x8140, 0},  // the first cell and the last character
        {"FE 4F", 2, 0xFE4F, 0},
        {"A1 A1", 2, 0xA1A1, 0},
        {"A1 A4 41", 2, 0xA1A4, 0},
        {"81 7E", 2, 0x817E, 0},  // the trails on both sides of 7F
        {"81 80", 2, 0x8180, 0},
        {"A1 40", 2, untouched, EILSEQ},  // empty cells: one illegal unit of two bytes
        {"AA A1", 2, untouched, EILSEQ},
        {"D7 FA", 2, untouched, EILSEQ},
        {"FE 50", 2, untouched, EILSEQ},
        {"FE FE", 2, untouched, EILSEQ},
        {"81 30 81 30", 4, untouched, EILSEQ},  // the GB 18030 four-byte shape: one illegal unit
        {"84 31 A4 39", 4, untouched, EILSEQ},
        {"FE 39 FE 39 41", 4, untouched, EILSEQ},
        {"81 30 81 41", 1, untouched, EILSEQ},  // a broken shape: the lead alone
        {"81 30 41 30", 1, untouched, EILSEQ},
        {"81 30 FF 30", 1, untouched, EILSEQ},
        {"81 30 80 30", 1, untouched, EILSEQ},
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
        {"81 39 FE", 0, untouched, EINVAL},
    });
}

TEST(GbkRead, SuccessiveReadsAfterAnIllegalUnit)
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
        {"81 31 B0 A1", {{1, untouched, EILSEQ}, {1, 0x31, 0}, {2, 0xB0A1, 0}}},
        {"81 81 40", {{2, 0x8181, 0}, {1, 0x40, 0}}},  // a lead is a trail too
        {"A1 40 B0 A1", {{2, untouched, EILSEQ}, {2, 0xB0A1, 0}}},  // an empty cell keeps the pairs in step
        {"81 30 81 30 80", {{4, untouched, EILSEQ}, {1, 0x80, 0}}},
        {"FF 80 FF", {{1, untouched, EILSEQ}, {1, 0x80, 0}, {1, untouched, EILSEQ}}},
        {"41 B0", {{1, 0x41, 0}, {0, untouched, EINVAL}}},
        {"41 81 30 81", {{1, 0x41, 0}, {0, untouched, EINVAL}}},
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
            const int n = gbk_desc.read_char(&st, in.data() + pos, in.size() - pos, &inc);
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

// Whatever a text is labelled, GB2312, GBK or GB 18030, its bytes are cut into the same units: each
// reader takes the same number of bytes at every place (or finds the same unit cut by the end), and
// differs from the others only in which units are characters. GBK's characters are those of its cells,
// and 0x80.
TEST(GbkRead, CutsTheUnitsGb2312AndGb18030Cut)
{
    const bytes tails[] = {{}, {0x81}, {0x81, 0x30}, {0x41, 0x30}, {0xFE, 0x39}, {0xFF, 0x39}};
    codeset_test::mismatch_log log;
    for (unsigned b0 = 0; b0 < 0x100; ++b0) {
        for (unsigned b1 = 0; b1 < 0x100; ++b1) {
            for (const bytes &tail : tails) {
                bytes in = {static_cast<unsigned char>(b0), static_cast<unsigned char>(b1)};
                in.insert(in.end(), tail.begin(), tail.end());
                generic_iconv_state g{}, k{}, e{};
                uint32_t gi = untouched, ki = untouched, ei = untouched;
                const int gn = gb2312_desc.read_char(&g, in.data(), in.size(), &gi);
                const int kn = gbk_desc.read_char(&k, in.data(), in.size(), &ki);
                const int en = gb18030_desc.read_char(&e, in.data(), in.size(), &ei);
                const bool cut = gn == 0;
                bool ok = kn == gn && en == gn && (k._errno == EINVAL) == cut && (e._errno == EINVAL) == cut;
                if (ok && kn == 2)
                    ok = (k._errno == 0) == (gbk_cell_ucs(b0, b1) != 0);
                if (ok && k._errno == 0)
                    ok = ki == (kn == 1 ? b0 : b0 << 8 | b1);
                uint32_t u;
                size_t len;
                if (ok && g._errno == 0 && gb2312_desc.inc_to_ucs4(&u, &len, gi) > 0)
                    ok = k._errno == 0 || (b0 == 0xD7 && b1 >= 0xFA);  // GB2312's characters are GBK's,
                                                                       // bar its five private-use cells
                if (!ok)
                    log.add(to_hex(in) + ": GB2312 " + std::to_string(gn) + "/" + std::to_string(g._errno) +
                            ", GBK " + std::to_string(kn) + "/" + std::to_string(k._errno) + ", GB 18030 " +
                            std::to_string(en) + "/" + std::to_string(e._errno));
            }
        }
    }
    EXPECT_EQ(log.count(), 0u) << log.report();
}

TEST(GbkWrite, BytesOfOneInc)
{
    struct row {
        uint32_t inc;
        size_t room;
        int result;
        const char *out;
        int err;
    };
    const row rows[] = {
        {0x41, 1, 1, "41", 0},       {0x41, 0, 0, "", E2BIG},         {0x00, 1, 1, "00", 0},
        {0x80, 1, 1, "80", 0},       {0x80, 0, 0, "", E2BIG},         {0x8140, 2, 2, "81 40", 0},
        {0x8140, 4, 2, "81 40", 0},  {0x8140, 1, 0, "", E2BIG},       {0xFE4F, 2, 2, "FE 4F", 0},
        {0x81308130, 4, 4, "81 30 81 30", 0}, {0x81308130, 3, 0, "", E2BIG},  // no inc GBK reads; still whole
    };
    for (const row &r : rows) {
        SCOPED_TRACE(testing::Message() << std::hex << r.inc << " room " << r.room);
        generic_iconv_state st{};
        unsigned char out[6] = {0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE};
        const int n = gbk_desc.output_char(&st, r.inc, out, r.room);
        EXPECT_EQ(n, r.result);
        const size_t written = n > 0 ? static_cast<size_t>(n) : 0;
        EXPECT_EQ(to_hex(out, written), r.out);
        for (size_t i = written; i < sizeof out; ++i)
            EXPECT_EQ(out[i], 0xEE) << "byte " << i;
        EXPECT_EQ(st._errno, r.err);
    }
}

TEST(GbkMapping, IncToUcs4AtTheEdges)
{
    struct row {
        uint32_t inc;
        int result;
        uint32_t ucs4;  // `untouched`: no value
    };
    const row rows[] = {
        {0x41, 4, 0x41},           {0x7F, 4, 0x7F},           {0x80, 4, 0x20AC},
        {0x8140, 4, 0x4E02},       {0xA1A1, 4, 0x3000},       {0xA1A4, 4, 0x00B7},
        {0xA1AA, 4, 0x2014},       {0xA2A1, 4, 0x2170},       {0xFE4F, 4, 0xFA29},
        {0xA140, 0, untouched},    {0xD7FA, 0, untouched},    {0xFEFE, 0, untouched},  // empty cells
        {0xFF, 0, untouched},      {0x81, 0, untouched},      // no one-byte character
        {0x817F, 0, untouched},    {0x8130, 0, untouched},    {0x80A1, 0, untouched},  // not a cell
        {0xFFA1, 0, untouched},    {0x81308130, 0, untouched}, {0xFFFFFFFF, 0, untouched},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(testing::Message() << std::hex << r.inc);
        uint32_t u = untouched;
        size_t len = 99;
        EXPECT_EQ(gbk_desc.inc_to_ucs4(&u, &len, r.inc), r.result);
        EXPECT_EQ(u, r.ucs4);
        EXPECT_EQ(len, r.result > 0 ? 4u : 99u);
    }
}

TEST(GbkMapping, Ucs4ToIncAtTheEdges)
{
    struct row {
        uint32_t ucs4;
        int result;
        uint32_t inc;  // `untouched`: no identical character
    };
    const row rows[] = {
        {0x0000, 4, 0x00},        {0x007F, 4, 0x7F},        {0x0080, 0, untouched},
        {0x00A4, 4, 0xA1E8},      {0x00B7, 4, 0xA1A4},      {0x2014, 4, 0xA1AA},
        {0x30FB, 0, untouched},   {0x2015, 4, 0xA844},      // GB2312's older values for A1A4, A1AA
        {0x20AC, 4, 0x80},        {0x3000, 4, 0xA1A1},      {0x4E02, 4, 0x8140},
        {0xFA29, 4, 0xFE4F},      {0xFFE5, 4, 0xA3A4},      {0xFFFF, 0, untouched},
        {0xE000, 0, untouched},   {0xE810, 0, untouched},   // no private-use character
        {0xFE10, 0, untouched},   {0x9FB4, 0, untouched},   {0x1E3F, 0, untouched},  // GB 18030's own
        {0xD800, 0, untouched},   {0xDFFF, 0, untouched},   {0x10000, 0, untouched},
        {0x10FFFF, 0, untouched}, {0x110000, 0, untouched}, {0x80004E02, 0, untouched},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(u_plus(r.ucs4));
        uint32_t inc = untouched;
        EXPECT_EQ(gbk_desc.ucs4_to_inc(&inc, &r.ucs4, 4), r.result);
        EXPECT_EQ(inc, r.inc);
    }
}

// Every scalar value GBK has goes to bytes that the reader takes back, as one unit, to the same value;
// every character the reader takes goes back to its own bytes. With the counts, GBK is one to one.
TEST(GbkMapping, EveryCharacterBothWays)
{
    codeset_test::mismatch_log log;
    size_t characters = 0;
    for (uint32_t u = 0; u <= 0x10FFFF; ++u) {
        uint32_t inc = untouched;
        if (gbk_desc.ucs4_to_inc(&inc, &u, 4) == 0)
            continue;
        ++characters;
        generic_iconv_state st{};
        unsigned char mb[4];
        const int n = gbk_desc.output_char(&st, inc, mb, sizeof mb);
        uint32_t back = untouched, value = untouched;
        size_t len;
        if (n <= 0 || gbk_desc.read_char(&st, mb, static_cast<size_t>(n), &back) != n || back != inc ||
            gbk_desc.inc_to_ucs4(&value, &len, back) != 4 || value != u)
            log.add(u_plus(u) + " -> " + to_hex(mb, n > 0 ? static_cast<size_t>(n) : 0));
    }
    EXPECT_EQ(characters, 128u + 1 + 21791);

    size_t cells = 0;
    for (unsigned lead = 0x81; lead <= 0xFE; ++lead) {
        for (unsigned trail = 0x40; trail <= 0xFE; ++trail) {
            const unsigned char mb[2] = {static_cast<unsigned char>(lead), static_cast<unsigned char>(trail)};
            generic_iconv_state st{};
            uint32_t inc = untouched, u = untouched, again = untouched;
            size_t len;
            if (gbk_desc.read_char(&st, mb, 2, &inc) != 2 || st._errno != 0)
                continue;
            ++cells;
            if (gbk_desc.inc_to_ucs4(&u, &len, inc) != 4 || gbk_desc.ucs4_to_inc(&again, &u, 4) != 4 || again != inc)
                log.add(to_hex(mb, 2) + " -> " + u_plus(u));
        }
    }
    EXPECT_EQ(cells, 21791u);
    EXPECT_EQ(log.count(), 0u) << log.report();
}

// GBK extends GB2312 and GB 18030 extends GBK: a character of the smaller codeset is the same character
// at the same bytes in the larger one. GB2312's private-use cells D7FA-D7FE are the exception: GBK
// leaves them empty.
TEST(GbkMapping, SameCharactersAsGb2312AndGb18030)
{
    codeset_test::mismatch_log log;
    for (const gb2312_map &m : unicode_gb2312_tab) {
        const uint32_t lead = (m.gb_code >> 8) | 0x80, trail = (m.gb_code & 0xFF) | 0x80;
        const uint32_t expected = lead == 0xD7 && trail >= 0xFA ? 0 : m.ucs4;
        if (gbk_cell_ucs(lead, trail) != expected)
            log.add("GB2312 " + to_hex(bytes{static_cast<unsigned char>(lead), static_cast<unsigned char>(trail)}) +
                    " " + u_plus(m.ucs4) + ", GBK " + u_plus(gbk_cell_ucs(lead, trail)));
    }
    for (size_t i = 0; i < double_byte_cells; ++i)
        if (gbk_unicode_tab[i] != 0 && gbk_unicode_tab[i] != gb18030_unicode_tab[i])
            log.add("cell " + std::to_string(i) + ": GBK " + u_plus(gbk_unicode_tab[i]) + ", GB 18030 " +
                    u_plus(gb18030_unicode_tab[i]));
    EXPECT_EQ(log.count(), 0u) << log.report();
}

// The engine writes the replacement text and the characters of hex text through ucs4_to_inc and needs
// each to come back as an inc equal to its own value.
TEST(GbkDescriptor, TextsTheEngineWritesMapToThemselves)
{
    std::vector<uint32_t> chars(gbk_desc.non_id_chars, gbk_desc.non_id_chars + gbk_desc.non_id_chars_len / 4);
    for (char c : std::string("ILN-0123456789ABCDEF"))
        chars.push_back(static_cast<unsigned char>(c));
    for (uint32_t c : chars) {
        uint32_t inc = untouched;
        EXPECT_EQ(gbk_desc.ucs4_to_inc(&inc, &c, 4), 4) << u_plus(c);
        EXPECT_EQ(inc, c);
    }
    EXPECT_EQ(gbk_desc.read_wchar, nullptr);
    EXPECT_EQ(gbk_desc.output_wchar, nullptr);
    EXPECT_EQ(gbk_desc.hex_to_int, ascii_hex_to_int);
}

}  // namespace
