// Round trips between the three forms of UTF-16 (UTF-16LE, UTF-16BE, and UTF-16, whose mark chooses
// the byte order) and the GB codesets. With no flags, GB 18030 holds every Unicode scalar value, so a
// well-formed UTF-16 text comes back from it byte for byte, and GB 18030 text from UTF-16; GBK and
// GB2312 texts come back from UTF-16 too. With hex text for what GB2312 cannot take and its
// restoration, any UTF-16 units come back, lone surrogates included.
//
// Exhaustively, in a few big texts: every scalar value to GB 18030 and back, every GB 18030, GBK and
// GB2312 code to UTF-16 and back. What is written there is compared with what the UTF-8 modules write
// for the same characters (UTF-8 turned into UTF-16 by the system's iconv), which a round trip alone
// would not catch: a pair decoded wrongly, the same way in both directions, comes back all the same.
// Then generated texts, converted in a streaming host's pieces of every size from 1 to 32 bytes in both
// steps (cutting units, and pairs between their two units), in small output rooms for every other size,
// must come back and must give the same text there as one call (UTF-16 after FF FE comes back as FE FF
// and big-endian units). Last, what the mark rules leave out.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#if __has_include(<valgrind/valgrind.h>)
#include <valgrind/valgrind.h>
#endif

#include "gb18030_text.h"
#include "hex.h"
#include "round_trip.h"
#include "seeded_choices.h"
#include "system_iconv.h"
#include "utf16.h"
#include "utf8.h"

namespace {

namespace gb = icv_gb18030_text;
using icv_round_trip::streamed;
using icv_test::byte_order;
using icv_test::from_hex;
using icv_test::hex;
using icv_test::seeded_choices;
using namespace std::string_literals;

// Under valgrind's memcheck, some fifty times slower, each test does less: the generated routes an
// eighth of their texts, the exhaustive texts every 61st character or code (a prime step, so that
// every range, kind of code and byte value still turns up). The same kinds of case, fewer of them.
bool under_memcheck()
{
#ifdef RUNNING_ON_VALGRIND
    return RUNNING_ON_VALGRIND;
#else
    return false;
#endif
}

size_t work_divisor() { return under_memcheck() ? 8 : 1; }
size_t exhaustive_step() { return under_memcheck() ? 61 : 1; }

const loaded_module &module(const char *path) { return loaded_module::shared(path); }

// One form of UTF-16 and its modules to and from the GB codesets.
struct form {
    const char *name;
    byte_order order;
    bool marked;  // UTF-16: written as FE FF and big-endian units; a mark read first chooses the order
    const char *to_gb2312;
    const char *to_gbk;
    const char *to_gb18030;
    const char *from_gb2312;
    const char *from_gbk;
    const char *from_gb18030;
};

const form utf16le{
    .name = "UTF-16LE",
    .order = byte_order::little,
    .marked = false,
    .to_gb2312 = UTF16LE_GB2312_MODULE_PATH,
    .to_gbk = UTF16LE_GBK_MODULE_PATH,
    .to_gb18030 = UTF16LE_GB18030_MODULE_PATH,
    .from_gb2312 = GB2312_UTF16LE_MODULE_PATH,
    .from_gbk = GBK_UTF16LE_MODULE_PATH,
    .from_gb18030 = GB18030_UTF16LE_MODULE_PATH,
};
const form utf16be{
    .name = "UTF-16BE",
    .order = byte_order::big,
    .marked = false,
    .to_gb2312 = UTF16BE_GB2312_MODULE_PATH,
    .to_gbk = UTF16BE_GBK_MODULE_PATH,
    .to_gb18030 = UTF16BE_GB18030_MODULE_PATH,
    .from_gb2312 = GB2312_UTF16BE_MODULE_PATH,
    .from_gbk = GBK_UTF16BE_MODULE_PATH,
    .from_gb18030 = GB18030_UTF16BE_MODULE_PATH,
};
const form utf16{
    .name = "UTF-16",
    .order = byte_order::big,
    .marked = true,
    .to_gb2312 = UTF16_GB2312_MODULE_PATH,
    .to_gbk = UTF16_GBK_MODULE_PATH,
    .to_gb18030 = UTF16_GB18030_MODULE_PATH,
    .from_gb2312 = GB2312_UTF16_MODULE_PATH,
    .from_gbk = GBK_UTF16_MODULE_PATH,
    .from_gb18030 = GB18030_UTF16_MODULE_PATH,
};
const form *const forms[] = {&utf16le, &utf16be, &utf16};

// `chars` as the form writes them, and so as a text of the form that comes back byte for byte: its
// units, and for UTF-16 the mark in front (none without a character, as a target writes none then).
std::string text_in(const form &f, std::u32string_view chars)
{
    std::string text = f.marked && !chars.empty() ? "\xFE\xFF" : "";
    return text + icv_test::utf16(chars, f.order);
}

// The two bytes of each unit swapped: little-endian units as big-endian ones and back.
std::string swapped(std::string text)
{
    for (size_t i = 0; i + 1 < text.size(); i += 2)
        std::swap(text[i], text[i + 1]);
    return text;
}

// A well-formed UTF-8 text in the form, as the system's iconv writes it.
std::string utf16_of_utf8(const form &f, const std::string &utf8)
{
    static icv_test::system_iconv to_utf16be("UTF-16BE", "UTF-8");
    const std::optional<std::string> be = to_utf16be.convert(utf8);
    EXPECT_TRUE(be) << "the system's iconv refused the UTF-8 text";
    if (!be)
        return {};
    if (f.order == byte_order::little)
        return swapped(*be);
    return f.marked && !be->empty() ? "\xFE\xFF" + *be : *be;
}

// One conversion of a round trip: the module and its flags.
struct leg {
    const char *path;
    int flags;
};

size_t ample_room(const std::string &in) { return 16 * in.size() + 64; }

// The whole of `text` in one call with room for all of it, and the closing reset.
streamed whole(const leg &l, const std::string &text)
{
    return icv_round_trip::stream(module(l.path), l.flags, text, text.size() + 1,
                                  [&] { return ample_room(text); });
}

// `text` there in one call and back in one call, then both again in pieces of 4093 bytes (an odd
// size: cuts inside units and pairs) with rooms of 4099: the text there must be `expected_there` each
// time, the text back `text`.
void exhaustive_round_trip(const leg &there, const leg &back, const std::string &text, const std::string &expected_there)
{
    const streamed t = whole(there, text);
    EXPECT_EQ(t.fault, "") << "there";
    if (t.out != expected_there) {
        const size_t at = static_cast<size_t>(
            std::mismatch(t.out.begin(), t.out.end(), expected_there.begin(), expected_there.end()).first -
            t.out.begin());
        ADD_FAILURE() << "there: " << t.out.size() << " bytes, expected " << expected_there.size()
                      << "; from byte " << at << " [" << hex(t.out.substr(at, 8)) << "], expected ["
                      << hex(expected_there.substr(at, 8)) << "]";
    }
    const streamed b = whole(back, t.out);
    EXPECT_EQ(b.fault, "") << "back";
    EXPECT_TRUE(b.out == text) << "did not come back: " << b.out.size() << " bytes for " << text.size();
    auto rooms = [] { return 4099; };
    const streamed tp = icv_round_trip::stream(module(there.path), there.flags, text, 4093, rooms);
    EXPECT_EQ(tp.fault, "") << "there in pieces";
    EXPECT_TRUE(tp.out == expected_there) << "there in pieces of 4093 bytes, a different text";
    const streamed bp = icv_round_trip::stream(module(back.path), back.flags, expected_there, 4093, rooms);
    EXPECT_EQ(bp.fault, "") << "back in pieces";
    EXPECT_TRUE(bp.out == text) << "back in pieces of 4093 bytes, a different text";
}

// Every scalar value from U+0000 up: U+FEFF is not first.
const std::u32string &scalar_values()
{
    static const std::u32string chars = [] {
        std::u32string all;
        const size_t step = exhaustive_step();
        size_t n = 0;
        for (char32_t c = 0; c <= 0x10FFFF; ++c)
            if (!(c >= 0xD800 && c <= 0xDFFF) && n++ % step == 0)
                all += c;
        return all;
    }();
    return chars;
}

TEST(Utf16RoundTrip, EveryScalarValueThroughGb18030)
{
    const std::u32string &chars = scalar_values();
    if (exhaustive_step() == 1) {
        ASSERT_EQ(chars.size(), 1112064u);
    }
    // What the UTF-8 module writes for them, which the GB 18030 round-trip test checks code by code.
    const streamed gb18030 = whole({UTF8_GB18030_MODULE_PATH, 0}, icv_test::utf8(chars));
    ASSERT_EQ(gb18030.fault, "");
    for (const form *f : forms) {
        SCOPED_TRACE(std::string(f->name) + " -> GB18030 -> " + f->name);
        exhaustive_round_trip({f->to_gb18030, 0}, {f->from_gb18030, 0}, text_in(*f, chars), gb18030.out);
    }
}

// The GB 18030 codes in code order: one-byte, two-byte, the four-byte BMP part and the supplementary
// planes' codes.
std::string every_gb18030_code()
{
    const size_t step = exhaustive_step();
    std::string text;
    for (int b = 0; b < 0x80; ++b)
        text += static_cast<char>(b);
    for (uint32_t cell = 0; cell < gb::two_byte_codes; cell += step)
        text += gb::two_byte(cell);
    for (uint32_t linear = 0; linear < gb::bmp_four_byte_codes; linear += step)
        text += gb::four_byte(linear);
    for (uint32_t linear = gb::supplementary_linear; linear <= gb::last_linear; linear += step)
        text += gb::four_byte(linear);
    return text;
}

// The codes of GBK and of GB2312 that the system's converters take, in code order: ASCII, and each
// two-byte code they read (and GBK's 0x80, GB2312's private-use cells D7FA-D7FE, which this project has
// and glibc has not).
std::string system_codes(const char *codeset)
{
    const bool is_gbk = std::string_view(codeset) == "GBK";
    icv_test::system_iconv reader("UTF-8", codeset);
    std::string text;
    for (int b = 0; b < 0x80; ++b)
        text += static_cast<char>(b);
    if (is_gbk)
        text += '\x80';
    for (uint32_t cell = 0; cell < gb::two_byte_codes; cell += static_cast<uint32_t>(exhaustive_step())) {
        const std::string code = gb::two_byte(cell);
        const auto lead = static_cast<unsigned char>(code[0]);
        const auto trail = static_cast<unsigned char>(code[1]);
        if (!is_gbk && (lead < 0xA1 || trail < 0xA1))
            continue;
        const bool private_use = !is_gbk && lead == 0xD7 && trail >= 0xFA;
        if (private_use || reader.convert(code))
            text += code;
    }
    return text;
}

// GB 18030, GBK and GB2312 to UTF-16 and back: the text there is the UTF-8 module's text in UTF-16,
// and the GB text comes back. So the UTF-16 text also comes back from the GB codeset: UTF-16 -> GB ->
// UTF-16 holds for every character the GB codeset has.
struct gb_codeset {
    const char *name;
    std::string (*codes)();
    const char *to_utf8;
    const char *form::*to_utf16;
    const char *form::*from_utf16;
    size_t size;  // of the codes' text, with every code
};

const gb_codeset gb_codesets[] = {
    {.name = "GB18030",
     .codes = every_gb18030_code,
     .to_utf8 = GB18030_UTF8_MODULE_PATH,
     .to_utf16 = &form::from_gb18030,
     .from_utf16 = &form::to_gb18030,
     .size = 128 + 2 * gb::two_byte_codes + 4 * (gb::bmp_four_byte_codes + 0x100000)},
    {.name = "GBK",
     .codes = [] { return system_codes("GBK"); },
     .to_utf8 = GBK_UTF8_MODULE_PATH,
     .to_utf16 = &form::from_gbk,
     .from_utf16 = &form::to_gbk,
     .size = 128 + 1 + 2 * 21791},
    {.name = "GB2312",
     .codes = [] { return system_codes("GB2312"); },
     .to_utf8 = GB2312_UTF8_MODULE_PATH,
     .to_utf16 = &form::from_gb2312,
     .from_utf16 = &form::to_gb2312,
     .size = 128 + 2 * (7445 + 5)},
};

TEST(Utf16RoundTrip, EveryGbCodeThroughUtf16)
{
    for (const gb_codeset &cs : gb_codesets) {
        const std::string text = cs.codes();
        if (exhaustive_step() == 1) {
            ASSERT_EQ(text.size(), cs.size) << cs.name << ": the codes' text";
        }
        const streamed utf8 = whole({cs.to_utf8, 0}, text);
        ASSERT_EQ(utf8.fault, "") << cs.name << " -> UTF-8";
        for (const form *f : forms) {
            SCOPED_TRACE(std::string(cs.name) + " -> " + f->name + " -> " + cs.name);
            exhaustive_round_trip({f->*cs.to_utf16, 0}, {f->*cs.from_utf16, 0}, text, utf16_of_utf8(*f, utf8.out));
        }
    }
}

// A round trip of generated or pinned texts: its two conversions and the repair that brings a text
// inside it.
struct route {
    std::string name;
    leg there;
    leg back;
    void (*repair)(std::string &);
    std::string (*comes_back_as)(const std::string &) = nullptr;  // when not as itself
};

// `text` there and back with pieces of every size, as the GB 18030 round-trip test does: each
// conversion without a fault, the text there the same as one call's (and `middle` when given), the
// text back `text` (or what the route says it comes back as). Returns false after the first failing piece size.
bool round_trips(const route &r, const std::string &text, seeded_choices &rng, const std::string *middle = nullptr)
{
    const loaded_module &there = module(r.there.path);
    const loaded_module &back = module(r.back.path);
    const streamed one = whole(r.there, text);
    if (!one.fault.empty()) {
        ADD_FAILURE() << "conversion there in one call: " << one.fault;
        return false;
    }
    if (middle && hex(one.out) != hex(*middle)) {
        ADD_FAILURE() << "text there [" << hex(one.out) << "], expected [" << hex(*middle) << "]";
        return false;
    }
    const std::string expected_back = r.comes_back_as ? r.comes_back_as(text) : text;
    auto small = [&] { return rng.below(8); };
    for (size_t piece = 1; piece <= 32; ++piece) {
        const size_t back_piece = piece * 7 % 32 + 1;  // every size from 1 to 32 as well
        const bool small_rooms = piece % 2 == 1;
        const streamed t = small_rooms ? icv_round_trip::stream(there, r.there.flags, text, piece, small)
                                       : icv_round_trip::stream(there, r.there.flags, text, piece,
                                                                [&] { return ample_room(text); });
        const streamed b = small_rooms ? icv_round_trip::stream(back, r.back.flags, t.out, back_piece, small)
                                       : icv_round_trip::stream(back, r.back.flags, t.out, back_piece,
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
        if (b.out != expected_back) {
            ADD_FAILURE() << how << ": came back as [" << hex(b.out) << "] through [" << hex(t.out) << "], expected ["
                          << hex(expected_back) << "]";
            return false;
        }
    }
    return true;
}

// UTF-16LE and UTF-16BE drop a mark of their own order that starts the text: a first U+FEFF gets an
// "x" in front. (UTF-16 keeps it: its own mark is in front of it.)
void guard_first_feff(std::string &text, byte_order order)
{
    if (text.compare(0, 2, icv_test::utf16({0xFEFF}, order)) == 0)
        text = icv_test::utf16({'x'}, order) + text;
}

void guard_first_feff_le(std::string &text) { guard_first_feff(text, byte_order::little); }
void guard_first_feff_be(std::string &text) { guard_first_feff(text, byte_order::big); }

// GB 18030 -> UTF-16 -> GB 18030: every character; U+FEFF first is a character after UTF-16's mark.
void repair_gb18030_marked(std::string &text)
{
    text = gb::kept_units(text, [](std::string_view) { return true; });
}

// UTF-16LE or UTF-16BE units through GB2312 with hex text: no hex text of the text's own (restoration
// would turn it into its byte), a "z" after a high surrogate that ends it (the input would end inside
// a pair), no U+FEFF first.
void repair_for_hex(std::string &text, byte_order order)
{
    if (text.size() % 2)
        text.pop_back();
    std::string be = order == byte_order::big ? text : swapped(text);
    icv_round_trip::break_hex_text(be, 2);
    const size_t n = be.size();
    if (n >= 2 && (static_cast<unsigned char>(be[n - 2]) & 0xFC) == 0xD8)
        be += std::string("\0z", 2);
    text = order == byte_order::big ? be : swapped(be);
    guard_first_feff(text, order);
}

void repair_for_hex_le(std::string &text) { repair_for_hex(text, byte_order::little); }
void repair_for_hex_be(std::string &text) { repair_for_hex(text, byte_order::big); }

constexpr int hex_both = ICVF_HEX_ILLEGAL | ICVF_HEX_NON_ID;
constexpr int unhex_both = ICVF_UNHEX_ILLEGAL | ICVF_UNHEX_NON_ID;

route through_gb18030(const form &f)
{
    return {std::string(f.name) + " -> GB18030 -> " + f.name, {f.to_gb18030, 0}, {f.from_gb18030, 0},
            f.marked ? nullptr : f.order == byte_order::little ? guard_first_feff_le : guard_first_feff_be};
}

// UTF-16 whose mark FF FE says little-endian comes back as FE FF and big-endian units.
const route utf16_le_marked_through_gb18030{
    "UTF-16 (FF FE and little-endian) -> GB18030 -> UTF-16", {UTF16_GB18030_MODULE_PATH, 0},
    {GB18030_UTF16_MODULE_PATH, 0}, nullptr,
    [](const std::string &text) { return text.empty() ? text : "\xFE\xFF" + swapped(text.substr(2)); }};

route gb18030_through(const form &f)
{
    return {std::string("GB18030 -> ") + f.name + " -> GB18030", {f.from_gb18030, 0}, {f.to_gb18030, 0},
            f.marked ? repair_gb18030_marked : gb::repair_gb18030};
}

route hex_through_gb2312(const form &f)
{
    return {std::string(f.name) + " -> GB2312 (hex) -> " + f.name, {f.to_gb2312, hex_both},
            {f.from_gb2312, unhex_both}, f.order == byte_order::little ? repair_for_hex_le : repair_for_hex_be};
}

// Code points at the edges: around the surrogates, the marks and the non-characters, the ends of the
// supplementary planes, and characters GB2312 lacks or has.
constexpr char32_t edge_code_points[] = {
    0,      0x7F,   0x80,    0xA4,    0x3000,  0x4E2D,   0x9FA5, 0xD7FF, 0xE000, 0xE810, 0x20AC, 0xFE10,
    0xFEFF, 0xFFFD, 0xFFFE,  0xFFFF,  0x10000, 0x103FF,  0x10400, 0x1F600, 0x20000, 0xFFFFF, 0x10FC00, 0x10FFFF,
};

// Generated texts: ASCII stretches long enough for a run's blocks, characters of every kind and the
// edges above, sometimes U+FEFF or U+FFFE first; as units, also lone surrogates and near misses of hex
// text.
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
            return static_cast<char32_t>(0x4E00 + below(0x9FA6 - 0x4E00));
        case 2:
            return static_cast<char32_t>(0x80 + below(0x800 - 0x80));
        case 3:
        case 4:
            return static_cast<char32_t>(0x10000 + below(0x100000));
        default: {
            const char32_t c = static_cast<char32_t>(below(0x10000 - 0x800));
            return c < 0xD800 ? c : c + 0x800;
        }
        }
    }

    std::u32string scalars()
    {
        std::u32string s;
        if (one_in(6))
            s += one_in(2) ? U'\uFEFF' : U'\uFFFE';
        for (size_t n = below(30); n > 0; --n) {
            if (one_in(4))
                s += ascii();
            else
                s += scalar();
        }
        return s;
    }

    // Well-formed text of the form; a first U+FEFF stays for the repair.
    std::string utf16(const form &f) { return text_in(f, scalars()); }

    // UTF-16LE or UTF-16BE units: characters, lone surrogates of both kinds, near misses of hex text.
    std::string units(byte_order order)
    {
        static const char16_t *const near_misses[] = {u"IL--4G", u"NI-", u"IL--", u"xNI--4", u"NNI--", u"IL-"};
        std::u16string s;
        for (size_t n = below(30); n > 0; --n) {
            switch (below(7)) {
            case 0:
                s += static_cast<char16_t>(0xD800 + below(0x400));  // lone high, unless a low follows
                break;
            case 1:
                s += static_cast<char16_t>(0xDC00 + below(0x400));
                break;
            case 2:
                s += near_misses[below(std::size(near_misses))];
                break;
            case 3:
                for (const char32_t c : ascii())
                    s += static_cast<char16_t>(c);
                break;
            default: {
                const std::string pair_or_unit = icv_test::utf16({scalar()}, byte_order::big);
                for (size_t i = 0; i < pair_or_unit.size(); i += 2)
                    s += static_cast<char16_t>(static_cast<unsigned char>(pair_or_unit[i]) << 8 |
                                               static_cast<unsigned char>(pair_or_unit[i + 1]));
            }
            }
        }
        return icv_test::utf16_units(s, order);
    }

    std::string gb18030()
    {
        std::string text;
        if (one_in(6))
            text += gb::feff;
        for (size_t n = below(30); n > 0; --n) {
            switch (below(7)) {
            case 0:
                text += icv_test::utf8(ascii());
                break;
            case 1:
                text += gb::fffe;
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
                text += static_cast<char>(below(256));  // often illegal, for the repair to drop
            }
        }
        return text;
    }
};

void check_generated(const route &r, uint64_t seed, const std::function<std::string(generator &)> &make)
{
    const size_t texts = 150 / work_divisor();
    generator g(seed);
    int failures = 0;
    for (size_t i = 0; i < texts && failures < 3; ++i) {
        std::string text = make(g);
        if (r.repair)
            r.repair(text);
        SCOPED_TRACE(::testing::Message() << r.name << ", seed 0x" << std::hex << seed << std::dec << ", text " << i
                                          << " [" << hex(text) << "]");
        if (!round_trips(r, text, g))
            ++failures;
    }
}

TEST(Utf16RoundTrip, GeneratedUtf16ThroughGb18030)
{
    uint64_t seed = 0x23a0001;
    for (const form *f : forms)
        check_generated(through_gb18030(*f), seed++, [f](generator &g) { return g.utf16(*f); });
}

TEST(Utf16RoundTrip, GeneratedLittleEndianUtf16ThroughGb18030)
{
    check_generated(utf16_le_marked_through_gb18030, 0x23a0004, [](generator &g) {
        const std::string units = g.utf16(utf16le);
        return units.empty() ? units : "\xFF\xFE" + units;
    });
}

TEST(Utf16RoundTrip, GeneratedGb18030ThroughUtf16)
{
    uint64_t seed = 0x23a0011;
    for (const form *f : forms)
        check_generated(gb18030_through(*f), seed++, [](generator &g) { return g.gb18030(); });
}

TEST(Utf16RoundTrip, GeneratedUnitsThroughGb2312WithHexText)
{
    uint64_t seed = 0x23a0021;
    for (const form *f : {&utf16le, &utf16be})
        check_generated(hex_through_gb2312(*f), seed++, [f](generator &g) { return g.units(f->order); });
}

// Short texts with the GB 18030 text there, both ways in every form: pairs at the ends of the
// supplementary planes, the U+20000, U+FFFE first (in UTF-16LE the bytes FE FF, no mark of its
// order), U+FEFF after the start, the characters around the surrogates.
struct pinned {
    const char *what;
    std::u32string chars;
    const char *gb18030;  // hex
};

TEST(Utf16RoundTrip, Pinned)
{
    const std::vector<pinned> cases = {
        {"U+20000, a CJK Extension B character", U"\U00020000", "95328236"},
        {"first and last supplementary code points", U"\U00010000\U0010FFFF", "90308130 E3329A35"},
        {"last unit before and first after the surrogates", U"\uD7FF\uE000", "8336C738 AAA1"},
        {"U+FFFE and U+FFFF, first", U"\uFFFE\uFFFF", "8431A438 8431A439"},
        {"U+FEFF after the start", U"x\uFEFF", "78 84319533"},
        {"NUL, ASCII, two-byte codes", U"\0A\u4E2D\u20AC"s, "00 41 D6D0 A2E3"},
    };
    seeded_choices rng(0x23a00ff);
    for (const form *f : forms) {
        for (const pinned &c : cases) {
            const std::string utf16_text = text_in(*f, c.chars);
            const std::string gb18030_text = from_hex(c.gb18030);
            {
                const route r = through_gb18030(*f);
                SCOPED_TRACE(r.name + ": " + c.what + " [" + hex(utf16_text) + "]");
                round_trips(r, utf16_text, rng, &gb18030_text);
            }
            const route r = gb18030_through(*f);
            SCOPED_TRACE(r.name + ": " + c.what + " [" + c.gb18030 + "]");
            round_trips(r, gb18030_text, rng, &utf16_text);
        }
    }
}

// The example as a file would hold it: UTF-16LE text with 𠀀 (U+20000) between Chinese and
// ASCII characters, to GB 18030 and back byte for byte.
TEST(Utf16RoundTrip, ExtensionBCharacterInUtf16leFile)
{
    const std::string text = icv_test::utf16le(U"\u4E2D\U00020000\u6587\r\n");
    ASSERT_EQ(hex(text), hex(from_hex("2D4E 40D8 00DC 8765 0D00 0A00")));
    seeded_choices rng(0x23a00fe);
    const std::string there = from_hex("D6D0 95328236 CEC4 0D 0A");
    round_trips(through_gb18030(utf16le), text, rng, &there);
}

// UTF-16LE and UTF-16BE units with hex text through GB2312: lone surrogates (a high one before a unit
// that is no low one, at a cut for pieces of 2), characters GB2312 lacks, a pair GB2312 lacks, each
// written as the hex text of its input bytes in the input's order.
TEST(Utf16RoundTrip, HexTextThroughGb2312Pinned)
{
    const std::u16string units = u"A\xD800" u"B\xDC00\x4E2D\xD83D\xD83D\xDE00\x20AC\xDBFF";
    struct pinned_hex {
        const form &f;
        const char *there;  // the hex text, GB2312's 中 and the "z"
    };
    const pinned_hex cases[] = {
        {utf16le, "AIL--00IL--D8" "BIL--00IL--DC" "\xD6\xD0" "IL--3DIL--D8" "NI--3DNI--D8NI--00NI--DE"
                  "NI--ACNI--20" "IL--FFIL--DB" "z"},
        {utf16be, "AIL--D8IL--00" "BIL--DCIL--00" "\xD6\xD0" "IL--D8IL--3D" "NI--D8NI--3DNI--DENI--00"
                  "NI--20NI--AC" "IL--DBIL--FF" "z"},
    };
    seeded_choices rng(0x23a00fd);
    for (const pinned_hex &c : cases) {
        // The lone high surrogate last is followed by "z": a text that ends inside a pair is no round trip.
        const std::string text = icv_test::utf16_units(units + u"z", c.f.order);
        const std::string there = c.there;
        const route r = hex_through_gb2312(c.f);
        SCOPED_TRACE(r.name + " [" + hex(text) + "]");
        round_trips(r, text, rng, &there);
    }
}

// What the round trips leave out, and why: a mark of the reader's own order that starts the text is
// dropped; UTF-16 reads little-endian text after FF FE and big-endian text without a mark, and writes
// FE FF and big-endian units; a text that is only a mark has no character. The text there, and what
// comes back.
struct left_out {
    const char *what;
    const char *there_path;
    const char *text;   // hex
    const char *there;  // hex
    const char *back_path;
    const char *back;  // hex
};

TEST(Utf16RoundTrip, WhatTheMarkRulesLeaveOut)
{
    const std::vector<left_out> cases = {
        {"UTF-16LE's own mark first", UTF16LE_GB18030_MODULE_PATH, "FFFE 4100 2D4E", "41 D6D0",
         GB18030_UTF16LE_MODULE_PATH, "4100 2D4E"},
        {"UTF-16BE's own mark first", UTF16BE_GB18030_MODULE_PATH, "FEFF 0041 4E2D", "41 D6D0",
         GB18030_UTF16BE_MODULE_PATH, "0041 4E2D"},
        {"U+FEFF first, back from UTF-16LE", GB18030_UTF16LE_MODULE_PATH, "84319533 41", "FFFE 4100",
         UTF16LE_GB18030_MODULE_PATH, "41"},
        {"U+FEFF first, back from UTF-16BE", GB18030_UTF16BE_MODULE_PATH, "84319533 41", "FEFF 0041",
         UTF16BE_GB18030_MODULE_PATH, "41"},
        {"UTF-16 with FF FE and little-endian units", UTF16_GB18030_MODULE_PATH, "FFFE 4100 2D4E 40D8 00DC",
         "41 D6D0 95328236", GB18030_UTF16_MODULE_PATH, "FEFF 0041 4E2D D840 DC00"},
        {"UTF-16 without a mark", UTF16_GB18030_MODULE_PATH, "0041 4E2D", "41 D6D0", GB18030_UTF16_MODULE_PATH,
         "FEFF 0041 4E2D"},
        {"UTF-16LE with its mark, back as UTF-16", UTF16LE_GB18030_MODULE_PATH, "FFFE 4100 2D4E", "41 D6D0",
         GB18030_UTF16_MODULE_PATH, "FEFF 0041 4E2D"},
        {"UTF-16 that is only a mark", UTF16_GB18030_MODULE_PATH, "FEFF", "", GB18030_UTF16_MODULE_PATH, ""},
    };
    for (const left_out &c : cases) {
        SCOPED_TRACE(::testing::Message() << c.what << " [" << c.text << "]");
        const streamed there = whole({c.there_path, 0}, from_hex(c.text));
        EXPECT_EQ(there.fault, "");
        EXPECT_EQ(hex(there.out), hex(from_hex(c.there)));
        const streamed back = whole({c.back_path, 0}, there.out);
        EXPECT_EQ(back.fault, "");
        EXPECT_EQ(hex(back.out), hex(from_hex(c.back)));
    }
}

}  // namespace
