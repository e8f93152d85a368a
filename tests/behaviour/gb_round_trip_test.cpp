// Round trips through GB 18030 and GBK with no flags at all: GB 18030 holds every Unicode scalar value
// at a code of its own, so UTF-8 text comes back from it byte for byte, and so does GB 18030 text from
// UTF-8; the same holds for UCS-2BE with the BMP, and for GBK with the characters GBK has.
//
// Exhaustively, in a few big texts: every scalar value, every GB 18030 code, every BMP character both
// ways through UCS-2BE, every GBK character both ways through UTF-8. What GB 18030 writes for them is
// checked by its shape alone (support/gb18030_text.h): each character one code, ASCII as itself, the
// supplementary planes at their linear numbers, and the BMP taking every two-byte code and every
// four-byte BMP code exactly once. Then generated texts, converted in a streaming host's pieces of every
// size from 1 to 32 bytes (cutting characters) in both steps, in small output rooms for every other
// size, must come back and must give the same text there as one call.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "gb18030_text.h"
#include "hex.h"
#include "round_trip.h"
#include "seeded_choices.h"
#include "system_iconv.h"
#include "ucs2be.h"
#include "utf8.h"

namespace {

namespace gb = icv_gb18030_text;
using icv_round_trip::streamed;
using icv_test::from_hex;
using icv_test::hex;
using icv_test::seeded_choices;

const loaded_module &module(const char *path) { return loaded_module::shared(path); }

// The whole of `text` in one call with room for all of it, and the closing reset.
streamed whole(const char *path, const std::string &text)
{
    return icv_round_trip::stream(module(path), 0, text, text.size() + 1, [&] { return 4 * text.size() + 64; });
}

// One code point of well-formed UTF-8 at `p` (`len` bytes, as utf8_unit measured them).
char32_t decode_utf8(const unsigned char *p, size_t len)
{
    static constexpr unsigned lead_bits[] = {0, 0x7F, 0x1F, 0x0F, 0x07};
    char32_t c = p[0] & lead_bits[len];
    for (size_t k = 1; k < len; ++k)
        c = c << 6 | (p[k] & 0x3F);
    return c;
}

// The code points of a UTF-8 text; nothing when it is not well-formed.
std::optional<std::vector<char32_t>> code_points(const std::string &utf8)
{
    std::vector<char32_t> out;
    const auto *p = reinterpret_cast<const unsigned char *>(utf8.data());
    for (size_t i = 0; i < utf8.size();) {
        const size_t len = icv_round_trip::utf8_unit(p + i, utf8.size() - i);
        const size_t whole_len = p[i] < 0x80 ? 1 : p[i] < 0xE0 ? 2 : p[i] < 0xF0 ? 3 : 4;
        if (len != whole_len)
            return std::nullopt;
        out.push_back(decode_utf8(p + i, len));
        i += len;
    }
    return out;
}

std::optional<std::vector<char32_t>> ucs2be_units(const std::string &text)
{
    if (text.size() % 2)
        return std::nullopt;
    std::vector<char32_t> out;
    for (size_t i = 0; i < text.size(); i += 2)
        out.push_back(static_cast<unsigned char>(text[i]) << 8 | static_cast<unsigned char>(text[i + 1]));
    return out;
}

std::string u_plus(char32_t c)
{
    char s[16];
    std::snprintf(s, sizeof s, "U+%04X", static_cast<unsigned>(c));
    return s;
}

// Which GB 18030 codes a text takes, each at most once: every code of the BMP part is counted.
struct codes_taken {
    std::vector<bool> two_byte = std::vector<bool>(gb::two_byte_codes);
    std::vector<bool> four_byte = std::vector<bool>(gb::bmp_four_byte_codes);
    size_t two_byte_count = 0;
    size_t four_byte_count = 0;
};

// Checks that `gb18030` is one code for each of `chars` in order: ASCII as itself, a supplementary
// code point at the four-byte code of its linear number, a BMP one at a two-byte or four-byte BMP
// code that no other character of the text has. Stops at the first few faults.
void check_written_as_codes(const std::string &gb18030, const std::vector<char32_t> &chars, codes_taken &taken)
{
    const auto *p = reinterpret_cast<const unsigned char *>(gb18030.data());
    size_t at = 0;
    int faults = 0;
    for (const char32_t c : chars) {
        const gb::unit u = at < gb18030.size() ? gb::unit_at(p + at, gb18030.size() - at) : gb::unit{0, false};
        auto where = [&] { return u_plus(c) + " at byte " + std::to_string(at) + " [" + hex(gb18030.substr(at, 4)) + "]: "; };
        if (u.length == 0 || !u.character) {
            ADD_FAILURE() << where() << "no GB 18030 code";
            return;
        }
        std::string fault;
        if (c < 0x80) {
            if (u.length != 1 || p[at] != c)
                fault = "ASCII is not written as itself";
        } else if (u.length == 1) {
            fault = "written as one byte";
        } else if (c >= 0x10000) {
            const uint32_t expected = gb::supplementary_linear + (c - 0x10000);
            if (u.length != 4 || gb::linear_of(p + at) != expected)
                fault = "not at the code of its linear number, " + hex(gb::four_byte(expected));
        } else if (u.length == 2) {
            const uint32_t cell = gb::cell_of(p + at);
            if (taken.two_byte[cell]) {
                fault = "a code an earlier character has";
            } else {
                taken.two_byte[cell] = true;
                ++taken.two_byte_count;
            }
        } else {
            const uint32_t linear = gb::linear_of(p + at);
            if (linear >= gb::bmp_four_byte_codes) {
                fault = "a four-byte code outside the BMP part";
            } else if (taken.four_byte[linear]) {
                fault = "a code an earlier character has";
            } else {
                taken.four_byte[linear] = true;
                ++taken.four_byte_count;
            }
        }
        if (!fault.empty()) {
            ADD_FAILURE() << where() << fault;
            if (++faults == 5)
                return;
        }
        at += u.length;
    }
    if (at != gb18030.size())
        ADD_FAILURE() << gb18030.size() - at << " bytes after the last character";
}

// Every scalar value from U+0000 up, the supplementary planes included or not; U+FEFF is not first.
std::vector<char32_t> scalar_values(bool supplementary, bool (*keep)(uint32_t) = nullptr)
{
    std::vector<char32_t> chars;
    for (char32_t c = 0; c <= (supplementary ? 0x10FFFF : 0xFFFF); ++c)
        if (!(c >= 0xD800 && c <= 0xDFFF) && (!keep || keep(c)))
            chars.push_back(c);
    return chars;
}

// Every GB 18030 code in code order: one-byte, two-byte, the four-byte BMP part and (when asked) the
// supplementary planes' codes.
std::string every_gb18030_code(bool supplementary)
{
    std::string text;
    for (int b = 0; b < 0x80; ++b)
        text += static_cast<char>(b);
    for (uint32_t cell = 0; cell < gb::two_byte_codes; ++cell)
        text += gb::two_byte(cell);
    for (uint32_t linear = 0; linear < gb::bmp_four_byte_codes; ++linear)
        text += gb::four_byte(linear);
    if (supplementary)
        for (uint32_t linear = gb::supplementary_linear; linear <= gb::last_linear; ++linear)
            text += gb::four_byte(linear);
    return text;
}

// Checks that `chars`, read from the codes of `gb18030` in order, are every code's own character:
// ASCII itself, a supplementary code the code point of its linear number, and the BMP codes each a
// BMP scalar value (not ASCII) that no other code has.
void check_read_as_characters(const std::string &gb18030, const std::vector<char32_t> &chars)
{
    const auto *p = reinterpret_cast<const unsigned char *>(gb18030.data());
    std::vector<bool> seen(0x10000);
    size_t at = 0;
    int faults = 0;
    for (size_t i = 0; i < chars.size() && faults < 5; ++i) {
        if (at == gb18030.size()) {
            ADD_FAILURE() << "more characters than codes";
            return;
        }
        const gb::unit u = gb::unit_at(p + at, gb18030.size() - at);
        const char32_t c = chars[i];
        const char *fault = nullptr;
        if (u.length == 1) {
            if (c != p[at])
                fault = "ASCII is not read as itself";
        } else if (u.length == 4 && gb::linear_of(p + at) >= gb::supplementary_linear) {
            if (c != 0x10000 + (gb::linear_of(p + at) - gb::supplementary_linear))
                fault = "not the code point of its linear number";
        } else if (c < 0x80 || c > 0xFFFF || (c >= 0xD800 && c <= 0xDFFF)) {
            fault = "no BMP character beyond ASCII";
        } else if (seen[c]) {
            fault = "an earlier code's character";
        } else {
            seen[c] = true;
        }
        if (fault) {
            ADD_FAILURE() << "[" << hex(gb18030.substr(at, u.length)) << "] read as " << u_plus(c) << ": " << fault;
            ++faults;
        }
        at += u.length;
    }
    if (faults == 0 && at != gb18030.size())
        ADD_FAILURE() << "fewer characters than codes: the last read from byte " << at;
}

// `text` there in one call, back in one call, and there again in pieces of 4093 bytes with rooms of
// 4099: returns the text there.
std::string exhaustive_round_trip(const char *there_path, const char *back_path, const std::string &text)
{
    const streamed there = whole(there_path, text);
    EXPECT_EQ(there.fault, "") << "there";
    const streamed back = whole(back_path, there.out);
    EXPECT_EQ(back.fault, "") << "back";
    EXPECT_TRUE(back.out == text) << "did not come back: " << back.out.size() << " bytes for " << text.size();
    const streamed pieces = icv_round_trip::stream(module(there_path), 0, text, 4093, [] { return 4099; });
    EXPECT_EQ(pieces.fault, "") << "there in pieces";
    EXPECT_TRUE(pieces.out == there.out) << "there in pieces of 4093 bytes, a different text";
    return there.out;
}

TEST(GbRoundTrip, EveryScalarValueThroughGb18030)
{
    const std::vector<char32_t> chars = scalar_values(true);
    ASSERT_EQ(chars.size(), 1112064u);
    const std::string text = icv_test::utf8(std::u32string(chars.begin(), chars.end()));
    const std::string there = exhaustive_round_trip(UTF8_GB18030_MODULE_PATH, GB18030_UTF8_MODULE_PATH, text);
    codes_taken taken;
    check_written_as_codes(there, chars, taken);
    EXPECT_EQ(taken.two_byte_count, gb::two_byte_codes);
    EXPECT_EQ(taken.four_byte_count, gb::bmp_four_byte_codes);
}

TEST(GbRoundTrip, EveryGb18030CodeThroughUtf8)
{
    const std::string text = every_gb18030_code(true);
    const std::string there = exhaustive_round_trip(GB18030_UTF8_MODULE_PATH, UTF8_GB18030_MODULE_PATH, text);
    const std::optional<std::vector<char32_t>> chars = code_points(there);
    ASSERT_TRUE(chars) << "the UTF-8 written is not well-formed";
    ASSERT_EQ(chars->size(), 1112064u);
    check_read_as_characters(text, *chars);
}

TEST(GbRoundTrip, EveryBmpCharacterThroughUcs2be)
{
    {
        SCOPED_TRACE("UCS-2BE -> GB18030 -> UCS-2BE");
        const std::vector<char32_t> chars = scalar_values(false, gb::ucs2be_gives_back);
        ASSERT_EQ(chars.size(), 0x10000u - 0x800 - 3);
        std::string text;
        for (const char32_t c : chars)
            icv_test::put_ucs2be(text, c);
        const std::string there = exhaustive_round_trip(UCS2BE_GB18030_MODULE_PATH, GB18030_UCS2BE_MODULE_PATH, text);
        codes_taken taken;
        check_written_as_codes(there, chars, taken);
        EXPECT_EQ(taken.two_byte_count, gb::two_byte_codes);
        EXPECT_EQ(taken.four_byte_count, gb::bmp_four_byte_codes - 3);
    }
    {
        SCOPED_TRACE("GB18030 -> UCS-2BE -> GB18030");
        std::string text = every_gb18030_code(false);
        gb::repair_gb18030_bmp(text);  // the codes of U+FEFF, U+FFFE and U+FFFF out
        ASSERT_EQ(text.size(), 128 + 2 * gb::two_byte_codes + 4 * (gb::bmp_four_byte_codes - 3));
        const std::string there = exhaustive_round_trip(GB18030_UCS2BE_MODULE_PATH, UCS2BE_GB18030_MODULE_PATH, text);
        const std::optional<std::vector<char32_t>> chars = ucs2be_units(there);
        ASSERT_TRUE(chars);
        check_read_as_characters(text, *chars);
    }
}

// GBK's codes, as the system's GBK converter (glibc's, which has the same 21,791 two-byte codes)
// reads them: every ASCII byte, 0x80, and each two-byte code it takes.
const std::vector<std::string> &gbk_codes()
{
    static const std::vector<std::string> codes = [] {
        std::vector<std::string> all;
        for (int b = 0; b < 0x80; ++b)
            all.emplace_back(1, static_cast<char>(b));
        all.emplace_back("\x80");
        icv_test::system_iconv gbk("UTF-8", "GBK");
        for (uint32_t cell = 0; cell < gb::two_byte_codes; ++cell)
            if (gbk.convert(gb::two_byte(cell)))
                all.push_back(gb::two_byte(cell));
        return all;
    }();
    return codes;
}

TEST(GbRoundTrip, EveryGbkCharacterThroughUtf8)
{
    const std::vector<std::string> &codes = gbk_codes();
    ASSERT_EQ(codes.size(), 128u + 1 + 21791) << "the system's GBK converter";
    std::string text;
    for (const std::string &code : codes)
        text += code;
    const std::string utf8 = exhaustive_round_trip(GBK_UTF8_MODULE_PATH, UTF8_GBK_MODULE_PATH, text);
    const std::optional<std::vector<char32_t>> chars = code_points(utf8);
    ASSERT_TRUE(chars) << "the UTF-8 written is not well-formed";
    ASSERT_EQ(chars->size(), codes.size());
    EXPECT_EQ(u_plus((*chars)[128]), "U+20AC") << "0x80";
    std::vector<char32_t> sorted = *chars;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end()) << "two codes read as one character";
    // The other way round: the UTF-8 text of every character GBK has through GBK.
    SCOPED_TRACE("UTF-8 -> GBK -> UTF-8");
    EXPECT_TRUE(exhaustive_round_trip(UTF8_GBK_MODULE_PATH, GBK_UTF8_MODULE_PATH, utf8) == text)
        << "GBK written from that UTF-8 is not the GBK text it came from";
}

// A round trip of generated texts: the two modules, and the repair that brings a text inside it.
struct route {
    const char *name;
    const char *there_path;
    const char *back_path;
    void (*repair)(std::string &);
};

const route utf8_via_gb18030{"UTF-8 -> GB18030 -> UTF-8", UTF8_GB18030_MODULE_PATH, GB18030_UTF8_MODULE_PATH,
                             gb::repair_utf8};
const route gb18030_via_utf8{"GB18030 -> UTF-8 -> GB18030", GB18030_UTF8_MODULE_PATH, UTF8_GB18030_MODULE_PATH,
                             gb::repair_gb18030};
const route ucs2be_via_gb18030{"UCS-2BE -> GB18030 -> UCS-2BE", UCS2BE_GB18030_MODULE_PATH,
                               GB18030_UCS2BE_MODULE_PATH, gb::repair_ucs2be};
const route gb18030_via_ucs2be{"GB18030 -> UCS-2BE -> GB18030", GB18030_UCS2BE_MODULE_PATH,
                               UCS2BE_GB18030_MODULE_PATH, gb::repair_gb18030_bmp};
const route utf8_via_gbk{"UTF-8 -> GBK -> UTF-8", UTF8_GBK_MODULE_PATH, GBK_UTF8_MODULE_PATH, gb::repair_utf8};
const route gbk_via_utf8{"GBK -> UTF-8 -> GBK", GBK_UTF8_MODULE_PATH, UTF8_GBK_MODULE_PATH, nullptr};

size_t ample_room(const std::string &in) { return 4 * in.size() + 64; }

// `text` there and back with pieces of every size, as round_trip_test does with hex text: each
// conversion without a fault, the text there the same as one call's, the text back `text`. Returns
// false after the first failing piece size.
bool round_trips(const route &r, const std::string &text, seeded_choices &rng, const std::string *middle = nullptr)
{
    const loaded_module &there = module(r.there_path);
    const loaded_module &back = module(r.back_path);
    const streamed one = whole(r.there_path, text);
    if (!one.fault.empty()) {
        ADD_FAILURE() << "conversion there in one call: " << one.fault;
        return false;
    }
    if (middle && hex(one.out) != hex(*middle)) {
        ADD_FAILURE() << "text there [" << hex(one.out) << "], expected [" << hex(*middle) << "]";
        return false;
    }
    auto small = [&] { return rng.below(8); };
    for (size_t piece = 1; piece <= 32; ++piece) {
        const size_t back_piece = piece * 7 % 32 + 1;
        const bool small_rooms = piece % 2 == 1;
        const streamed t = small_rooms ? icv_round_trip::stream(there, 0, text, piece, small)
                                       : icv_round_trip::stream(there, 0, text, piece, [&] { return ample_room(text); });
        const streamed b = small_rooms ? icv_round_trip::stream(back, 0, t.out, back_piece, small)
                                       : icv_round_trip::stream(back, 0, t.out, back_piece,
                                                                [&] { return ample_room(t.out); });
        const std::string how = "pieces of " + std::to_string(piece) + " there and " + std::to_string(back_piece) +
                                " back, " + (small_rooms ? "small rooms" : "ample room");
        if (!t.fault.empty()) {
            ADD_FAILURE() << how << ": conversion there: " << t.fault;
            return false;
        }
        if (t.out != one.out) {
            ADD_FAILURE() << how << ": text there [" << hex(t.out) << "] differs from the one call's [" << hex(one.out)
                          << "]";
            return false;
        }
        if (!b.fault.empty()) {
            ADD_FAILURE() << how << ": conversion back from [" << hex(t.out) << "]: " << b.fault;
            return false;
        }
        if (b.out != text) {
            ADD_FAILURE() << how << ": came back as [" << hex(b.out) << "] through [" << hex(t.out) << "]";
            return false;
        }
    }
    return true;
}

// Code points where GB 18030 changes what kind of code it uses, moved in its 2022 edition, at the
// ends of its ranges, and the byte-order mark.
constexpr char32_t edge_code_points[] = {
    0x7F, 0x80, 0xA4, 0xA5, 0x3000, 0x4E00, 0x9FA5, 0xD7FF, 0xE000, 0xE4C6, 0xE5E5, 0xE766,     //
    0xFE10, 0xFE19, 0xE78D, 0xE796, 0x9FB4, 0x9FBB, 0xE81E, 0xE826, 0x1E3F, 0xE7C7, 0xE810,  // moved or kept
    0x20AC, 0xFEFF, 0xFFFD, 0xFFFE, 0xFFFF, 0x10000, 0x20087, 0x1F600, 0x10FFFF, 0,
};

// GB 18030 codes of the same kinds.
constexpr const char *edge_codes[] = {
    "81308130", "8431A439", "8431A437", "90308130", "E3329A35", "95329031", "84318236", "82359037", "8135F437",
    "A1A1",     "A140",     "A2E3",     "A6D9",     "A6F3",     "A8BC",     "D7FA",     "AAA1",     "FE50",
    "FE59",     "FEA0",     "FEFE",     "8140",     "FD9B",     "84319533", "80",       "FF",       "813081",
};

// Generated texts of whole characters: ASCII stretches long enough for a run's blocks, characters
// of each kind of code, the edges above; the repair then takes out what the round trip excludes.
class generator : public seeded_choices {
public:
    using seeded_choices::seeded_choices;

    std::u32string ascii()
    {
        static const char chars[] = "The quick brown fox 0123456789\n\t";
        std::u32string s(one_in(2) ? 1 + below(3) : 14 + below(40), U' ');
        for (char32_t &c : s)
            c = one_in(40) ? 0 : static_cast<unsigned char>(chars[below(sizeof chars - 1)]);
        return s;
    }

    char32_t scalar()
    {
        switch (below(6)) {
        case 0:
            return pick(edge_code_points);
        case 1:
            return static_cast<char32_t>(0x4E00 + below(0x9FA6 - 0x4E00));  // mostly two-byte codes
        case 2:
            return static_cast<char32_t>(0x80 + below(0x800 - 0x80));  // mostly four-byte codes
        case 3:
            return static_cast<char32_t>(0x10000 + below(0x100000));
        default: {
            const char32_t c = static_cast<char32_t>(below(0x10000 - 0x800));
            return c < 0xD800 ? c : c + 0x800;
        }
        }
    }

    std::u32string scalars(bool bmp_only)
    {
        std::u32string s;
        for (size_t n = below(30); n > 0; --n) {
            if (one_in(4)) {
                s += ascii();
                continue;
            }
            const char32_t c = scalar();
            if (!bmp_only || c < 0x10000)
                s += c;
        }
        return s;
    }

    std::string utf8() { return icv_test::utf8(scalars(false)); }

    std::string ucs2()
    {
        std::string text;
        for (const char32_t c : scalars(true))
            icv_test::put_ucs2be(text, c);
        return text;
    }

    std::string gb18030()
    {
        std::string text;
        for (size_t n = below(30); n > 0; --n) {
            switch (below(7)) {
            case 0:
                text += icv_test::utf8(ascii());
                break;
            case 1:
                text += from_hex(pick(edge_codes));
                break;
            case 2:
            case 3:
                text += gb::two_byte(static_cast<uint32_t>(below(gb::two_byte_codes)));
                break;
            case 4:
                text += gb::four_byte(static_cast<uint32_t>(below(gb::bmp_four_byte_codes)));
                break;
            case 5:
                text += gb::four_byte(static_cast<uint32_t>(gb::supplementary_linear + below(0x100000)));
                break;
            default:
                text += static_cast<char>(below(256));
            }
        }
        return text;
    }

    std::string gbk()
    {
        const std::vector<std::string> &codes = gbk_codes();
        std::string text;
        for (size_t n = below(30); n > 0; --n)
            text += one_in(4) ? icv_test::utf8(ascii()) : one_in(10) ? "\x80" : codes[128 + below(codes.size() - 128)];
        return text;
    }

    // Characters GBK has, in UTF-8, as the system's GBK converter reads them.
    std::string gbk_utf8()
    {
        static icv_test::system_iconv to_utf8("UTF-8", "GBK");
        return *to_utf8.convert(gbk());
    }
};

constexpr int texts_per_route = 250;

void check_generated(const route &r, uint32_t seed, std::string (generator::*make)())
{
    generator g(seed);
    int failures = 0;
    for (int i = 0; i < texts_per_route && failures < 3; ++i) {
        std::string text = (g.*make)();
        if (r.repair)
            r.repair(text);
        SCOPED_TRACE(::testing::Message() << r.name << ", seed 0x" << std::hex << seed << std::dec << ", text " << i
                                          << " [" << hex(text) << "]");
        if (!round_trips(r, text, g))
            ++failures;
    }
}

TEST(GbRoundTrip, GeneratedUtf8ThroughGb18030) { check_generated(utf8_via_gb18030, 0x22a0001, &generator::utf8); }
TEST(GbRoundTrip, GeneratedGb18030ThroughUtf8) { check_generated(gb18030_via_utf8, 0x22a0002, &generator::gb18030); }
TEST(GbRoundTrip, GeneratedUcs2beThroughGb18030) { check_generated(ucs2be_via_gb18030, 0x22a0003, &generator::ucs2); }
TEST(GbRoundTrip, GeneratedGb18030ThroughUcs2be) { check_generated(gb18030_via_ucs2be, 0x22a0004, &generator::gb18030); }
TEST(GbRoundTrip, GeneratedUtf8ThroughGbk) { check_generated(utf8_via_gbk, 0x22a0005, &generator::gbk_utf8); }
TEST(GbRoundTrip, GeneratedGbkThroughUtf8) { check_generated(gbk_via_utf8, 0x22a0006, &generator::gbk); }

// Short texts with the text there: the ends of GB 18030's ranges, the cells its 2022 edition moved out
// of the private-use area and the four-byte codes they swapped with, the code kept from 2005, and the
// characters GBK writes in a way of its own.
struct pinned {
    const char *what;
    const route &r;
    std::string text;
    std::string middle;
};

TEST(GbRoundTrip, Pinned)
{
    using icv_test::utf8;
    const std::vector<pinned> cases = {
        {"first four-byte code", utf8_via_gb18030, utf8(U"\u0080"), from_hex("81308130")},
        {"a two-byte code between four-byte ones", utf8_via_gb18030, utf8(U"\u00A4\u00A5"), from_hex("A1E8 81308436")},
        {"last BMP code", utf8_via_gb18030, utf8(U"\uFFFF"), from_hex("8431A439")},
        {"first and last supplementary codes", utf8_via_gb18030, utf8(U"\U00010000\U0010FFFF"),
         from_hex("90308130 E3329A35")},
        {"moved to two-byte codes in 2022", utf8_via_gb18030, utf8(U"\uFE10\uFE19\u9FB4\u9FBB"),
         from_hex("A6D9 A6F3 FE59 FEA0")},
        {"private use swapped to four-byte codes", utf8_via_gb18030, utf8(U"\uE78D\uE796\uE81E\uE826"),
         from_hex("84318236 84318335 82359037 82359038")},
        {"A8BC kept from 2005", utf8_via_gb18030, utf8(U"\u1E3F\uE7C7"), from_hex("A8BC 8135F437")},
        {"euro sign, byte-order mark after the start", utf8_via_gb18030, utf8(U"x\u20AC\uFEFF"),
         from_hex("78 A2E3 84319533")},
        {"U+FFFD and a private-use cell to UCS-2BE", gb18030_via_ucs2be, from_hex("8431A437 D7FA"), from_hex("FFFD E810")},
        {"GBK's one-byte euro sign", utf8_via_gbk, utf8(U"\u20AC\u00B7\u2014"), from_hex("80 A1A4 A1AA")},
    };
    seeded_choices rng(0x22a00ff);
    for (const pinned &c : cases) {
        SCOPED_TRACE(::testing::Message() << c.r.name << ": " << c.what << " [" << hex(c.text) << "]");
        round_trips(c.r, c.text, rng, &c.middle);
    }
}

// What the round trips leave out, and why: UCS-2BE lacks the supplementary planes and U+FFFE and U+FFFF
// (a character it lacks becomes "?") and drops a byte-order mark wherever it stands, and a UTF-8 reader
// drops one at the start. The text there, and what comes back.
struct left_out {
    const char *what;
    const route &r;
    std::string text;
    std::string there;
    const char *back;  // hex
};

TEST(GbRoundTrip, WhatIsLeftOut)
{
    const std::vector<left_out> cases = {
        {"U+FEFF first, from UTF-8", utf8_via_gb18030, from_hex("EFBBBF 41"), "A", "41"},
        {"U+FEFF first, back from UTF-8", gb18030_via_utf8, from_hex("84319533 41"), from_hex("EFBBBF 41"), "41"},
        {"U+FEFF, back from UCS-2BE", gb18030_via_ucs2be, from_hex("41 84319533"), from_hex("0041 FEFF"), "41"},
        {"U+FEFF from UCS-2BE", ucs2be_via_gb18030, from_hex("0041 FEFF 0042"), "AB", "00 41 00 42"},
        {"U+FFFE to UCS-2BE", gb18030_via_ucs2be, from_hex("8431A438"), from_hex("003F"), "3F"},
        {"U+FFFF to UCS-2BE", gb18030_via_ucs2be, from_hex("8431A439"), from_hex("003F"), "3F"},
        {"a supplementary character to UCS-2BE", gb18030_via_ucs2be, from_hex("90308130"), from_hex("003F"), "3F"},
    };
    for (const left_out &c : cases) {
        SCOPED_TRACE(::testing::Message() << c.r.name << ": " << c.what << " [" << hex(c.text) << "]");
        const streamed there = whole(c.r.there_path, c.text);
        EXPECT_EQ(there.fault, "");
        EXPECT_EQ(hex(there.out), hex(c.there));
        const streamed back = whole(c.r.back_path, there.out);
        EXPECT_EQ(back.fault, "");
        EXPECT_EQ(hex(back.out), c.back);
    }
}

}  // namespace
