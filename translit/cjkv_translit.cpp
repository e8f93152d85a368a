// The transliteration module cjkv_translit: for a character GB2312 lacks, a short sequence of characters
// GB2312 has (traditional -> simplified ideographs, compatibility forms -> their plain letters, Latin
// letters with marks -> ASCII). The engine loads it with dlopen and calls `transliterate` for each
// character it cannot write; nothing else is exported. Stateless and reentrant: the data is constant and
// a lookup reads three tables, whatever the character.
#include <array>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <type_traits>

#include "generic_iconv.h"

namespace {

constexpr size_t MAX_RESULT = 8;  // UCS-4 values in the engine's result area

struct translit_entry {
    uint32_t ucs4;
    uint16_t offset;  // first value in translit_pool
    uint8_t len;      // number of values, 1 to MAX_RESULT
};

#include "cjkv_translit_tab.inc"

constexpr size_t ENTRIES = std::size(translit_tab);
constexpr size_t POOL = std::size(translit_pool);
constexpr size_t PAGE = 256;

constexpr bool entries_well_formed()
{
    for (size_t i = 0; i < ENTRIES; ++i) {
        const translit_entry &e = translit_tab[i];
        if (i > 0 && translit_tab[i - 1].ucs4 >= e.ucs4)
            return false;
        // Only the Basic Multilingual Plane reaches us through UCS-2; below U+0080 is ASCII.
        if (e.ucs4 < 0x80 || e.ucs4 > 0xFFFF)
            return false;
        if (e.len == 0 || e.len > MAX_RESULT || e.offset + e.len > POOL)
            return false;
    }
    return true;
}

// The engine writes "?" for a character without a transliteration; a result holding "?" would hide that.
constexpr bool pool_free_of_question_marks()
{
    for (uint32_t v : translit_pool)
        if (v == '?')
            return false;
    return true;
}

static_assert(ENTRIES > 0 && ENTRIES < 0xFFFF);
static_assert(entries_well_formed());
static_assert(pool_free_of_question_marks());

constexpr size_t pages_in_use()
{
    size_t n = 0;
    for (size_t i = 0; i < ENTRIES; ++i)
        if (i == 0 || translit_tab[i].ucs4 / PAGE != translit_tab[i - 1].ucs4 / PAGE)
            ++n;
    return n;
}

constexpr size_t BLOCKS = pages_in_use() + 1;  // block 0 is the empty page
static_assert(BLOCKS <= 256);

// Two-level index over the BMP: page_block[c / 256] picks a block, block[c % 256] holds the index + 1 of
// c's entry (0: no entry). Built from translit_tab at compile time.
struct page_index {
    std::array<uint8_t, PAGE> page_block{};
    std::array<std::array<uint16_t, PAGE>, BLOCKS> blocks{};
};

constexpr page_index make_index()
{
    page_index ix;
    size_t block = 0;
    for (size_t i = 0; i < ENTRIES; ++i) {
        const uint32_t c = translit_tab[i].ucs4;
        if (i == 0 || c / PAGE != translit_tab[i - 1].ucs4 / PAGE)
            ix.page_block[c / PAGE] = static_cast<uint8_t>(++block);
        ix.blocks[block][c % PAGE] = static_cast<uint16_t>(i + 1);
    }
    return ix;
}

constexpr page_index translit_index = make_index();

constexpr const translit_entry *lookup(uint32_t c)
{
    if (c >= PAGE * PAGE)
        return nullptr;
    const uint16_t slot = translit_index.blocks[translit_index.page_block[c / PAGE]][c % PAGE];
    return slot ? &translit_tab[slot - 1] : nullptr;
}

constexpr bool index_finds_every_entry()
{
    for (const translit_entry &e : translit_tab)
        if (lookup(e.ucs4) != &e)
            return false;
    return lookup(0x41) == nullptr && lookup(0x10000) == nullptr;
}

static_assert(index_finds_every_entry());

}  // namespace

// One character in (`ucs4`, `ucs4_len` bytes: 4), its transliteration out: up to 8 UCS-4 values in
// `result` and their length in bytes in `result_len`. Returns 0, touching neither, when there is none.
extern "C" ICV_EXPORT int transliterate(uint32_t *result, size_t *result_len, const uint32_t *ucs4, size_t ucs4_len)
{
    if (ucs4 == nullptr || ucs4_len != sizeof(uint32_t))
        return 0;
    const translit_entry *e = lookup(*ucs4);
    if (e == nullptr)
        return 0;
    for (size_t i = 0; i < e->len; ++i)
        result[i] = translit_pool[e->offset + i];
    *result_len = e->len * sizeof(uint32_t);
    return 1;
}

static_assert(std::is_same_v<decltype(&transliterate), translit_func>,
              "transliterate must have the engine's calling convention");
