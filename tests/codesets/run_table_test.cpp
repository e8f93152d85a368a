// Every pair's run table against the codesets' own operations, for every index: an entry the run
// converts must come out exactly as the descriptors' read_char, inc_to_ucs4, ucs4_to_inc and
// output_char make the character it stands for, from as many input bytes; an entry for a character the
// target lacks must be one the descriptors find no character for; and every input the descriptors read
// as no character, NUL or an illegal character must stop the run. Then the ASCII block kernel, both of
// its forms, against what "ASCII" means byte by byte.
#include <gtest/gtest.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <random>
#include <sstream>
#include <string>
#include <vector>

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
#include "UTF-16%GB18030.h"
#include "UTF-16%GB2312.h"
#include "UTF-16%GBK.h"
#include "UTF-8%GB18030.h"
#include "UTF-8%GB2312.h"
#include "UTF-8%GBK.h"
#include "codeset_support.h"
#include "utf16.h"

#if __has_include(<valgrind/valgrind.h>)
#include <valgrind/valgrind.h>
#endif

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

// How a source's text has started, for a reader that has its own state for it: UTF-16's order settled
// (big- or little-endian) and the mark at the start behind it.
enum class text_start { as_read, utf16_big, utf16_little };

// The first character of `in` through the descriptors, a converter whose text has started (a UTF-8
// byte-order mark is a character then, as it is inside a run, and so is a UTF-16 one; and a UTF-16
// target has written its mark, as inside a run).
character through_descriptors(const encoding_desc &from, const encoding_desc &to, const unsigned char *in,
                              size_t len, text_start start = text_start::as_read)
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
    if (start != text_start::as_read)
        static_cast<utf16_udata *>(st.from_enc_udata)->word =
            UTF16_STARTED | UTF16_BOM_DONE | (start == text_start::utf16_little ? UTF16_LITTLE : 0);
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
    text_start start = text_start::as_read;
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

// A UTF-16 source: index the code unit, the input its two bytes (a surrogate alone, which the reader
// finds illegal or cut by the end of the input).
size_t utf16le_input(uint32_t unit, unsigned char *in)
{
    in[0] = static_cast<unsigned char>(unit);
    in[1] = static_cast<unsigned char>(unit >> 8);
    return 2;
}

template <class Target>
character gb18030_unit_entry(uint16_t v, uint32_t unit)
{
    return four_byte_target_entry<Target>(v, unit, 2);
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
    // UTF-16 (with a mark) runs over UTF-16BE's tables or UTF-16LE's, by the order of its text.
    {"UTF-16BE -> GB2312", utf16be_desc, gb2312_desc, ucs2be_input,
     [](uint32_t unit) { return two_byte_entry(utf16be_gb2312::entry(unit), 2); }, nullptr, text_start::utf16_big},
    {"UTF-16LE -> GB2312", utf16le_desc, gb2312_desc, utf16le_input,
     [](uint32_t unit) { return two_byte_entry(utf16le_gb2312::entry(unit), 2); }, nullptr,
     text_start::utf16_little},
    {"UTF-16 big-endian -> GB2312", utf16_desc, gb2312_desc, ucs2be_input,
     [](uint32_t unit) { return two_byte_entry(utf16be_gb2312::entry(unit), 2); }, nullptr, text_start::utf16_big},
    {"UTF-16 little-endian -> GB2312", utf16_desc, gb2312_desc, utf16le_input,
     [](uint32_t unit) { return two_byte_entry(utf16le_gb2312::entry(unit), 2); }, nullptr,
     text_start::utf16_little},
    {"UTF-16BE -> GBK", utf16be_desc, gbk_desc, ucs2be_input,
     [](uint32_t unit) { return two_byte_entry(utf16be_gbk::entry(unit), 2); }, nullptr, text_start::utf16_big},
    {"UTF-16LE -> GBK", utf16le_desc, gbk_desc, utf16le_input,
     [](uint32_t unit) { return two_byte_entry(utf16le_gbk::entry(unit), 2); }, nullptr, text_start::utf16_little},
    {"UTF-16 big-endian -> GBK", utf16_desc, gbk_desc, ucs2be_input,
     [](uint32_t unit) { return two_byte_entry(utf16be_gbk::entry(unit), 2); }, nullptr, text_start::utf16_big},
    {"UTF-16 little-endian -> GBK", utf16_desc, gbk_desc, utf16le_input,
     [](uint32_t unit) { return two_byte_entry(utf16le_gbk::entry(unit), 2); }, nullptr, text_start::utf16_little},
    {"UTF-16BE -> GB18030", utf16be_desc, gb18030_desc, ucs2be_input,
     [](uint32_t unit) {
         return gb18030_unit_entry<utf16be_gb18030::target>(utf16be_gb18030::entry(unit), unit);
     },
     nullptr, text_start::utf16_big},
    {"UTF-16LE -> GB18030", utf16le_desc, gb18030_desc, utf16le_input,
     [](uint32_t unit) {
         return gb18030_unit_entry<utf16le_gb18030::target>(utf16le_gb18030::entry(unit), unit);
     },
     nullptr, text_start::utf16_little},
    {"UTF-16 big-endian -> GB18030", utf16_desc, gb18030_desc, ucs2be_input,
     [](uint32_t unit) {
         return gb18030_unit_entry<utf16be_gb18030::target>(utf16be_gb18030::entry(unit), unit);
     },
     nullptr, text_start::utf16_big},
    {"UTF-16 little-endian -> GB18030", utf16_desc, gb18030_desc, utf16le_input,
     [](uint32_t unit) {
         return gb18030_unit_entry<utf16le_gb18030::target>(utf16le_gb18030::entry(unit), unit);
     },
     nullptr, text_start::utf16_little},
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
            character expected = through_descriptors(pair.from, pair.to, in, len, pair.start);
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
// The runs from UTF-16 against the descriptors, on whole conversions
//
// Two converters of a pair in this process, one through the pair's compiled ops and so its runs, one
// through the descriptors, are given the same text call for call: the same pieces of input, the same
// rooms, and after an error the same next step of a caller. Each call must leave the same result,
// errno, cursor movement and output, and nothing after the reported output may change. The texts mix
// stretches long enough for every block of the run (ASCII, characters of the target, characters it
// lacks, four-byte codes, surrogate pairs) with what the cycle takes: lone surrogates, NUL, hex text,
// U+FEFF after the start; each flag set decides what the run may take.

using conversion_fn = size_t (*)(generic_iconv_state *, const char **, size_t *, char **, size_t *);

// A call through a pair's compiled ops, as the engine makes it for a module of the pair; the calls that
// take the engine's own way before any conversion (a reset, no input, characters held for hex text
// that the flags or a reset abandoned) go to the engine, which converts them through the descriptors.
template <class Ops>
size_t through_runs(generic_iconv_state *st, const char **in, size_t *in_left, char **out, size_t *out_left)
{
    const bool unhex = (st->flags & (ICVF_UNHEX_ILLEGAL | ICVF_UNHEX_NON_ID)) != 0;
    if (in == nullptr || *in == nullptr || *in_left == 0 || (st->hex_buf_len != 0 && (st->hex_buf_ended || !unhex)))
        return _generic_iconv(st, in, in_left, out, out_left);
    st->non_id_count = 0;
    st->_errno = 0;
    errno = 0;
    return generic_convert<Ops>(st, in, in_left, out, out_left);
}

struct utf16_pair {
    const char *name;
    const encoding_desc &from;
    const encoding_desc &to;
    conversion_fn runs;
    icv_test::byte_order order;
    const char *mark;  // the bytes in front of the text
};

constexpr icv_test::byte_order big = icv_test::byte_order::big, little = icv_test::byte_order::little;

const utf16_pair utf16_pairs[] = {
    {"UTF-16BE -> GB2312", utf16be_desc, gb2312_desc, through_runs<utf16be_gb2312_ops>, big, ""},
    {"UTF-16LE -> GB2312", utf16le_desc, gb2312_desc, through_runs<utf16le_gb2312_ops>, little, "\xFF\xFE"},
    {"UTF-16 -> GB2312, FF FE", utf16_desc, gb2312_desc, through_runs<utf16_gb2312_ops>, little, "\xFF\xFE"},
    {"UTF-16 -> GB2312, no mark", utf16_desc, gb2312_desc, through_runs<utf16_gb2312_ops>, big, ""},
    {"UTF-16BE -> GBK", utf16be_desc, gbk_desc, through_runs<utf16be_gbk_ops>, big, "\xFE\xFF"},
    {"UTF-16LE -> GBK", utf16le_desc, gbk_desc, through_runs<utf16le_gbk_ops>, little, ""},
    {"UTF-16 -> GBK, FE FF", utf16_desc, gbk_desc, through_runs<utf16_gbk_ops>, big, "\xFE\xFF"},
    {"UTF-16 -> GBK, FF FE", utf16_desc, gbk_desc, through_runs<utf16_gbk_ops>, little, "\xFF\xFE"},
    {"UTF-16BE -> GB18030", utf16be_desc, gb18030_desc, through_runs<utf16be_gb18030_ops>, big, ""},
    {"UTF-16LE -> GB18030", utf16le_desc, gb18030_desc, through_runs<utf16le_gb18030_ops>, little, ""},
    {"UTF-16 -> GB18030, FF FE", utf16_desc, gb18030_desc, through_runs<utf16_gb18030_ops>, little, "\xFF\xFE"},
    {"UTF-16 -> GB18030, FE FF", utf16_desc, gb18030_desc, through_runs<utf16_gb18030_ops>, big, "\xFE\xFF"},
};

// A text of stretches of one kind each, in the pair's byte order after its mark.
std::string mixed_utf16_text(const utf16_pair &pair, uint32_t seed)
{
    using icv_test::put_utf16;
    using icv_test::put_utf16_unit;
    // By kind: ASCII, GB2312's hanzi, characters GB2312 lacks (GBK has the first two, GB 18030 has four-
    // byte codes for the others), units that only UCS-2 refuses, supplementary characters.
    const std::vector<std::vector<uint32_t>> kinds = {
        {'a', 'Z', '0', ' ', '\n', '-'},
        {0x4E2D, 0x6587, 0x5B57, 0x3000, 0xFF01, 0x00E9},
        {0x4E02, 0x20AC, 0xAC00, 0x0080, 0xFFFD, 0x4DB5},
        {0xFEFF, 0xFFFE, 0xFFFF},
        {0x20000, 0x1F600, 0x10000, 0x10FFFF, 0x2A6D6},
    };
    // Hex text, whole or cut short; the short ones ending in a prefix's beginning are followed by a
    // pair, which the input may end inside.
    const char *const hex_texts[] = {"IL--D8", "NI--AC", "IL-", "NI--4", "-IL--", "I", "NI", "IL"};
    std::mt19937 random(seed);
    std::string text = pair.mark;
    while (text.size() < 1200) {
        const uint32_t pick = random() % 16;
        if (pick < 10) {
            const std::vector<uint32_t> &kind = kinds[pick % 5];
            const size_t length = 1 + random() % (pick < 5 ? 40 : 8);
            for (size_t i = 0; i < length; ++i)
                put_utf16(text, kind[random() % kind.size()], pair.order);
        } else if (pick < 12) {
            const std::string_view hex = hex_texts[random() % std::size(hex_texts)];
            for (const char h : hex)
                put_utf16(text, static_cast<unsigned char>(h), pair.order);
            if (hex.size() <= 2)
                put_utf16(text, 0x20000 + random() % 0x100, pair.order);
        } else if (pick < 15) {
            // A lone surrogate: a low one, or a high one before anything but a low one.
            put_utf16_unit(text, pick == 12 ? 0xDC00 + random() % 0x400 : 0xD800 + random() % 0x400, pair.order);
            if (pick == 13)
                put_utf16(text, 'x', pair.order);
        } else {
            put_utf16(text, 0, pair.order);
        }
    }
    return text;
}

// What one call left for its caller.
struct call_outcome {
    size_t ret = 0;
    int err = 0;
    size_t consumed = 0;
    std::string written;
    bool room_kept = true;  // no byte after the reported output changed

    bool operator==(const call_outcome &) const = default;
};

std::string describe(const call_outcome &o)
{
    std::ostringstream s;
    s << "ret " << static_cast<long long>(o.ret) << " errno " << o.err << " consumed " << o.consumed << " written "
      << codeset_test::to_hex(reinterpret_cast<const unsigned char *>(o.written.data()), o.written.size())
      << (o.room_kept ? "" : " (and bytes after it)");
    return s.str();
}

call_outcome call(conversion_fn convert, generic_iconv_state *st, const char *in, size_t len, size_t room)
{
    constexpr unsigned char canary = 0xA5;
    std::vector<char> buffer(room + 8, static_cast<char>(canary));
    const char *cursor = in;
    size_t in_left = len;
    char *out = buffer.data();
    size_t out_left = room;
    call_outcome o;
    errno = 0;
    o.ret = in ? convert(st, &cursor, &in_left, &out, &out_left) : convert(st, nullptr, nullptr, &out, &out_left);
    o.err = errno;
    o.consumed = static_cast<size_t>(cursor - in);
    o.written.assign(buffer.data(), out);
    for (const char *q = out; q != buffer.data() + buffer.size(); ++q)
        o.room_kept = o.room_kept && static_cast<unsigned char>(*q) == canary;
    return o;
}

generic_iconv_state *open_state(const encoding_desc &from, const encoding_desc &to, int flags)
{
    auto *st = static_cast<generic_iconv_state *>(std::calloc(1, sizeof(generic_iconv_state)));
    st->from_enc = &from;
    st->to_enc = &to;
    EXPECT_TRUE(_generic_iconv_open(st));
    st->flags = flags;
    return st;
}

void close_state(generic_iconv_state *st)
{
    _generic_iconv_close(st);
    std::free(st);
}

// Converts `text` in both converters, `piece` bytes of input and `room` bytes of output a call (more of
// either when a call could not move for lack of them), skipping two bytes after EILSEQ, and ends with
// a reset; then converts it again, as a new text. Returns the first difference, or "".
std::string compare_conversions(const utf16_pair &pair, const std::string &text, int flags, size_t piece,
                                size_t room)
{
    generic_iconv_state *const sides[2] = {open_state(pair.from, pair.to, flags),
                                           open_state(pair.from, pair.to, flags)};
    const conversion_fn converts[2] = {pair.runs, _generic_iconv};
    std::string difference;
    const auto same = [&](const char *in, size_t len, size_t call_room, call_outcome &out) {
        const call_outcome runs = call(converts[0], sides[0], in, len, call_room);
        const call_outcome descriptors = call(converts[1], sides[1], in, len, call_room);
        out = runs;
        if (runs == descriptors && runs.room_kept)
            return true;
        std::ostringstream s;
        s << "at byte " << (in ? in - text.data() : -1) << ", " << len << " bytes, room " << call_room
          << ": runs " << describe(runs) << "; descriptors " << describe(descriptors);
        difference = s.str();
        return false;
    };
    for (int round = 0; round < 2 && difference.empty(); ++round) {
        size_t pos = 0, len = piece, call_room = room;
        while (pos < text.size()) {
            len = std::min(len, text.size() - pos);
            call_outcome o;
            if (!same(text.data() + pos, len, call_room, o))
                break;
            pos += o.consumed;
            const bool moved = o.consumed != 0 || !o.written.empty();
            if (o.ret == static_cast<size_t>(-1) && o.err == EILSEQ) {
                pos += std::min<size_t>(2, text.size() - pos);
            } else if (o.ret == static_cast<size_t>(-1) && o.err == EINVAL) {
                if (pos + len >= text.size())
                    break;  // the text ends inside a character
                len += moved ? 0 : piece;
                continue;
            } else if (o.ret == static_cast<size_t>(-1) && o.err == E2BIG && !moved) {
                call_room += 4;
                continue;
            }
            len = piece;
            call_room = room;
        }
        call_outcome o;
        if (difference.empty())
            same(nullptr, 0, 64, o);
    }
    close_state(sides[0]);
    close_state(sides[1]);
    return difference;
}

// Under valgrind's memcheck, some thirty times slower, the test takes every second flag set and cut.
size_t valgrind_step()
{
#ifdef RUNNING_ON_VALGRIND
    if (RUNNING_ON_VALGRIND)
        return 2;
#endif
    return 1;
}

TEST(Utf16SourceRuns, ConvertAsTheDescriptorsDoAtEveryCut)
{
    const int flag_sets[] = {
        0,
        ICVF_DROP_ILLEGAL | ICVF_DROP_NON_ID,
        ICVF_SUBST_ILLEGAL,
        ICVF_HEX_ILLEGAL | ICVF_HEX_NON_ID,
        ICVF_UNHEX_ILLEGAL | ICVF_UNHEX_NON_ID | ICVF_SUBST_ILLEGAL,
        ICVF_UNHEX_NON_ID | ICVF_DROP_ILLEGAL | ICVF_DROP_NON_ID,
        ICVF_STOP_NON_ID | ICVF_DROP_ILLEGAL,
    };
    // Pieces and rooms: whole text and room, cuts inside units and pairs, rooms that end inside a
    // block and inside a four-byte code.
    const std::pair<size_t, size_t> cuts[] = {{4096, 4096}, {3, 64}, {4096, 37}, {70, 6}};
    // Hex text cut short by a pair that the input ends inside: the hex stage holds what it read, so the
    // run has to leave the prefix's characters to it.
    const std::u32string_view held[] = {U"abcI\U00020000--", U"abcIL\U00020000"};
    for (const utf16_pair &pair : utf16_pairs) {
        SCOPED_TRACE(pair.name);
        for (const std::u32string_view fixture : held) {
            const std::string text = pair.mark + icv_test::utf16(fixture, pair.order);
            const size_t through_high = std::strlen(pair.mark) + 2 * fixture.find(U'\U00020000') + 2;
            EXPECT_EQ(compare_conversions(pair, text, ICVF_UNHEX_ILLEGAL | ICVF_UNHEX_NON_ID, through_high, 4096), "");
        }
        std::string difference;
        for (uint32_t seed = 1; seed <= 1 && difference.empty(); ++seed) {
            const std::string text = mixed_utf16_text(pair, seed);
            for (size_t f = 0; f < std::size(flag_sets); f += valgrind_step()) {
                const int flags = flag_sets[f];
                for (size_t k = valgrind_step() - 1; k < std::size(cuts); k += valgrind_step()) {
                    const auto [piece, room] = cuts[k];
                    difference = compare_conversions(pair, text, flags, piece, room);
                    if (!difference.empty()) {
                        ADD_FAILURE() << difference << " (seed " << seed << ", flags 0x" << std::hex << flags
                                      << std::dec << ", pieces of " << piece << ", room " << room << ")";
                        break;
                    }
                }
                if (!difference.empty())
                    break;
            }
        }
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

// 16 code units become their 16 bytes only when every one is 0x0001-0x007F, in either byte order:
// every unit value at one place among ASCII units, and the output is untouched otherwise.
TEST(AsciiBlockKernel, BothFormsNarrowOnlyAsciiUnitsInEitherByteOrder)
{
    using narrow = bool (*)(const unsigned char *, unsigned char *);
    struct form {
        const char *name;
        narrow ascii_from_units;
        bool little;
    };
    const form forms[] = {
        {"scalar UCS-2BE", run_toolkit::scalar::ascii_from_ucs2be, false},
        {"scalar UTF-16LE", run_toolkit::scalar::ascii_from_utf16le, true},
#if defined(__SSE2__)
        {"sse2 UCS-2BE", run_toolkit::sse2::ascii_from_ucs2be, false},
        {"sse2 UTF-16LE", run_toolkit::sse2::ascii_from_utf16le, true},
#endif
    };
    for (const form &f : forms) {
        SCOPED_TRACE(f.name);
        const size_t high = f.little ? 1 : 0;
        const auto put = [high](unsigned char *at, uint32_t unit) {
            at[high] = static_cast<unsigned char>(unit >> 8);
            at[1 - high] = static_cast<unsigned char>(unit);
        };
        size_t mismatches = 0;
        for (uint32_t unit = 0; unit <= 0xFFFF; ++unit) {
            unsigned char in[32];
            for (size_t i = 0; i < 16; ++i)
                put(in + 2 * i, 'a' + i);
            const size_t at = unit % 16;
            put(in + 2 * at, unit);
            unsigned char out[17];
            std::memset(out, 0xEE, sizeof out);
            const bool ascii = unit >= 0x01 && unit <= 0x7F;
            bool same = f.ascii_from_units(in, out) == ascii && out[16] == 0xEE;
            for (size_t i = 0; i < 16; ++i)
                same = same && out[i] == (ascii ? (i == at ? unit : 'a' + i) : 0xEE);
            if (!same && ++mismatches <= 10)
                ADD_FAILURE() << codeset_test::u_plus(unit) << " at unit " << at;
        }
        EXPECT_EQ(mismatches, 0u);
    }
}

}  // namespace
