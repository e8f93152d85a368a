// ucs4_to_gb2312_inc looks values up through a page index built from unicode_gb2312_tab. Here every
// UCS-4 value it can be given is looked up both through gb2312_desc and by a plain binary search of the
// same table, and the two must agree on the result, on the inc stored and on leaving the inc alone when
// there is no character: all of U+0000-U+10FFFF, the plane above it, and values up to 0xFFFFFFFF whose
// low bits name a table entry or a page the index knows.
#include <gtest/gtest.h>

#include <cstdio>
#include <iterator>
#include <vector>

#include "codeset_support.h"

namespace {

struct gb2312_map {
    uint32_t ucs4;
    uint32_t gb_code;
};

// The module's table, from the same generated file.
constexpr gb2312_map table[] = {
#include "unicode_gb2312_tab.inc"
};

constexpr uint32_t untouched = 0xDEADBEEF;

// The lookup by binary search over indices 0 to 7449, unsigned comparisons, ASCII by its own value.
int search_lookup(uint32_t u, uint32_t *inc)
{
    if (u < 0x80) {
        *inc = u;
        return 4;
    }
    int lo = 0;
    int hi = static_cast<int>(std::size(table)) - 1;
    while (lo <= hi) {
        const int mid = lo + (hi - lo) / 2;
        const uint32_t key = table[mid].ucs4;
        if (u < key) {
            hi = mid - 1;
        } else if (u > key) {
            lo = mid + 1;
        } else {
            const uint32_t lead = (table[mid].gb_code >> 8) | 0x80;
            const uint32_t trail = (table[mid].gb_code & 0xFF) | 0x80;
            *inc = (lead << 8) | trail;
            return 4;
        }
    }
    return 0;
}

struct sweep {
    codeset_test::mismatch_log log;
    size_t found = 0;

    void check(uint32_t u)
    {
        uint32_t expected = untouched;
        const int expected_result = search_lookup(u, &expected);
        uint32_t got = untouched;
        const uint32_t in = u;
        const int result = gb2312_desc.ucs4_to_inc(&got, &in, sizeof in);
        if (result != expected_result || got != expected) {
            char line[96];
            std::snprintf(line, sizeof line, "0x%08X: result %d inc 0x%08X, the search gives %d inc 0x%08X",
                          u, result, got, expected_result, expected);
            log.add(line);
        }
        found += expected_result != 0 && u >= 0x80;
    }
};

TEST(Gb2312PageIndex, AgreesWithTheSearchOnEveryUnicodeValueAndThePlaneAbove)
{
    sweep s;
    for (uint32_t u = 0; u <= 0x11FFFF; ++u)
        s.check(u);
    EXPECT_EQ(s.log.count(), 0u) << s.log.report();
    EXPECT_EQ(s.found, std::size(table));  // every entry was reached, once
}

// Above U+11FFFF: each table key and each page start with high bits added, so that an index that looked
// at the low 16 bits only would answer; and the extremes of the range.
TEST(Gb2312PageIndex, AgreesWithTheSearchOnHighValues)
{
    std::vector<uint32_t> values = {0x00120000, 0x0012FFFF, 0x7FFFFFFF, 0x80000000, 0x80000041,
                                    0xFFFF0000, 0xFFFF4E00, 0xFFFFFFFE, 0xFFFFFFFF};
    const uint32_t high_parts[] = {0x00120000, 0x00FF0000, 0x01000000, 0x10000000,
                                   0x7FFF0000, 0x80000000, 0xFFFF0000};
    for (uint32_t high : high_parts) {
        for (const gb2312_map &m : table)
            values.push_back(high | m.ucs4);
        for (uint32_t page = 0; page <= 0xFF; ++page)
            values.push_back(high | page << 8 | 0x41);
        for (uint32_t ascii = 0; ascii < 0x80; ++ascii)
            values.push_back(high | ascii);
    }
    sweep s;
    for (uint32_t u : values)
        s.check(u);
    EXPECT_EQ(s.log.count(), 0u) << s.log.report();
    EXPECT_EQ(s.found, 0u);
}

}  // namespace
