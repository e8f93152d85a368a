// Round trips through GB2312 (support/round_trip.h): text converted there with hex text for what the
// target cannot take, and back with its restoration, comes back byte for byte, illegal bytes, empty
// cells, lone surrogates and characters GB2312 lacks included. Each conversion runs in a streaming
// host's pieces of every size from 1 to 32 bytes, in small output rooms for every other size, and
// must also write the same text there whatever the pieces. Generated texts come from a fixed seed;
// a table of short texts pins the cases that matter most.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hex.h"
#include "round_trip.h"
#include "seeded_choices.h"
#include "ucs2be.h"

namespace {

using icv_round_trip::streamed;
using icv_test::from_hex;
using icv_test::hex;
using icv_test::seeded_choices;
using icv_test::ucs2be;

// Converts texts to another encoding and back and demands the original bytes. A text is generated
// or taken from a table, and the property's repair marks out which texts the promise covers: it
// changes generated ones to fit and must leave pinned ones as they are. round_trips then converts
// the text in one call, whose output is the reference, and repeats the trip with 32 piece sizes.
// Room sizes come from the same random sequence as generated texts, so each text also depends on
// the rounds before it.
struct property {
    const char *name;
    const char *there_path;
    int there_flags;
    const char *back_path;
    int back_flags;
    // Changes the text in place so that it lies inside the property's precondition; a text already
    // inside stays as it is.
    void (*repair)(std::string &);
};

constexpr int hex_both = ICVF_HEX_ILLEGAL | ICVF_HEX_NON_ID;
constexpr int unhex_both = ICVF_UNHEX_ILLEGAL | ICVF_UNHEX_NON_ID;

// Only the IL flags are set. No NI-- text is written on the way there, so NI--41 in the original
// has to stay ordinary text on the way back.
const property gb2312_via_ucs2be{"GB2312 -> UCS-2BE -> GB2312", GB2312_UCS2BE_MODULE_PATH, ICVF_HEX_ILLEGAL,
                                 UCS2BE_GB2312_MODULE_PATH, ICVF_UNHEX_ILLEGAL, icv_round_trip::repair_gb2312};
// Both prefixes are needed in this direction: a lone surrogate becomes IL-- text, and a character
// GB2312 lacks becomes NI-- text.
const property ucs2be_via_gb2312{"UCS-2BE -> GB2312 -> UCS-2BE", UCS2BE_GB2312_MODULE_PATH, hex_both,
                                 GB2312_UCS2BE_MODULE_PATH, unhex_both, icv_round_trip::repair_ucs2be};
const property gb2312_via_utf8{"GB2312 -> UTF-8 -> GB2312", GB2312_UTF8_MODULE_PATH, ICVF_HEX_ILLEGAL,
                               UTF8_GB2312_MODULE_PATH, ICVF_UNHEX_ILLEGAL, icv_round_trip::repair_gb2312};
const property utf8_via_gb2312{"UTF-8 -> GB2312 -> UTF-8", UTF8_GB2312_MODULE_PATH, hex_both,
                               GB2312_UTF8_MODULE_PATH, unhex_both, icv_round_trip::repair_utf8};

// Covers the largest growth: one illegal GB2312 byte becomes six characters such as IL--80, which
// are 12 bytes in UCS-2BE, below the 16 allowed. The added 64 leaves room even for an empty text.
size_t ample_room(const std::string &in) { return 16 * in.size() + 64; }

// `text` (inside the property's precondition) there and back with pieces of every size, checking each
// conversion and the round trip. Returns false after the first failing piece size. `middle`, when
// given, is the text there, pinned.
bool round_trips(const property &p, const std::string &text, seeded_choices &rng, const std::string *middle = nullptr)
{
    const loaded_module &there = loaded_module::shared(p.there_path);
    const loaded_module &back = loaded_module::shared(p.back_path);
    // A piece one byte longer than the text takes it all at once, and is still 1 for an empty
    // text. This output is the reference for every piece size below.
    const streamed whole = icv_round_trip::stream(there, p.there_flags, text, text.size() + 1,
                                                  [&] { return ample_room(text); });
    if (!whole.fault.empty()) {
        ADD_FAILURE() << "conversion there in one call: " << whole.fault;
        return false;
    }
    if (middle && hex(whole.out) != hex(*middle)) {
        ADD_FAILURE() << "text there [" << hex(whole.out) << "], expected [" << hex(*middle) << "]";
        return false;
    }
    // Draws rooms of 0 to 7 bytes, so conversions often stop for want of room, also in front of a
    // group such as the 12 bytes of NI--20NI--AC.
    auto small = [&] { return rng.below(8); };
    for (size_t piece = 1; piece <= 32; ++piece) {
        // 7 and 32 have no common factor, so the way back also gets each size from 1 to 32 once,
        // in another order: 1 goes with 8, 5 with 4, 32 with 1. Odd sizes there go with even sizes
        // back, so small rooms meet only that combination and ample rooms the opposite one.
        const size_t back_piece = piece * 7 % 32 + 1;
        const bool small_rooms = piece % 2 == 1;
        const streamed t = small_rooms ? icv_round_trip::stream(there, p.there_flags, text, piece, small)
                                       : icv_round_trip::stream(there, p.there_flags, text, piece,
                                                                [&] { return ample_room(text); });
        const streamed b = small_rooms ? icv_round_trip::stream(back, p.back_flags, t.out, back_piece, small)
                                       : icv_round_trip::stream(back, p.back_flags, t.out, back_piece,
                                                                [&] { return ample_room(t.out); });
        const std::string how = "pieces of " + std::to_string(piece) + " there and " + std::to_string(back_piece) +
                                " back, " + (small_rooms ? "small rooms" : "ample room");
        // The checks run from the first conversion to the last result, so the report names the
        // earliest step that went wrong, although the way back has already run by now.
        if (!t.fault.empty()) {
            ADD_FAILURE() << how << ": conversion there: " << t.fault;
            return false;
        }
        if (t.out != whole.out) {
            ADD_FAILURE() << how << ": text there [" << hex(t.out) << "] differs from the one call's ["
                          << hex(whole.out) << "]";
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

// Texts made of tokens chosen to reach every path: ASCII with the letters and digits of hex text (so
// that near misses occur often), whole prefixes and their beginnings, characters GB2312 has and lacks,
// and illegal units or bytes; now and then a random unit or byte.
class generator : public seeded_choices {
public:
    using seeded_choices::seeded_choices;

    // An ASCII character or hex snippet, as text of one-byte characters.
    std::string ascii()
    {
        // Whole and partial prefixes can join with whatever token comes next, which makes real
        // sequences and near misses. NIL-- and NNI-- put a prefix inside a failed candidate.
        static const char *const snippets[] = {"IL--", "NI--", "IL-", "NI-", "IL", "NI", "NIL--", "NNI--",
                                               "IL--4", "NI--a", "-"};
        // G and x are not hex digits and so spoil a sequence. The index below leaves out the
        // literal's closing NUL.
        static const char chars[] = "ILN-0419aAfFgGx \n";
        if (below(3) == 0)
            return pick(snippets);
        return std::string(1, chars[below(sizeof chars - 1)]);
    }

    std::string gb2312()
    {
        static const char *const tokens[] = {
            "D6D0", "CEC4", "B0A1", "F7FE", "A1A1", "A1A4", "A1AA", "A3A4", "A8A4", "D7FA",  // characters
            "AAA1", "A2A1", "A9A1", "D7FE", "F7A0",                                          // empty cells, bad trail
            "D841", "B049", "A14E", "8140", "FE7E", "F8A1", "81A1", "E946",                  // GBK-shaped units
            "81308130", "FE39FE39", "8130", "C130", "F72D", "B00A",                          // GB 18030 shape, broken
            "80", "A0", "F8", "FF", "8E", "B080", "B0FF", "A1FF",                            // illegal bytes
        };
        std::string text;
        // Joins 0 to 24 tokens, so the empty text occurs too. Of the eight kinds, three give
        // ASCII, four a table entry and one a random byte.
        for (size_t n = below(25); n > 0; --n) {
            const size_t kind = below(8);
            if (kind < 3)
                text += ascii();
            else if (kind < 7)
                text += from_hex(pick(tokens));
            else
                text += static_cast<char>(below(256));
        }
        return text;
    }

    // Each token adds whole two-byte units, ASCII included, so the text never ends in an odd byte.
    std::string ucs2()
    {
        static const uint32_t units[] = {
            0x4E2D, 0x6587, 0x554A, 0x9F44, 0x3000, 0x00B7, 0x2014, 0xFFE5, 0xE810, 0x00E0,  // GB2312 has
            0x20AC, 0x00C5, 0x30FB, 0x2015, 0x0080, 0x00A0, 0xFEFE, 0x0100,                  // GB2312 lacks
            0xD800, 0xDBFF, 0xDC00, 0xDFFF, 0xFFFE, 0xFFFF, 0x0000,                          // illegal, NUL
        };
        std::string text;
        for (size_t n = below(21); n > 0; --n) {
            const size_t kind = below(8);
            if (kind < 3)
                text += ucs2be(ascii());
            else if (kind < 7)
                icv_test::put_ucs2be(text, pick(units));
            else
                icv_test::put_ucs2be(text, static_cast<uint32_t>(below(0x10000)));
        }
        return text;
    }

    std::string utf8()
    {
        // Entries are joined without regard to character boundaries, so a sequence cut short may
        // be completed by the next token: E4B8 followed by 80 is a complete three-byte character.
        static const char *const tokens[] = {
            "E4B8AD", "E69687", "E38080", "C2B7", "E28094", "EFBFA5", "EEA090",             // GB2312 has
            "E282AC", "C385", "E383BB", "E28095", "C280", "F09F9880", "F48FBFBF",           // GB2312 lacks
            "EFBBBF", "EFBFBE", "EFBFBF",                                                   // BOM, non-characters
            "80", "BF", "C080", "C1BF", "E08080", "E09FBF", "EDA080", "EDBFBF", "F0808080", // invalid
            "F08FBFBF", "F4908080", "F5808080", "F8", "FE", "FF",
            "E4B8", "F09F98", "C3", "E0", "F4",                                             // cut short
        };
        std::string text;
        for (size_t n = below(25); n > 0; --n) {
            const size_t kind = below(8);
            if (kind < 3)
                text += ascii();
            else if (kind < 7)
                text += from_hex(pick(tokens));
            else
                text += static_cast<char>(below(256));
        }
        return text;
    }
};

// Each passing text costs 65 conversions, one for the reference and two for each of 32 piece
// sizes, so a property runs 16250.
constexpr int texts_per_property = 250;

void check_generated(const property &p, uint32_t seed, std::string (generator::*make)())
{
    // The same generator makes the texts and draws the small rooms. A failing text ends its rounds
    // early and draws fewer rooms, so the texts after it differ from those of a passing run.
    generator g(seed);
    int failures = 0;
    for (int i = 0; i < texts_per_property && failures < 3; ++i) {
        std::string text = (g.*make)();
        // Repairing before the trace is set makes the trace show the bytes that are really
        // converted.
        p.repair(text);
        SCOPED_TRACE(::testing::Message() << p.name << ", seed 0x" << std::hex << seed << std::dec << ", text "
                                          << i << " [" << hex(text) << "]");
        if (!round_trips(p, text, g))
            ++failures;
    }
}

TEST(RoundTrip, GeneratedGb2312ThroughUcs2be)
{
    // The maker has to produce text in the encoding the property starts from, here GB2312; nothing
    // in check_generated checks that the two agree.
    check_generated(gb2312_via_ucs2be, 0x7219a001, &generator::gb2312);
}

TEST(RoundTrip, GeneratedUcs2beThroughGb2312)
{
    check_generated(ucs2be_via_gb2312, 0x7219a002, &generator::ucs2);
}

TEST(RoundTrip, GeneratedGb2312ThroughUtf8)
{
    check_generated(gb2312_via_utf8, 0x7219a003, &generator::gb2312);
}

TEST(RoundTrip, GeneratedUtf8ThroughGb2312)
{
    check_generated(utf8_via_gb2312, 0x7219a004, &generator::utf8);
}

// Short texts, each the smallest form of a case that matters, with the text there.
struct pinned {
    const char *what;
    std::string text;
    std::string middle;  // the text there
};

void check_pinned(const property &p, const std::vector<pinned> &cases)
{
    // Only the small rooms depend on this seed, since the texts are fixed.
    seeded_choices rng(0x7219a0ff);
    for (const pinned &c : cases) {
        SCOPED_TRACE(::testing::Message() << p.name << ": " << c.what << " [" << hex(c.text) << "]");
        std::string repaired = c.text;
        p.repair(repaired);
        // A case that repair would change stops the whole table here, because ASSERT_EQ returns
        // from this function.
        ASSERT_EQ(hex(repaired), hex(c.text)) << "the case is outside the property";
        // The result can be ignored: a failure is already recorded, and the remaining cases should
        // still run.
        round_trips(p, c.text, rng, &c.middle);
    }
}

TEST(RoundTrip, PinnedGb2312ThroughUcs2be)
{
    // Restoration takes exactly two digits, which is why D8 34 31 works: the middle text is
    // IL--D841, and on the way back IL--D8 gives the byte while 41 stays text. In IL--IL--80 the
    // first prefix fails at the second I, so it comes back as text in front of the byte 80. The
    // NUL row passes a length because a plain literal would end at the zero.
    check_pinned(gb2312_via_ucs2be, {
        {"empty text", "", ""},
        {"empty cell", from_hex("AAA1"), ucs2be(u"IL--AAIL--A1")},
        {"empty cell between characters", from_hex("41 A2A1 D6D0"), ucs2be(u"AIL--A2IL--A1\u4E2D")},
        {"byte no character starts with", from_hex("80"), ucs2be(u"IL--80")},
        {"0xFF", from_hex("FF"), ucs2be(u"IL--FF")},
        {"two-byte unit with an ASCII second byte", from_hex("D841"), ucs2be(u"IL--D8IL--41")},
        {"two-byte unit GB2312 lacks, then characters", from_hex("F8A1 D6D0 CEC4"),
         ucs2be(u"IL--F8IL--A1\u4E2D\u6587")},
        {"four-byte unit", from_hex("81308130 41"), ucs2be(u"IL--81IL--30IL--81IL--30A")},
        {"lead byte + hex digits", from_hex("D83431"), ucs2be(u"IL--D841")},
        {"lead byte + newline", from_hex("B00A"), ucs2be(u"IL--B0\n")},
        {"lead byte + I of a prefix", std::string("\xB0") + "IL--4G", ucs2be(u"IL--B0IL--49L--4G")},
        {"lead byte + FF", from_hex("B0FF"), ucs2be(u"IL--B0IL--FF")},
        {"near miss", "IL--4G", ucs2be(u"IL--4G")},
        {"prefix cut short", "NI-", ucs2be(u"NI-")},
        {"prefix at the end", "xIL--", ucs2be(u"xIL--")},
        {"beginning of a prefix at the end", "IL-", ucs2be(u"IL-")},
        {"I after an illegal byte at the end", "\x80I", ucs2be(u"IL--80I")},
        {"prefix before an illegal byte", std::string("IL--") + "\x80", ucs2be(u"IL--IL--80")},
        {"N before a prefix", std::string("NIL--") + "\xFF", ucs2be(u"NIL--IL--FF")},
        {"lowercase prefix", "il--41", ucs2be(u"il--41")},
        {"NUL", std::string("a\0b", 3), ucs2be(std::string_view("a\0b", 3))},
    });
}

TEST(RoundTrip, PinnedUcs2beThroughGb2312)
{
    // A lacking character in the middle of NI--41 gives NI--4NI--20NI--AC1. On the way back the
    // candidate NI--4 fails at the next N and is written as text, the two sequences restore 20 AC,
    // and the final 1 is plain. The text aNI- comes back whole only if the held NI- is written at
    // the end.
    check_pinned(ucs2be_via_gb2312, {
        {"lone high surrogate", ucs2be({0xD800}), "IL--D8IL--00"},
        {"lone low surrogate after a character", ucs2be({0x4E2D, 0xDFFF}), "\xD6\xD0IL--DFIL--FF"},
        {"U+FFFE", ucs2be({0xFFFE}), "IL--FFIL--FE"},
        {"U+FFFF", ucs2be({0xFFFF}), "IL--FFIL--FF"},
        {"character GB2312 lacks", ucs2be({0x20AC}), "NI--20NI--AC"},
        {"lacking character after NI--", ucs2be({u'N', u'I', u'-', u'-', 0x20AC}), "NI--NI--20NI--AC"},
        {"lacking character before NI--", ucs2be({0x20AC, u'N', u'I', u'-', u'-'}), "NI--20NI--ACNI--"},
        {"lacking character inside a digit pair", ucs2be({u'N', u'I', u'-', u'-', u'4', 0x20AC, u'1'}),
         "NI--4NI--20NI--AC1"},
        {"beginning of a prefix at the end", ucs2be(u"aNI-"), "aNI-"},
        {"near miss after a surrogate", ucs2be({0xD800, u'I', u'L', u'-', u'-', u'4', u'G'}), "IL--D8IL--00IL--4G"},
        {"NUL", ucs2be({0, 0x20AC, 0}), std::string("\0NI--20NI--AC\0", 14)},
        {"U+0080", ucs2be({0x80}), "NI--00NI--80"},
        {"private use mapped by GB2312", ucs2be({0xE810}), "\xD7\xFA"},
    });
}

TEST(RoundTrip, PinnedGb2312ThroughUtf8)
{
    // The middle text is UTF-8, where hex text is plain ASCII: an illegal byte takes 6 bytes here
    // against 12 in UCS-2BE.
    check_pinned(gb2312_via_utf8, {
        {"empty cell", from_hex("AAA1"), "IL--AAIL--A1"},
        {"byte no character starts with", from_hex("80"), "IL--80"},
        {"two-byte unit with an ASCII second byte", from_hex("D841"), "IL--D8IL--41"},
        {"two-byte unit GB2312 lacks, then characters", from_hex("F8A1 D6D0 CEC4"), "IL--F8IL--A1中文"},
        {"four-byte unit", from_hex("FE39FE39"), "IL--FEIL--39IL--FEIL--39"},
        {"beginning of a prefix at the end", "xIL-", "xIL-"},
        {"prefix before an illegal byte", std::string("IL--") + "\xFF", "IL--IL--FF"},
        {"near miss", "IL--4G", "IL--4G"},
    });
}

TEST(RoundTrip, PinnedUtf8ThroughGb2312)
{
    // Hex text covers the source's bytes one by one, so a four-byte character becomes four
    // sequences, 24 bytes. In the first row "41" is text and not hex, and must not be taken into
    // the sequence for FF. The mark after N gives NNI--EF and so on: on the way back the second N
    // fails the first candidate and begins the real one.
    check_pinned(utf8_via_gb2312, {
        {"invalid byte followed by hex digits", from_hex("FF") + "41", "IL--FF41"},
        {"stray continuation", from_hex("80"), "IL--80"},
        {"overlong NUL", from_hex("C080"), "IL--C0IL--80"},
        {"surrogate", from_hex("EDA080"), "IL--EDIL--A0IL--80"},
        {"beyond U+10FFFF", from_hex("F4908080"), "IL--F4IL--90IL--80IL--80"},
        {"sequence cut short in the middle", from_hex("E4B8") + "A", "IL--E4IL--B8A"},
        {"byte-order mark after the start", "x" + from_hex("EFBBBF"), "xNI--EFNI--BBNI--BF"},
        {"byte-order mark after a held N", "N" + from_hex("EFBBBF"), "NNI--EFNI--BBNI--BF"},
        {"byte-order mark after an illegal byte", from_hex("C0EFBBBF"), "IL--C0NI--EFNI--BBNI--BF"},
        {"character GB2312 lacks", from_hex("E282AC"), "NI--E2NI--82NI--AC"},
        {"four-byte character", from_hex("F09F9880"), "NI--F0NI--9FNI--98NI--80"},
        {"lacking character after NI--", "NI--" + from_hex("C385"), "NI--NI--C3NI--85"},
        {"hanzi", from_hex("E4B8AD"), "\xD6\xD0"},
    });
}

}  // namespace
