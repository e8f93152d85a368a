// What the converter does with illegal input characters (surrogate code units, U+FFFE, U+FFFF) and
// with characters GB2312 lacks, for each behaviour flag and their combinations, through the module
// as shipped.
#include "behaviour_support.h"

namespace {

using namespace behaviour;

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
    for (const oneshot_case &c : cases) {
        SCOPED_TRACE(c.what);
        char buf[64];
        size_t src_left = c.in.size();
        size_t dst_left = sizeof buf;
        errno = EDOM;
        const size_t ret = module().iconvstr(c.in.data(), &src_left, buf, &dst_left, c.flag);
        const int err = errno;
        EXPECT_EQ(hex(std::string(buf, sizeof buf - dst_left)), hex(c.out));
        EXPECT_EQ(static_cast<long long>(ret), static_cast<long long>(c.ret));
        if (c.ret == failed) {
            EXPECT_EQ(err, c.err);
        }
        EXPECT_EQ(src_left, c.src_left);
    }
}

}  // namespace
