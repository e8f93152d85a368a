// What the converter does with illegal input characters (surrogate code units, U+FFFE, U+FFFF) and
// with characters GB2312 lacks, for each behaviour flag and their combinations, through the module
// as shipped.
#include "behaviour_support.h"
#include "utf16.h"

namespace {

using namespace behaviour;
using icv_test::byte_order;

const loaded_module &module() { return loaded_module::shared(MODULE_PATH); }

constexpr int drop_ill = ICVF_DROP_ILLEGAL;
constexpr int subst_ill = ICVF_SUBST_ILLEGAL;
constexpr int hex_ill = ICVF_HEX_ILLEGAL;
constexpr int drop_ni = ICVF_DROP_NON_ID;
constexpr int hex_ni = ICVF_HEX_NON_ID;
constexpr int stop_ni = ICVF_STOP_NON_ID;

const std::string zh_wen = ucs2be(u"\u4E2D\u20AC\u6587");        // 中 € 文
const std::string a_sur_b = ucs2be({u'A', 0xD800, u'B'});
const std::string gb_zh = "\xD6\xD0";
const std::string gb_wen = "\xCE\xC4";

TEST(IllegalAndNonIdentical, EachFlagOnItsOwn)
{
    check_calls(module(), {
        {"non-identical becomes ? and counts 2", 0, zh_wen, 64, gb_zh + "?" + gb_wen, 2, 0, 6},
        {"non-identical as hex text", hex_ni, zh_wen, 64, gb_zh + "NI--20NI--AC" + gb_wen, 2, 0, 6},
        {"non-identical dropped, still counted", drop_ni, zh_wen, 64, gb_zh + gb_wen, 2, 0, 6},
        {"illegal ends the call", 0, a_sur_b, 64, "A", failed, EILSEQ, 2},
        {"illegal as hex text", hex_ill, a_sur_b, 64, "AIL--D8IL--00B", 0, 0, 6},
        {"illegal replaced, not counted", subst_ill, a_sur_b, 64, "A?B", 0, 0, 6},
        {"illegal dropped", drop_ill, a_sur_b, 64, "AB", 0, 0, 6},
        {"U+FFFE as hex text", hex_ill, ucs2be({0xFFFE}), 64, "IL--FFIL--FE", 0, 0, 2},
        {"U+FFFF replaced", subst_ill, ucs2be({0xFFFF}), 64, "?", 0, 0, 2},
        {"low surrogate dropped", drop_ill, ucs2be({0xDFFF, u'x'}), 64, "x", 0, 0, 4},
        {"every non-identical character counts", 0, ucs2be(u"\u20AC\u00C5x\u20AC"), 64, "??x?", 6, 0, 8},
        {"counted bytes of one call only", hex_ni, ucs2be(u"\u20AC\u20AC"), 64, "NI--20NI--ACNI--20NI--AC", 4, 0, 4},
        {"illegal flags leave non-identical alone", drop_ill | subst_ill | hex_ill, ucs2be(u"\u20AC"), 64, "?", 2, 0, 2},
        {"non-identical flags leave illegal alone", drop_ni | hex_ni, a_sur_b, 64, "A", failed, EILSEQ, 2},
        {"illegal and non-identical side by side", subst_ill | hex_ni, ucs2be({0x20AC, 0xD800}), 64, "NI--20NI--AC?", 2, 0, 4},
        {"byte-order marks are neither", hex_ill | hex_ni, ucs2be({0xFEFF, u'A', 0xFEFF}), 64, "A", 0, 0, 6},
        {"NUL is an ordinary character here", hex_ill | hex_ni, ucs2be({u'A', 0, u'B'}), 64, std::string("A\0B", 3), 0, 0, 6},
    });
}

// UTF-16 text towards GB2312, in each form: a lone surrogate of either kind is one illegal unit and the
// unit after it is read again; a supplementary character GB2312 lacks is one character of four bytes
// (counted so, and shown as hex text of both units); U+FFFE, U+FFFF and a later U+FEFF are characters
// GB2312 lacks. Hex text shows the input's bytes in its own order, never the mark in front.
struct utf16_source {
    const char *name;
    const char *path;
    byte_order order;
    std::string mark;  // in front of the text, consumed before its first character
};

const std::vector<utf16_source> &utf16_sources()
{
    static const std::vector<utf16_source> sources = {
        {"UTF-16LE", UTF16LE_GB2312_MODULE_PATH, byte_order::little, ""},
        {"UTF-16BE", UTF16BE_GB2312_MODULE_PATH, byte_order::big, ""},
        {"UTF-16BE after its mark", UTF16BE_GB2312_MODULE_PATH, byte_order::big, "\xFE\xFF"},
        {"UTF-16 after FF FE", UTF16_GB2312_MODULE_PATH, byte_order::little, "\xFF\xFE"},
        {"UTF-16 without a mark", UTF16_GB2312_MODULE_PATH, byte_order::big, ""},
    };
    return sources;
}

// An expected output with "{IL D800}" or "{NI D840 DC00}" in it: the hex text of those units' bytes in
// `order`, with that prefix.
std::string with_hex_text(std::string_view text, byte_order order)
{
    std::string out;
    for (size_t i = 0; i < text.size();) {
        if (text[i] != '{') {
            out += text[i++];
            continue;
        }
        const size_t end = text.find('}', i);
        const std::string_view prefix = text.substr(i + 1, 2);
        std::u16string units;
        for (size_t k = i + 4; k < end; k += 5)
            units += static_cast<char16_t>(std::stoul(std::string(text.substr(k, 4)), nullptr, 16));
        for (const char b : icv_test::utf16_units(units, order))
            out += std::string(prefix) + "--" + hex(std::string(1, b));
        i = end + 1;
    }
    return out;
}

struct utf16_case {
    const char *what;
    int flags;
    std::u16string in;
    size_t room;
    std::string out;  // with_hex_text's notation
    size_t ret;
    int err;
    size_t in_used;  // bytes of the units, the mark not counted
};

void check_utf16_calls(const std::vector<utf16_case> &cases)
{
    for (const utf16_source &src : utf16_sources()) {
        SCOPED_TRACE(src.name);
        std::vector<call_case> calls;
        for (const utf16_case &c : cases)
            calls.push_back({c.what, c.flags, src.mark + icv_test::utf16_units(c.in, src.order), c.room,
                             with_hex_text(c.out, src.order), c.ret, c.err, src.mark.size() + c.in_used});
        check_calls(loaded_module::shared(src.path), calls);
    }
}

TEST(IllegalAndNonIdentical, Utf16SourcesLoneSurrogatesAndSupplementaryCharacters)
{
    check_utf16_calls({
        {"lone high ends the call", 0, u"A\xD800" u"B", 64, "A", failed, EILSEQ, 2},
        {"lone low as hex text", hex_ill, u"A\xDC00" u"B", 64, "A{IL DC00}B", 0, 0, 6},
        {"lone high, then the pair after it", hex_ill | hex_ni, u"\xD800\xD840\xDC00", 64, "{IL D800}{NI D840 DC00}", 4, 0, 6},
        {"high, high, low", subst_ill, u"\xDBFF\xDBFF\xDFFF" u"x", 64, "??x", 4, 0, 8},
        {"lone surrogates replaced, not counted", subst_ill, u"\xDFFF\xD800" u"x", 64, "??x", 0, 0, 6},
        {"lone surrogates dropped", drop_ill, u"\xDC00\xD800" u"x", 64, "x", 0, 0, 6},
        {"supplementary becomes ? and counts 4", 0, u"\u4E2D\xD840\xDC00\u6587", 64, gb_zh + "?" + gb_wen, 4, 0, 8},
        {"supplementary as hex text of both units", hex_ni, u"\xD840\xDC00", 64, "{NI D840 DC00}", 4, 0, 4},
        {"supplementary dropped, still counted", drop_ni, u"x\xD840\xDC00" u"y", 64, "xy", 4, 0, 8},
        {"supplementary stops the call", stop_ni, u"A\xD840\xDC00", 64, "A", failed, EILSEQ, 2},
        // (After a character: at the start of UTF-16 text, FF FE is the little-endian mark.)
        {"U+FFFE and U+FFFF are characters GB2312 lacks", hex_ill, u"A\uFFFE\uFFFF", 64, "A??", 4, 0, 6},
        {"U+FFFE as hex text", hex_ni, u"A\uFFFE", 64, "A{NI FFFE}", 2, 0, 4},
        {"U+FEFF after a character", 0, u"A\uFEFF", 64, "A?", 2, 0, 4},
        {"high at the end is incomplete, also when dropping", drop_ill, u"A\xD800", 64, "A", failed, EINVAL, 2},
        {"illegal and non-identical side by side", subst_ill | hex_ni, u"\xD840\xDC00\xDC00", 64, "{NI D840 DC00}?", 4, 0, 6},
        {"hex text of a pair, room 23", hex_ni, u"\xD840\xDC00", 23, "", failed, E2BIG, 0},
        {"hex text of a pair, room 24", hex_ni, u"\xD840\xDC00", 24, "{NI D840 DC00}", 4, 0, 4},
        {"a dropped pair, then one byte of room used", drop_ni, u"\xD840\xDC00" u"A", 1, "A", 4, 0, 6},
    });
}

// GB2312 towards UTF-16 in each form: the text of illegal units in the target's units, UTF-16's mark
// in front of the first thing written, part of its group: a group that does not fit writes no mark.
TEST(IllegalAndNonIdentical, Utf16TargetsIllegalUnitsAndTheMark)
{
    struct target {
        const char *name;
        const char *path;
        byte_order order;
        std::string mark;  // written in front of the first character
    };
    const target targets[] = {
        {"UTF-16LE", GB2312_UTF16LE_MODULE_PATH, byte_order::little, ""},
        {"UTF-16BE", GB2312_UTF16BE_MODULE_PATH, byte_order::big, ""},
        {"UTF-16", GB2312_UTF16_MODULE_PATH, byte_order::big, "\xFE\xFF"},
    };
    struct row {
        const char *what;
        int flags;
        std::string in;
        size_t room;  // without the mark
        std::u16string out;
        size_t ret;
        int err;
        size_t in_used;
    };
    const row rows[] = {
        {"illegal as hex text", hex_ill, "\xF8\xA1\xD6\xD0", 64, u"IL--F8IL--A1\u4E2D", 0, 0, 4},
        {"a GBK code as one illegal unit", hex_ill, "\x81\x40" "A", 64, u"IL--81IL--40A", 0, 0, 3},
        {"the four-byte shape replaced once", subst_ill, "\x81\x30\x81\x30" "A", 64, u"?A", 0, 0, 5},
        {"illegal dropped: nothing written, no mark", drop_ill, "\x80\xFF", 64, u"", 0, 0, 2},
        {"illegal ends the call", 0, "A\x80", 64, u"A", failed, EILSEQ, 1},
        {"hex text, room 23", hex_ill, "\xF8\xA1", 23, u"", failed, E2BIG, 0},
        {"hex text, room 24", hex_ill, "\xF8\xA1", 24, u"IL--F8IL--A1", 0, 0, 2},
    };
    for (const target &t : targets) {
        SCOPED_TRACE(t.name);
        std::vector<call_case> calls;
        for (const row &r : rows) {
            const std::string units = icv_test::utf16_units(r.out, t.order);
            calls.push_back({r.what, r.flags, r.in, r.room + t.mark.size(), units.empty() ? "" : t.mark + units, r.ret,
                             r.err, r.in_used});
        }
        check_calls(loaded_module::shared(t.path), calls);
    }
}

// Illegal: drop, then substitute, then hex. Non-identical: drop, then hex (transliteration comes last;
// its precedence is tested with a transliteration module present).
TEST(IllegalAndNonIdentical, FirstFlagInPrecedenceOrderWins)
{
    check_calls(module(), {
        {"illegal: drop + subst", drop_ill | subst_ill, a_sur_b, 64, "AB", 0, 0, 6},
        {"illegal: drop + hex", drop_ill | hex_ill, a_sur_b, 64, "AB", 0, 0, 6},
        {"illegal: subst + hex", subst_ill | hex_ill, a_sur_b, 64, "A?B", 0, 0, 6},
        {"illegal: all three", drop_ill | subst_ill | hex_ill, a_sur_b, 64, "AB", 0, 0, 6},
        {"non-identical: drop + hex", drop_ni | hex_ni, zh_wen, 64, gb_zh + gb_wen, 2, 0, 6},
    });
}

// Under the stop flag a character the target lacks ends the call as an illegal one does, unless a flag
// before it in the order takes the character; the input is left at it, and nothing of it is written or
// counted. The ASCII text in front is long enough for the bulk runs to reach the character.
TEST(IllegalAndNonIdentical, StopFlagEndsTheCallAtALackingCharacter)
{
    const std::string ascii(40, 'a');
    check_calls(module(), {
        {"stops in front of it", stop_ni, zh_wen, 64, gb_zh, failed, EILSEQ, 2},
        {"first character", stop_ni, ucs2be(u"\u20ACx"), 64, "", failed, EILSEQ, 0},
        {"after a long ASCII run", stop_ni, ucs2be(ascii) + ucs2be(u"\u00C5"), 64, ascii, failed, EILSEQ, 80},
        {"with room left for one byte after it", stop_ni, ucs2be(u"A\u20AC"), 2, "A", failed, EILSEQ, 2},
        {"discarding comes first", stop_ni | drop_ni, zh_wen, 64, gb_zh + gb_wen, 2, 0, 6},
        {"hex text comes first", stop_ni | hex_ni, zh_wen, 64, gb_zh + "NI--20NI--AC" + gb_wen, 2, 0, 6},
        {"illegal characters keep their own flags", stop_ni | subst_ill, a_sur_b, 64, "A?B", 0, 0, 6},
        {"illegal one first", stop_ni, ucs2be({0xD800, 0x20AC}), 64, "", failed, EILSEQ, 0},
    });
}

// A character's output is one group: either all of it fits, or the call stops in front of the
// character with nothing of it written.
TEST(IllegalAndNonIdentical, GroupThatDoesNotFitIsNotWritten)
{
    check_calls(module(), {
        {"hex text of 12 bytes, room 11", hex_ni, ucs2be(u"\u20AC"), 11, "", failed, E2BIG, 0},
        {"hex text of 12 bytes, room 12", hex_ni, ucs2be(u"\u20AC"), 12, "NI--20NI--AC", 2, 0, 2},
        {"hex text after a hanzi, room 13", hex_ni, ucs2be(u"\u4E2D\u20AC"), 13, gb_zh, failed, E2BIG, 2},
        {"illegal hex text, room 11", hex_ill, ucs2be({0xD800}), 11, "", failed, E2BIG, 0},
        {"? after A, room 1", 0, ucs2be(u"A\u20AC"), 1, "A", failed, E2BIG, 2},
        {"replacement after A, room 1", subst_ill, a_sur_b, 1, "A", failed, E2BIG, 2},
        {"no room at entry, even for a dropped character", drop_ni, ucs2be(u"\u20AC"), 0, "", failed, E2BIG, 0},
    });
}

// A discarded character writes nothing but must still be consumed, also while the output room is
// nearly used up: the call may not stop, or loop, in front of it.
TEST(IllegalAndNonIdentical, DiscardedCharactersAdvanceTheInput)
{
    check_calls(module(), {
        {"illegal only", drop_ill, ucs2be({0xD800, 0xDFFF, 0xFFFE, 0xFFFF}), 1, "", 0, 0, 8},
        {"non-identical only, each counted", drop_ni, ucs2be(u"\u20AC\u00C5\u20AC"), 1, "", 6, 0, 6},
        {"byte-order marks only", 0, ucs2be({0xFEFF, 0xFEFF}), 1, "", 0, 0, 4},
        {"dropped then one byte of room used", drop_ill | drop_ni, ucs2be({0xD800, 0x20AC, u'A'}), 1, "A", 2, 0, 6},
        {"dropped after the room is used up", drop_ill, ucs2be({u'A', 0xD800}), 1, "A", failed, E2BIG, 2},
        {"dropped before an odd byte", drop_ill, ucs2be({0xD800}) + "\x41", 8, "", failed, EINVAL, 2},
    });
}

// In one-shot mode only the NUL and substitution bits survive; an odd byte at the end counts as one
// illegal character there.
TEST(IllegalAndNonIdentical, OneShotConversionKeepsOnlySubstitution)
{
    struct oneshot_case {
        const char *what;
        int flag;
        std::string in;
        std::string out;
        size_t ret;
        int err;
        size_t src_left;
    };
    const oneshot_case cases[] = {
        {"odd byte replaced", subst_ill, ucs2be(u"AB") + "\x41", "AB?", 0, 0, 0},
        {"odd byte without subst", 0, ucs2be(u"AB") + "\x41", "AB", failed, EINVAL, 1},
        {"hex bit masked off", hex_ill, a_sur_b, "A", failed, EILSEQ, 4},
        {"drop bit masked off", drop_ill, a_sur_b, "A", failed, EILSEQ, 4},
        {"subst wins over masked bits", subst_ill | hex_ill | drop_ill, a_sur_b, "A?B", 0, 0, 0},
        {"non-identical hex bit masked off", hex_ni | drop_ni, ucs2be(u"\u20AC"), "?", 2, 0, 0},
        {"stop bit masked off", stop_ni, ucs2be(u"\u20AC"), "?", 2, 0, 0},
    };
    const auto check = [](const loaded_module &m, const oneshot_case &c) {
        SCOPED_TRACE(c.what);
        char buf[64];
        size_t src_left = c.in.size();
        size_t dst_left = sizeof buf;
        errno = EDOM;
        const size_t ret = m.iconvstr(c.in.data(), &src_left, buf, &dst_left, c.flag);
        const int err = errno;
        EXPECT_EQ(hex(std::string(buf, sizeof buf - dst_left)), hex(c.out));
        EXPECT_EQ(static_cast<long long>(ret), static_cast<long long>(c.ret));
        if (c.ret == failed) {
            EXPECT_EQ(err, c.err);
        }
        EXPECT_EQ(src_left, c.src_left);
    };
    for (const oneshot_case &c : cases)
        check(module(), c);

    // UTF-16: a high surrogate cut by the end, or an odd byte, is the one illegal character there.
    const loaded_module &le = loaded_module::shared(UTF16LE_GB2312_MODULE_PATH);
    const std::string a_high = icv_test::utf16_units(u"A\xD800", byte_order::little);
    const oneshot_case utf16le_cases[] = {
        {"UTF-16LE: cut pair replaced", subst_ill, a_high, "A?", 0, 0, 0},
        {"UTF-16LE: cut pair and an odd byte replaced once", subst_ill, a_high + "\xDC", "A?", 0, 0, 0},
        {"UTF-16LE: cut pair without subst", 0, a_high, "A", failed, EINVAL, 2},
        {"UTF-16LE: lone low, hex bit masked off", hex_ill, icv_test::utf16_units(u"A\xDC00" u"B", byte_order::little), "A",
         failed, EILSEQ, 4},
    };
    for (const oneshot_case &c : utf16le_cases)
        check(le, c);
}

}  // namespace
