// The two GB2312 tables, checked as a whole from outside. Unicode -> GB2312: every BMP value is looked up
// through gb2312_desc.ucs4_to_inc, and the hits are compared with the system's GB18030 converter and with
// the layout of GB 2312's rows (which cells carry a character). GB2312 -> Unicode: every two-byte inc
// through gb2312_desc.inc_to_ucs4, against those hits and the same layout.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "codeset_support.h"

namespace {

using codeset_test::bytes;
using codeset_test::u_plus;

struct hit {
    uint32_t ucs4;
    uint32_t inc;
};

// Every value U+0000-U+FFFF through the descriptor; the non-ASCII hits in ascending order of value.
std::vector<hit> non_ascii_hits()
{
    std::vector<hit> hits;
    for (uint32_t u = 0x80; u <= 0xFFFF; ++u) {
        uint32_t inc = 0;
        if (gb2312_desc.ucs4_to_inc(&inc, &u, sizeof u) > 0)
            hits.push_back({u, inc});
    }
    return hits;
}

const std::vector<hit> &hits()
{
    static const std::vector<hit> h = non_ascii_hits();
    return h;
}

TEST(Gb2312Table, AsciiMapsToItself)
{
    for (uint32_t u = 0; u < 0x80; ++u) {
        uint32_t inc = 0xFFFF;
        ASSERT_EQ(gb2312_desc.ucs4_to_inc(&inc, &u, sizeof u), 4) << u_plus(u);
        ASSERT_EQ(inc, u) << u_plus(u);
    }
}

TEST(Gb2312Table, HasExactly7450NonAsciiEntriesInDistinctCells)
{
    EXPECT_EQ(hits().size(), 7450u);
    std::set<uint32_t> cells;
    for (const hit &h : hits())
        cells.insert(h.inc);
    EXPECT_EQ(cells.size(), hits().size()) << "two values share a cell";
}

TEST(Gb2312Table, EveryEntryDecodesUnderSystemGb18030ToItsOwnValue)
{
    codeset_test::system_iconv gb18030_to_ucs4("UCS-4BE", "GB18030");
    codeset_test::mismatch_log log;
    for (const hit &h : hits()) {
        const bytes cell = {static_cast<unsigned char>(h.inc >> 8), static_cast<unsigned char>(h.inc)};
        const std::string where = u_plus(h.ucs4) + " -> " + codeset_test::to_hex(cell);
        if (h.inc > 0xFFFF) {
            log.add(where + ": more than two bytes");
            continue;
        }
        const std::optional<std::string> decoded = gb18030_to_ucs4.convert(codeset_test::as_chars(cell));
        if (!decoded) {
            log.add(where + ": GB18030 refuses these bytes");
            continue;
        }
        const std::string expected = {static_cast<char>(h.ucs4 >> 24), static_cast<char>(h.ucs4 >> 16),
                                      static_cast<char>(h.ucs4 >> 8), static_cast<char>(h.ucs4)};
        if (*decoded != expected)
            log.add(where + ": GB18030 reads " + icv_test::hex(*decoded));
    }
    EXPECT_EQ(log.count(), 0u) << log.report();
}

TEST(Gb2312Table, EntriesPerLeadByteFollowTheRowLayout)
{
    // Every hit lies in a cell of the layout, and every cell of the layout is hit.
    std::map<unsigned, unsigned> per_lead;
    codeset_test::mismatch_log outside;
    for (const hit &h : hits()) {
        const unsigned lead = h.inc >> 8;
        const unsigned trail = h.inc & 0xFF;
        if (h.inc > 0xFFFF || !codeset_test::is_gb2312_cell(lead, trail))
            outside.add(u_plus(h.ucs4) + " -> " + codeset_test::to_hex({static_cast<unsigned char>(lead),
                                                                   static_cast<unsigned char>(trail)}));
        ++per_lead[lead];
    }
    EXPECT_EQ(outside.count(), 0u) << "entries outside GB 2312's cells: " << outside.report();

    for (const codeset_test::lead_row &row : codeset_test::gb2312_layout()) {
        unsigned cells_per_lead = 0;
        for (const codeset_test::trail_range &t : row.trails)
            cells_per_lead += t.last - t.first + 1;
        ASSERT_EQ(cells_per_lead, row.entries_per_lead) << "layout row " << std::hex << row.lead_first;
        for (unsigned lead = row.lead_first; lead <= row.lead_last; ++lead)
            EXPECT_EQ(per_lead[lead], row.entries_per_lead) << "lead byte " << std::hex << lead;
    }
}

TEST(Gb2312Table, PrivateUseCellsAndValuesWithoutAnEntry)
{
    struct row {
        uint32_t ucs4;
        uint32_t inc;  // 0: no entry
    };
    const row rows[] = {
        {0xE80F, 0},      {0xE810, 0xD7FA}, {0xE811, 0xD7FB}, {0xE812, 0xD7FC},
        {0xE813, 0xD7FD}, {0xE814, 0xD7FE}, {0xE815, 0},
        {0x30FB, 0},  // the older mapping's A1A4 (here U+00B7)
        {0x2015, 0},  // the older mapping's A1AA (here U+2014)
        {0x2170, 0},  // GBK's A2A1
        {0x20AC, 0},  // GB 18030's A2E3
        {0x0251, 0},  // GB 18030's A8BB
    };
    std::map<uint32_t, uint32_t> by_value;
    for (const hit &h : hits())
        by_value[h.ucs4] = h.inc;
    for (const row &r : rows) {
        SCOPED_TRACE(u_plus(r.ucs4));
        const auto it = by_value.find(r.ucs4);
        EXPECT_EQ(it == by_value.end() ? 0 : it->second, r.inc);
    }
}

// ---------------------------------------------------------------------------------------------------
// GB2312 -> Unicode

constexpr uint32_t untouched = 0x5A5A5A5A;

struct ucs4_result {
    int result;
    uint32_t ucs4;
    size_t len;
};

ucs4_result inc_to_ucs4(uint32_t inc)
{
    ucs4_result r{0, untouched, 99};
    r.result = gb2312_desc.inc_to_ucs4(&r.ucs4, &r.len, inc);
    return r;
}

TEST(Gb2312InverseTable, EveryEntryComesBackFromItsCell)
{
    codeset_test::mismatch_log log;
    for (const hit &h : hits()) {
        const ucs4_result r = inc_to_ucs4(h.inc);
        if (r.result != 4 || r.ucs4 != h.ucs4 || r.len != 4)
            log.add(u_plus(h.ucs4) + " -> " + codeset_test::to_hex({static_cast<unsigned char>(h.inc >> 8),
                                                                   static_cast<unsigned char>(h.inc)}) +
                    " -> " + std::to_string(r.result) + " " + u_plus(r.ucs4));
    }
    EXPECT_EQ(log.count(), 0u) << log.report();
}

TEST(Gb2312InverseTable, AsciiIncsAreThemselves)
{
    for (uint32_t inc = 0; inc < 0x80; ++inc) {
        const ucs4_result r = inc_to_ucs4(inc);
        EXPECT_EQ(r.result, 4) << inc;
        EXPECT_EQ(r.ucs4, inc);
        EXPECT_EQ(r.len, 4u);
    }
}

TEST(Gb2312InverseTable, ExactlyTheLayoutsCellsHaveAValueAndItMapsBackToThem)
{
    // Every inc of two bytes, so that empty cells (AA A1), leads F8-FF (F8 A1), bytes outside A1-FE and
    // byte pairs whose index falls inside the table (A3 41 on A1FD, A0 FF on A1A1) are all covered.
    codeset_test::mismatch_log log;
    size_t values = 0, empty_cells = 0;
    for (uint32_t inc = 0x100; inc <= 0xFFFF; ++inc) {
        const unsigned lead = inc >> 8, trail = inc & 0xFF;
        const bool cell = lead >= 0xA1 && lead <= 0xF7 && trail >= 0xA1 && trail <= 0xFE;
        const bool expected = cell && codeset_test::is_gb2312_cell(lead, trail);
        empty_cells += cell && !expected;
        const ucs4_result r = inc_to_ucs4(inc);
        const std::string where = codeset_test::to_hex({static_cast<unsigned char>(lead),
                                                        static_cast<unsigned char>(trail)});
        if (!expected) {
            if (r.result > 0 || r.ucs4 != untouched || r.len != 99)
                log.add(where + ": no character, yet " + std::to_string(r.result) + " " + u_plus(r.ucs4));
            continue;
        }
        ++values;
        uint32_t back = untouched;
        if (r.result != 4 || r.len != 4 || r.ucs4 == 0 || gb2312_desc.ucs4_to_inc(&back, &r.ucs4, 4) != 4 ||
            back != inc)
            log.add(where + ": " + std::to_string(r.result) + " " + u_plus(r.ucs4) + ", back to inc " +
                    u_plus(back).substr(2));
    }
    EXPECT_EQ(log.count(), 0u) << log.report();
    EXPECT_EQ(values, 7450u);
    EXPECT_EQ(empty_cells, 728u);
}

}  // namespace
