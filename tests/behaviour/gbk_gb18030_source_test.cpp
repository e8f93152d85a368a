// What the modules from GBK and GB 18030 make of the units that are theirs alone: GBK's one-byte 0x80
// and its empty cells, GB 18030's four-byte codes (of a character, of none, of one beyond what UCS-2BE
// holds) and the cells its 2022 edition moved. Each unit stands inside text long enough for the bulk
// runs to be converting when it comes, under each flag that decides its fate; then four-byte codes cut
// by every piece size.
#include <string>
#include <string_view>
#include <vector>

#include "behaviour_support.h"
#include "utf8.h"

namespace {

using namespace behaviour;
using icv_test::from_hex;

const loaded_module &gbk_utf8() { return loaded_module::shared(GBK_UTF8_MODULE_PATH); }
const loaded_module &gbk_ucs2be() { return loaded_module::shared(GBK_UCS2BE_MODULE_PATH); }
const loaded_module &gb18030_utf8() { return loaded_module::shared(GB18030_UTF8_MODULE_PATH); }
const loaded_module &gb18030_ucs2be() { return loaded_module::shared(GB18030_UCS2BE_MODULE_PATH); }

// Scalar values as the target writes them (UCS-2BE: code units of the Basic Multilingual Plane only).
std::string to_utf8(std::u32string_view text) { return icv_test::utf8(text); }

std::string to_ucs2be(std::u32string_view text)
{
    std::string out;
    for (const char32_t c : text) {
        out += static_cast<char>(c >> 8);
        out += static_cast<char>(c & 0xFF);
    }
    return out;
}

struct pair_module {
    const char *name;
    const loaded_module &(*module)();
    std::string (*encode)(std::u32string_view text);
    bool holds_all;  // the target has every scalar value
};

const pair_module gbk_modules[] = {
    {"GBK%UTF-8", gbk_utf8, to_utf8, true},
    {"GBK%UCS-2BE", gbk_ucs2be, to_ucs2be, false},
};
const pair_module gb18030_modules[] = {
    {"GB18030%UTF-8", gb18030_utf8, to_utf8, true},
    {"GB18030%UCS-2BE", gb18030_ucs2be, to_ucs2be, false},
};

// 中文 five times and two ASCII letters before the unit (more than a block of the run), 文. after it.
const std::string before = from_hex("D6D0 CEC4 D6D0 CEC4 D6D0 CEC4 D6D0 CEC4 D6D0 CEC4 6162");
const std::u32string before_text = U"中文中文中文中文中文ab";
const std::string after = from_hex("CEC4 2E");
const std::u32string after_text = U"文.";

// A unit: a character (its scalar value), or an illegal sequence (0) of all its bytes.
struct unit_case {
    const char *bytes;  // hex
    char32_t ucs;
};

const unit_case gbk_units[] = {
    {"80", U'\u20AC'},       // the euro sign, one byte
    {"8140", U'\u4E02'},     // the first cell, beyond GB2312
    {"A1A4", U'\u00B7'},     //
    {"A140", 0},             // empty cells: the user-defined area, D7FA, the last cell
    {"D7FA", 0},             //
    {"FEFE", 0},             //
    {"81308130", 0},         // GB 18030's four-byte shape, one unit
    {"FF", 0},               //
};

const unit_case gb18030_units[] = {
    {"80", 0},               // no character of one byte
    {"A6D9", U'\uFE10'},     // moved out of the private-use area by the 2022 edition
    {"FE51", U'\uE816'},     // glibc maps it to U+20087, the standard to the private-use area
    {"AAA1", U'\uE000'},     // a user-defined cell
    {"81308130", U'\u0080'}, // the first four-byte code
    {"8431A439", U'\uFFFF'}, // the last of the Basic Multilingual Plane, lacking in UCS-2BE
    {"8431A438", U'\uFFFE'}, //
    {"84319533", U'\uFEFF'}, // a character, not a byte-order mark
    {"95328236", U'\U00020000'},  // CJK Extension B
    {"E3329A35", U'\U0010FFFF'},  // the last four-byte code of a character
    {"8431A530", 0},         // the unassigned stretch after the BMP's codes
    {"E3329A36", 0},         // past U+10FFFF
    {"FE39FE39", 0},         //
};

// What one converter makes of before + unit + after, with room for all of it.
struct want {
    std::u32string unit_text;  // written for the unit
    bool stops = false;        // the call fails with EILSEQ in front of the unit
    size_t result = 0;         // the call's result: input bytes converted non-identically
};

struct flag_column {
    const char *name;
    int flags;
};

const flag_column columns[] = {
    {"default flags", 0},
    {"ICVF_SUBST_ILLEGAL", ICVF_SUBST_ILLEGAL},
    {"ICVF_DROP_ILLEGAL | ICVF_DROP_NON_ID", ICVF_DROP_ILLEGAL | ICVF_DROP_NON_ID},
    {"ICVF_HEX_ILLEGAL | ICVF_HEX_NON_ID", ICVF_HEX_ILLEGAL | ICVF_HEX_NON_ID},
    {"ICVF_STOP_NON_ID | ICVF_SUBST_ILLEGAL", ICVF_STOP_NON_ID | ICVF_SUBST_ILLEGAL},
};

std::u32string hex_text(const char *prefix, std::string_view bytes)
{
    static constexpr char32_t digits[] = U"0123456789ABCDEF";
    std::u32string s;
    for (const char c : bytes) {
        for (const char *p = prefix; *p; ++p)
            s += static_cast<char32_t>(*p);
        s += digits[static_cast<unsigned char>(c) >> 4];
        s += digits[static_cast<unsigned char>(c) & 0xF];
    }
    return s;
}

// An illegal unit is skipped, replaced or written as hex text whole, or stops the call; a character
// the target lacks (beyond the BMP, U+FFFE, U+FFFF in UCS-2BE) becomes "?", nothing or hex text and
// counts its bytes, or stops the call under ICVF_STOP_NON_ID.
want expected(const unit_case &u, const pair_module &m, int flags, std::string_view bytes)
{
    if (u.ucs == 0) {
        if (flags & ICVF_DROP_ILLEGAL)
            return {};
        if (flags & ICVF_HEX_ILLEGAL)
            return {hex_text("IL--", bytes)};
        if (flags & ICVF_SUBST_ILLEGAL)
            return {U"?"};
        return {U"", true};
    }
    if (m.holds_all || (u.ucs < 0xFFFE && !(u.ucs >= 0xD800 && u.ucs <= 0xDFFF)))
        return {std::u32string(1, u.ucs)};
    if (flags & ICVF_DROP_NON_ID)
        return {U"", false, bytes.size()};
    if (flags & ICVF_HEX_NON_ID)
        return {hex_text("NI--", bytes), false, bytes.size()};
    if (flags & ICVF_STOP_NON_ID)
        return {U"", true};
    return {U"?", false, bytes.size()};
}

template <size_t M, size_t N>
void check_units(const pair_module (&modules)[M], const unit_case (&units)[N])
{
    for (const pair_module &m : modules) {
        for (const unit_case &u : units) {
            const std::string bytes = from_hex(u.bytes);
            const std::string in = before + bytes + after;
            for (const flag_column &col : columns) {
                SCOPED_TRACE(::testing::Message() << m.name << ", unit [" << u.bytes << "], " << col.name);
                const want w = expected(u, m, col.flags, bytes);
                converter cd(m.module(), col.flags);
                const call_record got = cd.convert(in, 256);
                if (w.stops) {
                    expect_outcome(got, m.encode(before_text), failed, EILSEQ, before.size());
                } else {
                    expect_outcome(got, m.encode(before_text + w.unit_text + after_text), w.result, 0, in.size());
                }
            }
        }
    }
}

TEST(GbkGb18030Source, GbkUnitsInsideText)
{
    check_units(gbk_modules, gbk_units);
}

TEST(GbkGb18030Source, Gb18030UnitsInsideText)
{
    check_units(gb18030_modules, gb18030_units);
}

// Four-byte codes among two-byte and ASCII characters, the text given in pieces of every size from 1
// to 9 bytes, each call with what the one before left plus the next piece: a code cut by the end of a
// piece is incomplete (EINVAL, nothing of it consumed or written) and whole in the next call, so the
// pieces write exactly what the whole text does.
TEST(GbkGb18030Source, FourByteCodesCutByEveryPieceSize)
{
    const std::string text = from_hex("95328236 41 81308130 D6D0 E3329A35 8431A439 42 CEC4 84319533 95328236 "
                                      "95328236 0A 81308B37 D6D0");
    const std::u32string chars = U"\U00020000A\u0080中\U0010FFFF\uFFFFB文\uFEFF\U00020000\U00020000\n\u00FF中";
    for (const pair_module &m : gb18030_modules) {
        // Towards UCS-2BE the characters it lacks become "?".
        std::u32string expected_text;
        for (const char32_t c : chars)
            expected_text += m.holds_all || c < 0xFFFE ? c : U'?';
        const std::string whole = m.encode(expected_text);
        for (size_t piece = 1; piece <= 9; ++piece) {
            SCOPED_TRACE(::testing::Message() << m.name << ", pieces of " << piece);
            converter cd(m.module(), 0);
            std::string out;
            size_t given = 0, done = 0;
            while (done < text.size()) {
                given = std::min(text.size(), given + piece);
                const call_record got = cd.convert(std::string_view(text).substr(done, given - done), 64);
                out += got.out;
                done += got.consumed;
                if (got.result == failed) {
                    ASSERT_EQ(got.err, EINVAL) << "at byte " << done;
                    ASSERT_LT(given - done, 4u);
                }
            }
            EXPECT_EQ(hex(out), hex(whole));
        }
    }
}

}  // namespace
