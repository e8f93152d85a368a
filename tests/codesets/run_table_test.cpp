// Every pair's run table against the codesets' own operations, for every index: an entry the run
// converts must come out exactly as the descriptors' read_char, inc_to_ucs4, ucs4_to_inc and
// output_char make the character it stands for, from as many input bytes; an entry for a character the
// target lacks must be one the descriptors find no character for; and every input the descriptors read
// as no character, NUL or an illegal character must stop the run. Then the ASCII block kernel, both of
// its forms, against what "ASCII" means byte by byte.
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <random>
#include <sstream>

#include "GB18030%UCS-2BE.h"
#include "GB18030%UTF-16.h"
#include "GB18030%UTF-16BE.h"
#include "GB18030%UTF-16LE.h"
#include "GB18030%UTF-8.h"
#include "GB2312%UCS-2BE.h"
#include "GB2312%UTF-16.h"
#include "GB2312%UTF-16BE.h"
#include "GB2312%UTF-16LE.h"
#include "GB2312%UTF-8.h"
#include "GBK%UCS-2BE.h"
#include "GBK%UTF-16.h"
#include "GBK%UTF-16BE.h"
#include "GBK%UTF-16LE.h"
#include "GBK%UTF-8.h"
#include "UCS-2BE%GB18030.h"
#include "UCS-2BE%GB2312.h"
#include "UCS-2BE%GBK.h"
#include "UTF-8%GB18030.h"
#include "UTF-8%GB2312.h"
#include "UTF-8%GBK.h"
#include "codeset_support.h"

namespace {

enum class outcome { stop, lacking, converted };

// What becomes of one character: nothing (stop, lacking), or `out_len` bytes from `in_len` input bytes.
struct character {
    outcome kind = outcome::stop;
    size_t in_len = 0;
    std::array<unsigned char, 4> out{};
    size_t out_len = 0;

    bool operator==(const character &o) const
    {
        if (kind != o.kind)
            return false;
        return kind != outcome::converted ||
               (in_len == o.in_len && out_len == o.out_len && std::memcmp(out.data(), o.out.data(), out_len) == 0);
    }
};

std::string describe(const character &c)
{
    std::ostringstream s;
    if (c.kind != outcome::converted)
        return c.kind == outcome::stop ? "stop" : "lacking";
    s << c.in_len << " bytes -> " << codeset_test::to_hex(c.out.data(), c.out_len);
    return s.str();
}

// The first character of `in` through the descriptors, a converter whose text has started (a UTF-8
// byte-order mark is a character then, and UTF-16 has written its mark, as inside a run).
character through_descriptors(const encoding_desc &from, const encoding_desc &to, const unsigned char *in,
                              size_t len)
{
    generic_iconv_state st{};
    st.from_enc = &from;
    st.to_enc = &to;
    if (from.init_udata) {
        EXPECT_GT(from.init_udata(&st.from_enc_udata), 0);
    }
    if (to.init_udata) {
        EXPECT_GT(to.init_udata(&st.to_enc_udata), 0);
    }
    if (&from == &utf8_desc)
        static_cast<utf8_udata *>(st.from_enc_udata)->text_started = 1;
    if (&to == &utf16_desc || &to == &utf16le_desc || &to == &utf16be_desc) {
        unsigned char first[4];
        EXPECT_GT(to.output_char(&st, 'A', first, sizeof first), 0);
    }
    character r;
    uint32_t inc = ICV_NO_CHAR;
    const int consumed = from.read_char(&st, in, len, &inc);
    uint32_t ucs4[8];
    size_t ucs4_len = 0;
    uint32_t code = 0;
    if (consumed > 0 && st._errno == 0 && inc != 0 && inc != ICV_NO_CHAR &&
        from.inc_to_ucs4(ucs4, &ucs4_len, inc) > 0) {
        if (to.ucs4_to_inc(&code, ucs4, ucs4_len) == sizeof(uint32_t)) {
            const int n = to.output_char(&st, code, r.out.data(), r.out.size());
            r.kind = n > 0 ? outcome::converted : outcome::stop;
            r.out_len = n > 0 ? static_cast<size_t>(n) : 0;
            r.in_len = static_cast<size_t>(consumed);
        } else {
            r.kind = outcome::lacking;
        }
    }
    std::free(st.from_enc_udata);
    std::free(st.to_enc_udata);
    return r;
}

// A value of a two-byte target's table (run_toolkit::two_bytes) from `in_len` input bytes.
character two_byte_entry(uint16_t v, size_t in_len)
{
    character c;
    if (v == run_toolkit::stop)
        return c;
    if (v == run_toolkit::lacking) {
        c.kind = outcome::lacking;
        return c;
    }
    c.kind = outcome::converted;
    c.in_len = in_len;
    if (v == run_toolkit::byte_80) {
        c.out_len = 1;
        c.out[0] = 0x80;
        return c;
    }
    c.out_len = v > 0xFF ? 2 : 1;
    c.out = {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8)};
    return c;
}

// A value of a table of a target with four-byte codes, for the code point u: a four-byte marker is
// the bytes the run writes for it.
template <class Target>
character four_byte_target_entry(uint16_t v, uint32_t u, size_t in_len)
{
    if (v != run_toolkit::four_bytes)
        return two_byte_entry(v, in_len);
    character c;
    c.kind = outcome::converted;
    c.in_len = in_len;
    c.out_len = 4;
    Target::put_four_bytes(u, c.out.data());
    return c;
}

// A pair: the source bytes that index `i` stands for, and the run's entry for it.
struct run_pair {
    const char *name;
    const encoding_desc &from;
    const encoding_desc &to;
    size_t (*input)(uint32_t i, unsigned char *in);  // stores the bytes, returns their number
    character (*entry)(uint32_t i);
    // An index whose character the run leaves to the cycle although the descriptors convert it (GBK's
    // one-byte 0x80, which the run would take for a first byte of two); null for none.
    bool (*left_to_cycle)(uint32_t i) = nullptr;
};

// A double-byte source (GB2312, GBK, GB 18030): index b0 << 8 | b1, the first two bytes of the text (b1
// follows an ASCII b0). An entry converts 1 + (b0 >> 7) bytes; 0 stops the run, and there is no entry
// for a lacking character.
size_t double_byte_input(uint32_t i, unsigned char *in)
{
    in[0] = static_cast<unsigned char>(i >> 8);
    in[1] = static_cast<unsigned char>(i);
    return 2;
}

template <class Value>
character double_byte_source_entry(Value v, size_t out_len, uint32_t i)
{
    character c;
    if (v == 0)
        return c;
    c.kind = outcome::converted;
    c.in_len = 1 + (i >> 15);
    c.out_len = out_len;
    std::memcpy(c.out.data(), &v, sizeof v);  // the bytes as they stand in memory
    return c;
}

// A UTF-8 source: index the code point, the input its UTF-8 bytes (a surrogate's in the shape of
// three bytes, which the run decodes to the surrogate and the reader finds illegal).
size_t utf8_input(uint32_t u, unsigned char *in)
{
    if (u >= 0xD800 && u <= 0xDFFF) {
        in[0] = 0xED;
        in[1] = static_cast<unsigned char>(0x80 | (u >> 6 & 0x3F));
        in[2] = static_cast<unsigned char>(0x80 | (u & 0x3F));
        return 3;
    }
    uint32_t inc = 0;
    EXPECT_EQ(utf8_desc.ucs4_to_inc(&inc, &u, sizeof u), 4);
    return static_cast<size_t>(inc_to_mb(inc, in));
}

bool gbk_euro_byte(uint32_t i)
{
    return i >> 8 == 0x80;
}

size_t utf8_length(uint32_t u)
{
    unsigned char in[4];
    return utf8_input(u, in);
}

size_t ucs2be_input(uint32_t unit, unsigned char *in)
{
    in[0] = static_cast<unsigned char>(unit >> 8);
    in[1] = static_cast<unsigned char>(unit);
    return 2;
}

const run_pair pairs[] = {
    {"UCS-2BE -> GB2312", ucs2be_desc, gb2312_desc, ucs2be_input,
     [](uint32_t unit) { return two_byte_entry(ucs2be_gb2312::entry(unit), 2); }},
    {"UTF-8 -> GB2312", utf8_desc, gb2312_desc, utf8_input,
     [](uint32_t u) { return two_byte_entry(utf8_gb2312::runs.values[u], utf8_length(u)); }},
    {"UCS-2BE -> GBK", ucs2be_desc, gbk_desc, ucs2be_input,
     [](uint32_t unit) { return two_byte_entry(ucs2be_gbk::entry(unit), 2); }},
    {"UTF-8 -> GBK", utf8_desc, gbk_desc, utf8_input,
     [](uint32_t u) { return two_byte_entry(utf8_gbk::runs.values[u], utf8_length(u)); }},
    {"UCS-2BE -> GB18030", ucs2be_desc, gb18030_desc, ucs2be_input,
     [](uint32_t unit) {
         return four_byte_target_entry<ucs2be_gb18030::target>(ucs2be_gb18030::entry(unit), unit, 2);
     }},
    {"UTF-8 -> GB18030", utf8_desc, gb18030_desc, utf8_input,
     [](uint32_t u) {
         return four_byte_target_entry<utf8_gb18030::target>(utf8_gb18030::runs.values[u], u, utf8_length(u));
     }},
    {"GB2312 -> UCS-2BE", gb2312_desc, ucs2be_desc, double_byte_input,
     [](uint32_t i) { return double_byte_source_entry(gb2312_ucs2be::runs.entry(i >> 8, i & 0xFF), 2, i); }},
    {"GB2312 -> UTF-8", gb2312_desc, utf8_desc, double_byte_input,
     [](uint32_t i) {
         const uint32_t v = gb2312_utf8::runs.entry(i >> 8, i & 0xFF);
         return double_byte_source_entry(v, double_byte_utf8::length(v), i);
     }},
    {"GBK -> UCS-2BE", gbk_desc, ucs2be_desc, double_byte_input,
     [](uint32_t i) { return double_byte_source_entry(gbk_ucs2be::runs.entry(i >> 8, i & 0xFF), 2, i); },
     gbk_euro_byte},
    {"GBK -> UTF-8", gbk_desc, utf8_desc, double_byte_input,
     [](uint32_t i) {
         const uint32_t v = gbk_utf8::runs.entry(i >> 8, i & 0xFF);
         return double_byte_source_entry(v, double_byte_utf8::length(v), i);
     },
     gbk_euro_byte},
    {"GB18030 -> UCS-2BE", gb18030_desc, ucs2be_desc, double_byte_input,
     [](uint32_t i) { return double_byte_source_entry(gb18030_ucs2be::runs.entry(i >> 8, i & 0xFF), 2, i); }},
    {"GB18030 -> UTF-8", gb18030_desc, utf8_desc, double_byte_input,
     [](uint32_t i) {
         const uint32_t v = gb18030_utf8::runs.entry(i >> 8, i & 0xFF);
         return double_byte_source_entry(v, double_byte_utf8::length(v), i);
     }},
    {"GB2312 -> UTF-16LE", gb2312_desc, utf16le_desc, double_byte_input,
     [](uint32_t i) { return double_byte_source_entry(gb2312_utf16le::runs.entry(i >> 8, i & 0xFF), 2, i); }},
    {"GB2312 -> UTF-16BE", gb2312_desc, utf16be_desc, double_byte_input,
     [](uint32_t i) { return double_byte_source_entry(gb2312_utf16be::runs.entry(i >> 8, i & 0xFF), 2, i); }},
    {"GB2312 -> UTF-16", gb2312_desc, utf16_desc, double_byte_input,
     [](uint32_t i) { return double_byte_source_entry(gb2312_utf16::runs.entry(i >> 8, i & 0xFF), 2, i); }},
    {"GBK -> UTF-16LE", gbk_desc, utf16le_desc, double_byte_input,
     [](uint32_t i) { return double_byte_source_entry(gbk_utf16le::runs.entry(i >> 8, i & 0xFF), 2, i); },
     gbk_euro_byte},
    {"GBK -> UTF-16BE", gbk_desc, utf16be_desc, double_byte_input,
     [](uint32_t i) { return double_byte_source_entry(gbk_utf16be::runs.entry(i >> 8, i & 0xFF), 2, i); },
     gbk_euro_byte},
    {"GBK -> UTF-16", gbk_desc, utf16_desc, double_byte_input,
     [](uint32_t i) { return double_byte_source_entry(gbk_utf16::runs.entry(i >> 8, i & 0xFF), 2, i); },
     gbk_euro_byte},
    {"GB18030 -> UTF-16LE", gb18030_desc, utf16le_desc, double_byte_input,
     [](uint32_t i) { return double_byte_source_entry(gb18030_utf16le::runs.entry(i >> 8, i & 0xFF), 2, i); }},
    {"GB18030 -> UTF-16BE", gb18030_desc, utf16be_desc, double_byte_input,
     [](uint32_t i) { return double_byte_source_entry(gb18030_utf16be::runs.entry(i >> 8, i & 0xFF), 2, i); }},
    {"GB18030 -> UTF-16", gb18030_desc, utf16_desc, double_byte_input,
     [](uint32_t i) { return double_byte_source_entry(gb18030_utf16::runs.entry(i >> 8, i & 0xFF), 2, i); }},
};

TEST(RunTables, AgreeWithTheCodesetsForEveryIndex)
{
    for (const run_pair &pair : pairs) {
        SCOPED_TRACE(pair.name);
        size_t mismatches = 0;
        for (uint32_t i = 0; i <= 0xFFFF; ++i) {
            unsigned char in[4];
            const size_t len = pair.input(i, in);
            character expected = through_descriptors(pair.from, pair.to, in, len);
            if (pair.left_to_cycle && pair.left_to_cycle(i)) {
                EXPECT_EQ(expected.kind, outcome::converted) << std::hex << i;  // the run need not leave it
                expected = character{};
            }
            const character run = pair.entry(i);
            if (!(run == expected) && ++mismatches <= 10)
                ADD_FAILURE() << "index 0x" << std::hex << i << " (input " << codeset_test::to_hex(in, len)
                              << "): descriptors " << describe(expected) << ", run table " << describe(run);
        }
        EXPECT_EQ(mismatches, 0u);
    }
}

// ---------------------------------------------------------------------------------------------------
// The ASCII block kernel

using block = std::array<unsigned char, 16>;

// Blocks of 'A' with one byte of every value at every place, and random blocks, both biased and not
// towards ASCII.
std::vector<block> kernel_blocks()
{
    std::vector<block> blocks;
    for (size_t at = 0; at < 16; ++at) {
        for (uint32_t b = 0; b < 0x100; ++b) {
            block x;
            x.fill('A');
            x[at] = static_cast<unsigned char>(b);
            blocks.push_back(x);
        }
    }
    std::mt19937 random(21);
    for (int n = 0; n < 4096; ++n) {
        block x;
        for (unsigned char &b : x)
            b = static_cast<unsigned char>(n % 2 ? random() : random() % 0x81);
        blocks.push_back(x);
    }
    return blocks;
}

bool is_ascii_by_bytes(const block &x)
{
    for (unsigned char b : x)
        if (b == 0 || b >= 0x80)
            return false;
    return true;
}

uint32_t high_bits_by_bytes(const block &x)
{
    uint32_t mask = 0;
    for (size_t i = 0; i < 16; ++i)
        mask |= uint32_t{x[i] >= 0x80} << i;
    return mask;
}

// One form of the kernel: the block tests and stores.
template <class Block, class Load, class IsAscii, class HighBits, class Store, class StoreUnits>
void check_block_kernel(Load load, IsAscii is_ascii, HighBits high_bits, Store store, StoreUnits store_as_ucs2be,
                        StoreUnits store_as_utf16le)
{
    for (const block &x : kernel_blocks()) {
        SCOPED_TRACE(codeset_test::to_hex(x.data(), x.size()));
        const Block b = load(x.data());
        EXPECT_EQ(is_ascii(b), is_ascii_by_bytes(x));
        EXPECT_EQ(high_bits(b), high_bits_by_bytes(x));
        unsigned char out[34];
        std::memset(out, 0xEE, sizeof out);
        store(out, b);
        EXPECT_EQ(std::memcmp(out, x.data(), 16), 0);
        EXPECT_EQ(out[16], 0xEE);
        std::memset(out, 0xEE, sizeof out);
        store_as_ucs2be(out, b);
        for (size_t i = 0; i < 16; ++i)
            EXPECT_TRUE(out[2 * i] == 0 && out[2 * i + 1] == x[i]) << i;
        EXPECT_EQ(out[32], 0xEE);
        std::memset(out, 0xEE, sizeof out);
        store_as_utf16le(out, b);
        for (size_t i = 0; i < 16; ++i)
            EXPECT_TRUE(out[2 * i] == x[i] && out[2 * i + 1] == 0) << i;
        EXPECT_EQ(out[32], 0xEE);
    }
}

TEST(AsciiBlockKernel, BothFormsTellAndStoreBlocksByteForByte)
{
    namespace rt = run_toolkit;
    {
        SCOPED_TRACE("scalar");
        check_block_kernel<rt::scalar::block16>(rt::scalar::load, rt::scalar::is_ascii, rt::scalar::high_bits,
                                                rt::scalar::store, rt::scalar::store_as_ucs2be,
                                                rt::scalar::store_as_utf16le);
    }
#if defined(__SSE2__)
    {
        SCOPED_TRACE("sse2");
        check_block_kernel<rt::sse2::block16>(rt::sse2::load, rt::sse2::is_ascii, rt::sse2::high_bits,
                                              rt::sse2::store, rt::sse2::store_as_ucs2be,
                                              rt::sse2::store_as_utf16le);
    }
#endif
}

// 16 UCS-2BE code units become their 16 bytes only when every one is 0x0001-0x007F: every unit value
// at one place among ASCII units, and the output is untouched otherwise.
TEST(AsciiBlockKernel, BothFormsNarrowOnlyUcs2beAsciiBlocks)
{
    using narrow = bool (*)(const unsigned char *, unsigned char *);
    const std::pair<const char *, narrow> forms[] = {
        {"scalar", run_toolkit::scalar::ascii_from_ucs2be},
#if defined(__SSE2__)
        {"sse2", run_toolkit::sse2::ascii_from_ucs2be},
#endif
    };
    for (const auto &[name, ascii_from_ucs2be] : forms) {
        SCOPED_TRACE(name);
        size_t mismatches = 0;
        for (uint32_t unit = 0; unit <= 0xFFFF; ++unit) {
            unsigned char in[32];
            for (size_t i = 0; i < 16; ++i) {
                in[2 * i] = 0;
                in[2 * i + 1] = static_cast<unsigned char>('a' + i);
            }
            const size_t at = unit % 16;
            in[2 * at] = static_cast<unsigned char>(unit >> 8);
            in[2 * at + 1] = static_cast<unsigned char>(unit);
            unsigned char out[17];
            std::memset(out, 0xEE, sizeof out);
            const bool ascii = unit >= 0x01 && unit <= 0x7F;
            bool same = ascii_from_ucs2be(in, out) == ascii && out[16] == 0xEE;
            for (size_t i = 0; i < 16; ++i)
                same = same && out[i] == (ascii ? in[2 * i + 1] : 0xEE);
            if (!same && ++mismatches <= 10)
                ADD_FAILURE() << codeset_test::u_plus(unit) << " at unit " << at;
        }
        EXPECT_EQ(mismatches, 0u);
    }
}

}  // namespace
