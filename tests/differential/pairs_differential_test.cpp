// The other pairs' modules (GB2312 -> UCS-2BE, UTF-8 -> GB2312, GBK -> UTF-8, GB 18030 -> UCS-2BE, ...),
// each with its shipped binding and its bulk runs, against the same engine reached only through the pair's descriptors
// (descriptor_pair.cpp), call for call as in differential_test.cpp (twin.h, script.h): the catalogs in
// the pair's source codeset cut into pieces of every small size with rooms that keep running out, and
// seeded random conversations and one-shot conversions of text built from what takes different paths
// in a run: ASCII blocks, characters of every length (GB 18030's four-byte codes among them), characters
// the target lacks, NUL, illegal and incomplete sequences of each shape, byte-order marks, hex text,
// under every flag word. UTF-16 text comes in its three forms: UTF-16LE, UTF-16BE, and UTF-16 after
// either mark or none.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "script.h"
#include "ucs2be.h"
#include "utf16.h"
#include "utf8.h"

namespace {

using namespace differential;

enum class source { gb2312, utf8, gbk, gb18030, ucs2be, utf16, utf16le, utf16be };

bool is_utf16(source from) { return from == source::utf16 || from == source::utf16le || from == source::utf16be; }

// The order of UTF-16 text that the tests write in a source form: UTF-16's after its mark FF FE
// (start_of_text), the form Windows writes.
icv_test::byte_order utf16_order(source from)
{
    return from == source::utf16be ? icv_test::byte_order::big : icv_test::byte_order::little;
}

// What a text written by the tests starts with: UTF-16's mark of its order, else nothing.
std::string start_of_text(source from) { return from == source::utf16 ? "\xFF\xFE" : ""; }

// ASCII text as characters of the source codeset.
std::string in_source(source from, std::string_view ascii)
{
    if (is_utf16(from)) {
        std::string s;
        for (const char c : ascii)
            icv_test::put_utf16_unit(s, static_cast<unsigned char>(c), utf16_order(from));
        return s;
    }
    return from == source::ucs2be ? icv_test::ucs2be(ascii) : std::string(ascii);
}

// The most bytes of a character, and the bytes feed_in_chunks steps over an illegal sequence by.
size_t longest_char(source from) { return from == source::ucs2be ? 2 : 4; }
size_t illegal_step(source from) { return from == source::ucs2be || is_utf16(from) ? 2 : 1; }

struct pair_case {
    const char *binding;
    source from;
    const char *corpus;  // the catalogs in the source codeset
};

void PrintTo(const pair_case &p, std::ostream *os) { *os << p.binding; }

// Under memcheck the three UTF-16 forms of a pair with the same other codeset share its work: each
// does one part of it (part `part` of `parts`: every third case, flag word, offset), so that the three
// together cost what one pair costs there. Their code differs only in the byte order and the mark, which
// every part meets; the native runs do all the work for every form.
struct share {
    size_t part = 0, parts = 1;
    bool mine(size_t i) const { return i % parts == part; }
};

share memcheck_share(const pair_case &p)
{
    if (work_divisor() == 1)
        return {};
    const std::string_view binding(p.binding);
    const size_t percent = binding.find('%');
    for (const std::string_view side : {binding.substr(0, percent), binding.substr(percent + 1)}) {
        if (side == "UTF-16")
            return {0, 3};
        if (side == "UTF-16LE")
            return {1, 3};
        if (side == "UTF-16BE")
            return {2, 3};
    }
    return {};
}

// Every shipped binding but UCS-2BE%GB2312 (differential_test.cpp), from the build's list.
constexpr pair_case pairs[] = {
#define ICV_DIFFERENTIAL_PAIR(binding, from, corpus) {binding, source::from, corpus},
#include "differential_pairs.inc"
#undef ICV_DIFFERENTIAL_PAIR
};

std::string module_file(const char *dir, const pair_case &p) { return std::string(dir) + "/" + p.binding + ".so"; }

// The pair's two modules, or none when this build has no module for it.
bool have_modules(const pair_case &p)
{
    return std::filesystem::exists(module_file(DIRECT_DIR, p)) && std::filesystem::exists(module_file(DESCRIPTOR_DIR, p));
}

twin make_twin(const pair_case &p)
{
    return twin(loaded_module::shared(module_file(DIRECT_DIR, p)), loaded_module::shared(module_file(DESCRIPTOR_DIR, p)));
}

std::string pair_name(const ::testing::TestParamInfo<pair_case> &info)
{
    std::string name;
    for (const char *c = info.param.binding; *c; ++c)
        name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
    return name;
}

// ---------------------------------------------------------------------------------------------------
// Real text

// A text in a heap block of exactly its size, so that a read past the end of the input is seen (by
// AddressSanitizer) where a call's input ends with the text.
struct corpus {
    std::unique_ptr<char[]> block;
    size_t size = 0;
    // All of it, or its beginning under memcheck.
    std::string_view text() const
    {
        return {block.get(), work_divisor() == 1 ? size : size / work_divisor() & ~size_t{1}};
    }
};

corpus read_corpus(const std::filesystem::path &path)
{
    std::ifstream f(path, std::ios::binary);
    if (!f)
        throw std::runtime_error("cannot read " + path.string());
    const std::string bytes{std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
    corpus c{std::make_unique<char[]>(bytes.size()), bytes.size()};
    std::memcpy(c.block.get(), bytes.data(), bytes.size());
    return c;
}

constexpr int corpus_flags[] = {
    0,
    ICVF_TRANSLIT | ICVF_STOP_NON_ID,
    ICVF_HEX_NON_ID | ICVF_HEX_ILLEGAL,
    ICVF_DROP_NON_ID | ICVF_DROP_ILLEGAL,
    ICVF_UNHEX_ILLEGAL | ICVF_UNHEX_NON_ID,
};

class PairCorpus : public ::testing::TestWithParam<pair_case> {};

TEST_P(PairCorpus, SameCallsInBothModules)
{
    const pair_case &p = GetParam();
    if (!have_modules(p))
        GTEST_SKIP() << "no module for " << p.binding << " in this build";
    const corpus c = read_corpus(std::filesystem::path(CORPUS_DIR) / p.corpus);
    twin t = make_twin(p);
    const share mine = memcheck_share(p);
    for (size_t f = 0; f < std::size(corpus_flags); ++f) {
        if (!mine.mine(f))
            continue;
        const int flags = corpus_flags[f];
        SCOPED_TRACE("flags " + std::to_string(flags));
        // The whole text in one call, then in rooms that keep running out, chunks of sizes that meet
        // every offset of a 16-byte block, then one-shot with too little room.
        ASSERT_TRUE(t.open(flags, true)) << t.failure();
        t.convert(c.text(), ample_room(c.text().size()), 1, 3);
        closing_reset(t, reset_form{}, 0, nullptr);
        for (size_t chunk : {size_t{1}, size_t{7}, size_t{31}, size_t{33}, size_t{4096}}) {
            ASSERT_TRUE(t.open(flags, true)) << t.failure();
            const size_t part = std::min(c.text().size(), chunk < 64 ? 64 * 1024 : c.text().size());
            // Characters of up to four bytes; an illegal sequence is stepped over a byte (a unit) at a
            // time.
            feed_in_chunks(t, c.text().substr(0, part), chunk, longest_char(p.from), illegal_step(p.from));
        }
        t.iconvstr(c.text(), ample_room(c.text().size()), flags, 0, 0);
        t.iconvstr(c.text(), c.text().size() / 3, flags | ICVF_SUBST_ILLEGAL, 1, 1);
        ASSERT_TRUE(t.ok()) << t.failure();
    }
}

INSTANTIATE_TEST_SUITE_P(Pairs, PairCorpus, ::testing::ValuesIn(pairs), pair_name);

// ---------------------------------------------------------------------------------------------------
// Hex text where a run under restoration has to stop

// Text of hanzi and ASCII in the pair's source codeset, `bytes` long: it may end inside a character
// (in UTF-16 inside a unit or between the two of a pair).
std::string filler(source from, size_t bytes)
{
    // GB2312's bytes are the same characters in GBK and GB 18030.
    const std::string ucs2be_piece = icv_test::ucs2be(u"\u4E2Dab c\u6587");
    const std::string utf16_piece = icv_test::utf16(U"\u4E2Dab c\u6587\U00020000", utf16_order(from));
    const std::string_view piece = from == source::utf8     ? std::string_view("\xE4\xB8\xAD" "ab c\xE6\x96\x87")
                                   : from == source::ucs2be ? std::string_view(ucs2be_piece)
                                   : is_utf16(from)         ? std::string_view(utf16_piece)
                                                            : std::string_view("\xD6\xD0" "ab c\xCE\xC4");
    std::string s;
    while (s.size() < bytes)
        s += piece;
    s.resize(bytes);
    return s;
}

// Hex text and what only looks like its beginning, each placed after fillers whose lengths meet every
// offset of the look's blocks (16 to 128 bytes) and its window (4096 bytes), at the end of the text
// or before more of it, converted in one call and in pieces that cut it anywhere.
TEST_P(PairCorpus, HexTextAtBlockEdges)
{
    const pair_case &p = GetParam();
    if (!have_modules(p))
        GTEST_SKIP() << "no module for " << p.binding << " in this build";
    static constexpr std::string_view hex_texts[] = {
        "IL--41", "NI--E4NI--B8NI--AD", "IL", "NI", "I", "N", "IIL--7F", "NNI--30", "IL-", "NI--4",
    };
    // Every offset, or under memcheck the first of each eight.
    std::vector<size_t> offsets;
    for (size_t n = 0; n <= 140; n += work_divisor())
        offsets.push_back(n);
    for (size_t n = 4096 - 70; n <= 4096 + 6; n += work_divisor())
        offsets.push_back(n);
    const share mine = memcheck_share(p);
    std::vector<size_t> my_offsets;
    for (size_t i = 0; i < offsets.size(); ++i)
        if (mine.mine(i))
            my_offsets.push_back(offsets[i]);
    twin t = make_twin(p);
    for (int flags : {int{ICVF_UNHEX_ILLEGAL | ICVF_UNHEX_NON_ID}, int{ICVF_UNHEX_ILLEGAL},
                      int{ICVF_UNHEX_NON_ID | ICVF_DROP_ILLEGAL}}) {
        for (std::string_view hex : hex_texts) {
            for (size_t offset : my_offsets) {
                // Nothing after it, a cut character, more text.
                for (size_t tail : {size_t{0}, size_t{1}, size_t{40}}) {
                    SCOPED_TRACE("flags " + std::to_string(flags) + ", \"" + std::string(hex) + "\" after " +
                                 std::to_string(offset) + " bytes, " + std::to_string(tail) + " after it");
                    const std::string text =
                        start_of_text(p.from) + filler(p.from, offset) + in_source(p.from, hex) + filler(p.from, tail);
                    ASSERT_TRUE(t.open(flags, true)) << t.failure();
                    t.convert(text, ample_room(text.size()), 0, 0);
                    closing_reset(t, reset_form{}, 64, nullptr);
                    if (offset < 100) {
                        for (size_t chunk : {size_t{3}, size_t{17}}) {
                            ASSERT_TRUE(t.open(flags, true)) << t.failure();
                            feed_in_chunks(t, text, chunk, longest_char(p.from), illegal_step(p.from));
                        }
                    }
                    ASSERT_TRUE(t.ok()) << t.failure();
                }
            }
        }
    }
}

// ---------------------------------------------------------------------------------------------------
// Seeded random conversations

class generator : public seeded_choices {
public:
    generator(uint64_t seed, source from) : seeded_choices(seed), from_(from) {}

    int flag_word()
    {
        static constexpr int bits[] = {ICVF_DROP_NUL,     ICVF_SUBST_ILLEGAL, ICVF_DROP_ILLEGAL,
                                       ICVF_HEX_ILLEGAL,  ICVF_UNHEX_ILLEGAL, ICVF_DROP_NON_ID,
                                       ICVF_HEX_NON_ID,   ICVF_UNHEX_NON_ID,  ICVF_TRANSLIT,
                                       ICVF_STOP_NON_ID};
        int flags = 0;
        const size_t chosen = below(1u << std::size(bits));
        for (size_t i = 0; i < std::size(bits); ++i)
            if (chosen & (size_t{1} << i))
                flags |= bits[i];
        // Half of the words without the restoration flags, under which the runs stop at hex text.
        if (one_in(2))
            flags &= ~(ICVF_UNHEX_ILLEGAL | ICVF_UNHEX_NON_ID);
        if (one_in(3))
            flags &= ~(ICVF_DROP_ILLEGAL | ICVF_DROP_NON_ID);
        return flags;
    }

    std::string text()
    {
        std::string s;
        if (is_utf16(from_))
            utf16_start(s);
        for (size_t n = below(25); n > 0; --n) {
            switch (from_) {
            case source::gb2312: gb2312_token(s); break;
            case source::utf8: utf8_token(s); break;
            case source::gbk: gbk_token(s); break;
            case source::gb18030: gb18030_token(s); break;
            case source::ucs2be: ucs2be_token(s); break;
            case source::utf16:
            case source::utf16le:
            case source::utf16be: utf16_token(s); break;
            }
        }
        return s;
    }

    sequence conversation()
    {
        sequence s;
        s.flags = flag_word();
        s.open_attr = !one_in(4);
        s.text = text();
        for (size_t n = below(13); n > 0; --n)
            s.steps.push_back(next_step(s.text.size()));
        s.final_room = pick({size_t{0}, size_t{1}, size_t{2}, size_t{3}, size_t{64}});
        return s;
    }

    one_shot one_shot_call()
    {
        one_shot c;
        c.text = text();
        const size_t n = c.text.size();
        c.room = pick({size_t{0}, size_t{1}, size_t{2}, size_t{3}, below(24), n / 2, n, n + 1, 2 * n, ample_room(n)});
        c.flag = flag_word();
        c.in_align = static_cast<uint8_t>(below(16));
        c.out_align = static_cast<uint8_t>(below(16));
        return c;
    }

private:
    void ascii_run(std::string &s, size_t length)
    {
        for (size_t i = 0; i < length; ++i)
            s += one_in(40) ? pick({'\0', '\t', '\n', '\x7F'}) : static_cast<char>(0x20 + below(0x5F));
    }

    static void bytes(std::string &s, std::initializer_list<unsigned> list)
    {
        for (unsigned b : list)
            s += static_cast<char>(b);
    }

    static constexpr std::string_view hex_texts[] = {
        "IL--D8", "NI--20", "NI--4a", "IL--ff", "NI--e4NI--b8NI--ad", "NI--4G", "NI-", "IL--", "IL--NI--20", "NI--",
        "IL", "NI", "I", "N", "NNI--42", "IIL--7F",
    };

    // Long ASCII runs, often of lengths about a multiple of 16 bytes.
    void ascii_token(std::string &s)
    {
        ascii_run(s, one_in(2) ? 16 * (1 + below(4)) + below(3) - 1 : 1 + below(40));
    }

    void gb2312_token(std::string &s)
    {
        switch (below(14)) {
        case 0:
        case 1:
        case 2:
            ascii_token(s);
            break;
        case 3:
        case 4:
        case 5:
            // Hanzi of rows 16-87 (D7FA-D7FE are empty).
            for (size_t n = 1 + below(8); n > 0; --n)
                bytes(s, {static_cast<unsigned>(0xB0 + below(0xF8 - 0xB0)), static_cast<unsigned>(0xA1 + below(94))});
            break;
        case 6:
            // Symbols, full-width forms, kana, Greek, Cyrillic, pinyin, box drawing: rows 1-9.
            bytes(s, {static_cast<unsigned>(0xA1 + below(9)), static_cast<unsigned>(0xA1 + below(94))});
            break;
        case 7:
            // Empty cells: rows 10-15, the end of row 55, row 2's beginning.
            bytes(s, pick({std::initializer_list<unsigned>{0xAA, 0xA1}, {0xAF, 0xFE}, {0xD7, 0xFA}, {0xA2, 0xA1}}));
            break;
        case 8:
            // Illegal: bytes that start no unit, GBK's two-byte and GB 18030's four-byte shapes, the latter
            // broken, and first bytes before a byte that no unit takes (read again by itself).
            bytes(s, pick({std::initializer_list<unsigned>{0x80}, {0xA0}, {0xFF}, {0xF8, 0xA1}, {0xB0, 0x41},
                           {0x81, 0x40}, {0xB0, 0x80}, {0xB0, 0xFF}, {0xA1, 0xA0}, {0x81, 0x30, 0x81, 0x30},
                           {0xFE, 0x39, 0xFE, 0x39}, {0xB0, 0x30}, {0xB0, 0x39, 0xB0}, {0xB0, 0x0A}}));
            break;
        case 9:
            s += '\0';
            break;
        case 10:
        case 11:
            s += pick(hex_texts);
            break;
        case 12:
            // A first byte 81-FE, last of the text or before more of it.
            bytes(s, {static_cast<unsigned>(0x81 + below(0xFF - 0x81))});
            break;
        default:
            bytes(s, {static_cast<unsigned>(below(256)), static_cast<unsigned>(below(256))});
            break;
        }
    }

    // A trail byte of GBK and GB 18030: 40-7E or 80-FE.
    unsigned trail()
    {
        return static_cast<unsigned>(one_in(3) ? 0x40 + below(0x3F) : 0x80 + below(0x7F));
    }

    // Illegal in both GBK and GB 18030: bytes that start no unit, first bytes before a byte that no unit
    // takes (read again by itself), the four-byte shape broken after two or three bytes.
    void double_byte_illegal(std::string &s)
    {
        bytes(s, pick({std::initializer_list<unsigned>{0xFF}, {0x81, 0x7F}, {0xFE, 0xFF}, {0xB0, 0x0A},
                       {0xB0, 0x20}, {0x81, 0x30, 0x41}, {0x81, 0x39, 0x7F}, {0x81, 0x30, 0x81, 0x41},
                       {0x90, 0x30, 0xFE, 0xFF}, {0xD6, 0x00}}));
    }

    void gbk_token(std::string &s)
    {
        switch (below(15)) {
        case 0:
        case 1:
        case 2:
            ascii_token(s);
            break;
        case 3:
        case 4:
            // GB2312's hanzi rows.
            for (size_t n = 1 + below(8); n > 0; --n)
                bytes(s, {static_cast<unsigned>(0xB0 + below(0xF8 - 0xB0)), static_cast<unsigned>(0xA1 + below(94))});
            break;
        case 5:
        case 6:
            // Beyond GB2312: leads 81-A0 (every trail), leads AA-FE with trails 40-A0, where a few cells
            // near the end are empty.
            for (size_t n = 1 + below(8); n > 0; --n) {
                if (one_in(2))
                    bytes(s, {static_cast<unsigned>(0x81 + below(0x20)), trail()});
                else
                    bytes(s, {static_cast<unsigned>(0xAA + below(0x55)),
                              static_cast<unsigned>(one_in(3) ? 0x40 + below(0x3F) : 0x80 + below(0x21))});
            }
            break;
        case 7:
            // Symbols: rows A1-A9, empty cells among them.
            bytes(s, {static_cast<unsigned>(0xA1 + below(9)), trail()});
            break;
        case 8:
            // U+20AC, one byte; empty cells (the user-defined areas, D7FA, the last cell).
            bytes(s, pick({std::initializer_list<unsigned>{0x80}, {0x80, 0x80}, {0xA1, 0x40}, {0xAA, 0xA1},
                           {0xF8, 0xA1}, {0xD7, 0xFA}, {0xFE, 0xFE}, {0xA2, 0xAB}}));
            break;
        case 9:
            // Illegal: the four-byte shape, one unit of four bytes in GBK.
            if (one_in(2))
                bytes(s, pick({std::initializer_list<unsigned>{0x81, 0x30, 0x81, 0x30}, {0x95, 0x32, 0x82, 0x36},
                               {0xFE, 0x39, 0xFE, 0x39}}));
            else
                double_byte_illegal(s);
            break;
        case 10:
            s += '\0';
            break;
        case 11:
        case 12:
            s += pick(hex_texts);
            break;
        case 13:
            // A first byte 81-FE, last of the text or before more of it; the four-byte shape cut short.
            bytes(s, pick({std::initializer_list<unsigned>{static_cast<unsigned>(0x81 + below(0x7E))}, {0x81, 0x30},
                           {0x81, 0x30, 0x81}}));
            break;
        default:
            bytes(s, {static_cast<unsigned>(below(256)), static_cast<unsigned>(below(256))});
            break;
        }
    }

    // The four bytes of GB 18030's four-byte code of linear number `n`.
    static void four_bytes(std::string &s, uint32_t n)
    {
        bytes(s, {0x81 + n / 12600, 0x30 + n / 1260 % 10, 0x81 + n / 10 % 126, 0x30 + n % 10});
    }

    void gb18030_token(std::string &s)
    {
        // The Basic Multilingual Plane's four-byte codes end at 84 31 A4 39 (39419), U+10000 is
        // 90 30 81 30 (189000) and U+10FFFF E3 32 9A 35; CJK Extension B begins at U+20000.
        constexpr uint32_t bmp_end = 39420, supplementary = 189000;
        switch (below(16)) {
        case 0:
        case 1:
        case 2:
            ascii_token(s);
            break;
        case 3:
        case 4:
        case 5:
            // Two-byte codes, every one a character: all over the area, and GB2312's hanzi rows.
            for (size_t n = 1 + below(8); n > 0; --n) {
                if (one_in(2))
                    bytes(s, {static_cast<unsigned>(0x81 + below(0x7E)), trail()});
                else
                    bytes(s, {static_cast<unsigned>(0xB0 + below(0xF8 - 0xB0)),
                              static_cast<unsigned>(0xA1 + below(94))});
            }
            break;
        case 6:
            // Four-byte codes of the Basic Multilingual Plane: U+0080, U+FFFE and U+FFFF (UCS-2BE lacks
            // both), U+FEFF (a character here, not a byte-order mark), 81 35 F4 37 (U+E7C7, which A8BC
            // gave up for U+1E3F) among them.
            for (size_t n = 1 + below(3); n > 0; --n)
                four_bytes(s, one_in(4) ? pick({0u, bmp_end - 2, bmp_end - 1, 39263u, 0x1D21u})
                                        : static_cast<uint32_t>(below(bmp_end)));
            break;
        case 7:
            // Beyond it (a character UCS-2BE lacks): CJK Extension B, anywhere up to U+10FFFF.
            for (size_t n = 1 + below(3); n > 0; --n)
                four_bytes(s, supplementary + (one_in(2) ? 0x10000 + static_cast<uint32_t>(below(0xA6E0))
                                                        : static_cast<uint32_t>(below(0x100000))));
            break;
        case 8:
            // Illegal: 80 and FF, four-byte codes of no character (the stretch between the planes' codes,
            // past U+10FFFF).
            if (one_in(2))
                bytes(s, pick({std::initializer_list<unsigned>{0x80}, {0xFF}, {0x84, 0x31, 0xA5, 0x30},
                               {0x8F, 0x39, 0xFE, 0x39}, {0xE3, 0x32, 0x9A, 0x36}, {0xFE, 0x39, 0xFE, 0x39}}));
            else
                double_byte_illegal(s);
            break;
        case 9:
            s += '\0';
            break;
        case 10:
        case 11:
            s += pick(hex_texts);
            break;
        case 12:
            // A first byte, last of the text or before more of it; a four-byte code cut short.
            bytes(s, pick({std::initializer_list<unsigned>{static_cast<unsigned>(0x81 + below(0x7E))}, {0x81, 0x30},
                           {0x90, 0x30, 0x81}}));
            break;
        default:
            bytes(s, {static_cast<unsigned>(below(256)), static_cast<unsigned>(below(256))});
            break;
        }
    }

    void utf8_token(std::string &s)
    {
        // In GB2312, of two and three bytes; not in GB2312, with and without a transliteration.
        static constexpr uint32_t in_gb2312[] = {0x4E2D, 0x6587, 0x5B57, 0x554A, 0x9F44, 0x00B7, 0x00A4, 0x2014,
                                                 0x3000, 0xFF01, 0x0391, 0x044F, 0xE810, 0xFFE5};
        static constexpr uint32_t lacking[] = {0x570B, 0x8A9E, 0x00E9, 0x00C5, 0x20AC, 0x00A9, 0xAC00,
                                               0x30FB, 0x0080, 0x00A0, 0xFFFE, 0xFFFF, 0x0800};
        switch (below(16)) {
        case 0:
        case 1:
        case 2:
            ascii_token(s);
            break;
        case 3:
        case 4:
        case 5:
            for (size_t n = 1 + below(8); n > 0; --n)
                icv_test::append_utf8(s, one_in(3) ? static_cast<uint32_t>(0x4E00 + below(0x9FA6 - 0x4E00))
                                                   : pick(in_gb2312));
            break;
        case 6:
            icv_test::append_utf8(s, pick(lacking));
            break;
        case 7:
            // Four bytes, and the byte-order mark (dropped only at the start of the text).
            icv_test::append_utf8(s, pick({0x1F600u, 0x20000u, 0x10FFFFu, 0xFEFFu}));
            break;
        case 8:
            // Illegal: overlong, surrogate, above U+10FFFF, stray continuation, bytes never in UTF-8.
            bytes(s, pick({std::initializer_list<unsigned>{0xC0, 0x80}, {0xC1, 0xBF}, {0xE0, 0x80, 0x80},
                           {0xE0, 0x9F, 0xBF}, {0xED, 0xA0, 0x80}, {0xF4, 0x90, 0x80, 0x80}, {0x80}, {0xBF},
                           {0xF5}, {0xFF}, {0xF0, 0x80, 0x80, 0x80}}));
            break;
        case 9:
            // Incomplete, at the end of the text or before more of it.
            bytes(s, pick({std::initializer_list<unsigned>{0xE4, 0xB8}, {0xE4}, {0xC2}, {0xF0, 0x9F, 0x98}}));
            break;
        case 10:
            s += '\0';
            break;
        case 11:
        case 12:
            s += pick(hex_texts);
            break;
        case 13:
            icv_test::append_utf8(s, static_cast<uint32_t>(below(0x10000)) & ~0x800u);
            break;
        default:
            bytes(s, {static_cast<unsigned>(below(256)), static_cast<unsigned>(below(256))});
            break;
        }
    }

    void ucs2be_token(std::string &s)
    {
        // In GB2312, in GBK only (U+20AC its one byte 0x80), in GB 18030 only (four bytes), and in none,
        // with and without a transliteration.
        static constexpr uint32_t characters[] = {0x4E2D, 0x6587, 0x554A, 0x00B7, 0x2014, 0x3000, 0xFF01,
                                                  0xE810, 0x570B, 0x8A9E, 0x4E02, 0x20AC, 0xFA29, 0x0080,
                                                  0x00E9, 0x3400, 0xFFFD, 0x1E3F, 0xFE10, 0x9FB4, 0xAC00,
                                                  0x00C5, 0x00A9, 0x0800};
        switch (below(14)) {
        case 0:
        case 1:
        case 2: {
            std::string ascii;
            ascii_token(ascii);
            s += icv_test::ucs2be(ascii);
            break;
        }
        case 3:
        case 4:
        case 5:
            for (size_t n = 1 + below(8); n > 0; --n)
                icv_test::put_ucs2be(s, one_in(3) ? static_cast<uint32_t>(0x4E00 + below(0x9FA6 - 0x4E00))
                                                  : pick(characters));
            break;
        case 6:
            // The byte-order mark, dropped wherever it stands.
            icv_test::put_ucs2be(s, 0xFEFF);
            break;
        case 7:
            // Illegal: surrogates, alone and paired, and the two non-characters.
            s += pick({icv_test::ucs2be({0xD800}), icv_test::ucs2be({0xDFFF}), icv_test::ucs2be({0xD83D, 0xDE00}),
                       icv_test::ucs2be({0xFFFE}), icv_test::ucs2be({0xFFFF})});
            break;
        case 8:
            icv_test::put_ucs2be(s, 0);
            break;
        case 9:
        case 10:
            s += icv_test::ucs2be(pick(hex_texts));
            break;
        case 11:
            // One byte: half a unit, last of the text or shifting what follows.
            s += static_cast<char>(below(256));
            break;
        default:
            icv_test::put_ucs2be(s, static_cast<uint32_t>(below(0x10000)));
            break;
        }
    }

    // How a UTF-16 text starts, and so the order of its units: UTF-16 after FE FF, FF FE or no mark
    // (big-endian); UTF-16LE and UTF-16BE mostly without one, else with their own (dropped) or with
    // the other order's, which is U+FFFE to them.
    void utf16_start(std::string &s)
    {
        order_ = from_ == source::utf16be ? icv_test::byte_order::big : icv_test::byte_order::little;
        if (from_ == source::utf16) {
            switch (below(3)) {
            case 0: s += "\xFE\xFF"; order_ = icv_test::byte_order::big; break;
            case 1: s += "\xFF\xFE"; break;
            default: order_ = icv_test::byte_order::big; break;
            }
        } else if (one_in(3)) {
            s += one_in(2) ? "\xFE\xFF" : "\xFF\xFE";
        }
    }

    void units(std::string &s, std::initializer_list<uint32_t> list)
    {
        for (const uint32_t u : list)
            icv_test::put_utf16_unit(s, u, order_);
    }

    void utf16_token(std::string &s)
    {
        // In GB2312, in GBK only, in GB 18030 only (four bytes), in none; beyond the Basic Multilingual
        // Plane, where only GB 18030 has them.
        static constexpr uint32_t characters[] = {0x4E2D, 0x6587, 0x554A, 0x00B7, 0x2014, 0x3000, 0xFF01,
                                                  0xE810, 0x570B, 0x8A9E, 0x4E02, 0x20AC, 0xFA29, 0x0080,
                                                  0x00E9, 0x3400, 0xFFFD, 0x1E3F, 0xFE10, 0x9FB4, 0xAC00,
                                                  0x00C5, 0x00A9, 0x0800};
        static constexpr uint32_t supplementary[] = {0x10000, 0x1F600, 0x20000, 0x2A6DF, 0x10FFFF, 0xE0041};
        switch (below(16)) {
        case 0:
        case 1:
        case 2: {
            std::string ascii;
            ascii_token(ascii);
            for (const char c : ascii)
                units(s, {static_cast<unsigned char>(c)});
            break;
        }
        case 3:
        case 4:
        case 5:
            for (size_t n = 1 + below(8); n > 0; --n)
                icv_test::put_utf16(s, one_in(3) ? static_cast<uint32_t>(0x4E00 + below(0x9FA6 - 0x4E00))
                                                 : pick(characters), order_);
            break;
        case 6:
            // Surrogate pairs: CJK Extension B, anywhere up to U+10FFFF.
            for (size_t n = 1 + below(3); n > 0; --n)
                icv_test::put_utf16(s, one_in(2) ? pick(supplementary) : 0x10000 + static_cast<uint32_t>(below(0x100000)),
                                    order_);
            break;
        case 7:
            // U+FEFF (a mark only at the start of the text), U+FFFE and U+FFFF, characters here.
            units(s, {pick({0xFEFFu, 0xFFFEu, 0xFFFFu})});
            break;
        case 8:
            // Illegal: lone surrogates of either kind, a high one before a unit that is no low one, two
            // high ones, a low one before a high one.
            units(s, pick({std::initializer_list<uint32_t>{0xDC00}, {0xDFFF}, {0xD800, 0x41}, {0xDBFF, 0x4E2D},
                           {0xD800, 0xD800, 0xDC00}, {0xDC00, 0xD800}, {0xD83D, 0xFEFF}}));
            break;
        case 9:
            units(s, {0});
            break;
        case 10:
        case 11:
            for (const char c : pick(hex_texts))
                units(s, {static_cast<unsigned char>(c)});
            break;
        case 12:
            // A high surrogate, last of the text (incomplete) or before whatever comes next.
            units(s, {0xD800 + static_cast<uint32_t>(below(0x400))});
            break;
        case 13:
            // One byte: half a unit, last of the text or shifting what follows.
            s += static_cast<char>(below(256));
            break;
        default:
            units(s, {static_cast<uint32_t>(below(0x10000))});
            break;
        }
    }

    size_t room_for(size_t g)
    {
        return pick({size_t{1}, size_t{2}, size_t{3}, size_t{4}, 5 + below(17), size_t{16}, size_t{32}, g / 2, g,
                     g + 1, 2 * g, 2 * g + 1});
    }

    step next_step(size_t text_size)
    {
        step st;
        const size_t what = below(100);
        if (what < 10) {
            st.kind = step::reset;
            st.room = pick({size_t{0}, size_t{1}, size_t{2}, size_t{3}, size_t{64}});
            st.out_align = static_cast<uint8_t>(below(16));
            return st;
        }
        if (what < 18) {
            st.kind = step::control;
            st.request = ICVCTL_SET_FLAGS;
            st.value = flag_word();
            return st;
        }
        st.kind = step::convert;
        st.give = one_in(8) ? text_size : pick({size_t{1}, size_t{2}, size_t{3}, 1 + below(9), 10 + below(31),
                                                size_t{32}, size_t{33}, 34 + below(100)});
        st.room = one_in(8) ? ample_room(st.give) : room_for(std::min(st.give, text_size));
        st.in_align = static_cast<uint8_t>(below(16));
        st.out_align = static_cast<uint8_t>(below(16));
        st.skip_illegal = !one_in(8);
        return st;
    }

    source from_;
    icv_test::byte_order order_ = icv_test::byte_order::big;  // of the UTF-16 text being written
};

constexpr uint64_t default_seed = 0x9A125EEDull;
constexpr size_t conversations = 100'000;
constexpr size_t one_shots = 40'000;

class PairRandomCases : public ::testing::TestWithParam<pair_case> {};

TEST_P(PairRandomCases, SameCallsInBothModules)
{
    const pair_case &p = GetParam();
    if (!have_modules(p))
        GTEST_SKIP() << "no module for " << p.binding << " in this build";
    const uint64_t base = base_seed(default_seed);
    tally counts;
    const size_t conversations_here = conversations / work_divisor(), one_shots_here = one_shots / work_divisor();
    const share mine = memcheck_share(p);
    for (size_t i = 0; i < conversations_here + one_shots_here; ++i) {
        if (!mine.mine(i))
            continue;
        const uint64_t seed = case_seed(base, i);
        generator g(seed, p.from);
        twin t = make_twin(p);
        if (i < conversations_here) {
            const sequence c = g.conversation();
            if (!run(t, c, &counts)) {
                ADD_FAILURE() << "base seed 0x" << std::hex << base << std::dec << ", case " << i << "\n"
                              << t.failure() << "\n" << describe(c);
                return;
            }
        } else {
            const one_shot c = g.one_shot_call();
            if (!run(t, c, &counts)) {
                ADD_FAILURE() << "base seed 0x" << std::hex << base << std::dec << ", case " << i << "\n"
                              << t.failure() << "\n" << describe(c);
                return;
            }
        }
    }
    // The generator must keep reaching the situations it is there for.
    EXPECT_GT(counts.e2big_full_room, 0u);
    EXPECT_GT(counts.e2big_room_left, 0u);
    EXPECT_GT(counts.eilseq, 0u);
    EXPECT_GT(counts.einval, 0u);
    // Every source but GB2312, GBK and GB 18030 has characters GB2312 and GBK lack; GB 18030 has
    // characters beyond the Basic Multilingual Plane, which UCS-2BE lacks; GB 18030 lacks none.
    const std::string_view binding(p.binding);
    if (((p.from == source::utf8 || p.from == source::ucs2be || is_utf16(p.from)) && !binding.ends_with("%GB18030")) ||
        (p.from == source::gb18030 && binding.ends_with("UCS-2BE"))) {
        EXPECT_GT(counts.non_identical, 0u);
    }
    EXPECT_GT(counts.oneshot_e2big, 0u);
}

INSTANTIATE_TEST_SUITE_P(Pairs, PairRandomCases, ::testing::ValuesIn(pairs), pair_name);

}  // namespace
