// Hex restoration: "NI--" or "IL--" and two hex digits in the input stand for one byte, which is
// written as it is. Sequences may be split across calls; the output must not depend on where.
#include "behaviour_support.h"
#include "utf16.h"

namespace {

using namespace behaviour;
using icv_test::byte_order;
using icv_test::utf16_units;
using namespace std::string_literals;

// Feeds the converter text that holds, or nearly holds, hex sequences and compares what it writes,
// returns, reports in errno and consumes with expected values. Rows for check_calls are one
// conversion each; rows for check_scenarios are steps on one converter, so characters held back by
// one step show up in a later one's output. That held beginning of a sequence is the state at
// stake: a call, a reset or a change of flags may complete it, write it out or keep it.
const loaded_module &module() { return loaded_module::shared(MODULE_PATH); }

constexpr int unhex_non_id = ICVF_UNHEX_NON_ID;
constexpr int unhex_illegal = ICVF_UNHEX_ILLEGAL;
constexpr int unhex_both = unhex_non_id | unhex_illegal;

// When a character does not continue a candidate, matching starts again at the earliest later
// place that can begin one, and what lies before it is written as text. In NNI--41 the second N
// fails the first candidate, so one N is written and the sequence starts at the second: NA.
TEST(HexRestoration, WithinOneCall)
{
    // Fields of a row: name, flags, input, output room, expected output, return value, errno,
    // bytes consumed. Input has two bytes per character, so xNI--41y consumes 16 and writes 3.
    // Characters that write nothing still end a candidate: a byte-order mark between NI and --41
    // vanishes, yet NI--41 comes out as text. Held characters count as consumed though nothing is
    // written, as NI--4 shows with 10 bytes and empty output.
    check_calls(module(), {
        {"sequence between characters", unhex_non_id, ucs2be(u"xNI--41y"), 64, "xAy", 0, 0, 16},
        {"lower-case digits", unhex_non_id, ucs2be(u"NI--d8"), 64, "\xD8", 0, 0, 12},
        {"mixed-case digits", unhex_non_id, ucs2be(u"NI--aF"), 64, "\xAF", 0, 0, 12},
        {"no hex digit: converted as it is", unhex_non_id, ucs2be(u"NI--4G"), 64, "NI--4G", 0, 0, 12},
        {"prefix is case-sensitive", unhex_non_id, ucs2be(u"ni--41"), 64, "ni--41", 0, 0, 12},
        {"third dash", unhex_non_id, ucs2be(u"NI---41"), 64, "NI---41", 0, 0, 14},
        {"sequence starts at a second N", unhex_non_id, ucs2be(u"NNI--41"), 64, "NA", 0, 0, 14},
        {"sequence starts at a third N", unhex_non_id, ucs2be(u"NNNI--41"), 64, "NNA", 0, 0, 16},
        {"sequence inside a failed one", unhex_non_id, ucs2be(u"NI-NI--41"), 64, "NI-A", 0, 0, 18},
        {"two sequences", unhex_non_id, ucs2be(u"NI--41NI--42"), 64, "AB", 0, 0, 24},
        {"restored bytes are not converted", unhex_non_id, ucs2be(u"NI--20NI--AC"), 64, "\x20\xAC", 0, 0, 24},
        {"IL-- needs its own flag", unhex_non_id, ucs2be(u"IL--41"), 64, "IL--41", 0, 0, 12},
        {"IL-- restored", unhex_illegal, ucs2be(u"IL--41"), 64, "A", 0, 0, 12},
        {"NI-- needs its own flag", unhex_illegal, ucs2be(u"NI--41"), 64, "NI--41", 0, 0, 12},
        {"both flags, IL--", unhex_both, ucs2be(u"IL--FF"), 64, "\xFF", 0, 0, 12},
        {"both flags, NI--", unhex_both, ucs2be(u"NI--FF"), 64, "\xFF", 0, 0, 12},
        {"NI then IL-- with both flags", unhex_both, ucs2be(u"NIL--41"), 64, "NA", 0, 0, 14},
        {"NI then IL-- with UNHEX_ILLEGAL", unhex_illegal, ucs2be(u"NIL--41"), 64, "NA", 0, 0, 14},
        {"NI then IL-- with UNHEX_NON_ID", unhex_non_id, ucs2be(u"NIL--41"), 64, "NIL--41", 0, 0, 14},
        {"hanzi ends a candidate", unhex_non_id, ucs2be(u"NI-\u4E2D"), 64, "NI-\xD6\xD0", 0, 0, 8},
        {"byte-order mark ends a candidate", unhex_non_id, ucs2be(u"NI\uFEFF--41"), 64, "NI--41", 0, 0, 14},
        {"non-identical ends a candidate", unhex_non_id, ucs2be(u"NI--\u20AC41"), 64, "NI--?41", 2, 0, 14},
        {"dropped illegal ends a candidate", unhex_non_id | ICVF_DROP_ILLEGAL, ucs2be({u'N', u'I', u'-', u'-', u'4', 0xD800, u'1'}), 64, "NI--41", 0, 0, 14},
        {"illegal after a candidate", unhex_non_id, ucs2be({u'N', u'I', 0xD800}), 64, "NI", failed, EILSEQ, 4},
        {"restoration comes before non-identical handling", unhex_non_id | ICVF_HEX_NON_ID | ICVF_DROP_NON_ID, ucs2be(u"NI--41"), 64, "A", 0, 0, 12},
        {"restoring needs one byte of room", unhex_non_id, ucs2be(u"NI--41"), 1, "A", 0, 0, 12},
        {"room used up after a restored byte", unhex_non_id, ucs2be(u"NI--41x"), 1, "A", failed, E2BIG, 12},
        {"input ends inside a sequence: held", unhex_non_id, ucs2be(u"NI--4"), 64, "", 0, 0, 10},
        {"held after ordinary text", unhex_non_id, ucs2be(u"xyNI"), 64, "xy", 0, 0, 8},
    });
}

// Held characters are already consumed, so the caller goes on with the input after them. NI-
// consumes 6 bytes and writes nothing; then -41 consumes 6 more and writes A. If x follows
// instead, the held ones are written in front of it: NI-x.
TEST(HexRestoration, SequencesSplitAcrossCalls)
{
    // Held characters are written all together or not at all, apart from the character that forces
    // them out. With NI- held and x arriving, room 2 writes nothing, while room 3 writes NI- and
    // then stops with E2BIG. Neither call consumes x, and after the second the next call writes
    // only x. In the odd-byte row the stray byte is left unconsumed, so the following call begins
    // with it again.
    check_scenarios(module(), {
        {"completed by the next call", unhex_non_id, {
            call(ucs2be(u"NI-"), 64, "", 0, 0, 6),
            call(ucs2be(u"-41"), 64, "A", 0, 0, 6)}},
        {"one character per call", unhex_non_id, {
            call(ucs2be(u"N"), 64, "", 0, 0, 2),
            call(ucs2be(u"I"), 64, "", 0, 0, 2),
            call(ucs2be(u"-"), 64, "", 0, 0, 2),
            call(ucs2be(u"-"), 64, "", 0, 0, 2),
            call(ucs2be(u"4"), 64, "", 0, 0, 2),
            call(ucs2be(u"1"), 64, "A", 0, 0, 2)}},
        {"declined by the next call's first character", unhex_non_id, {
            call(ucs2be(u"NI-"), 64, "", 0, 0, 6),
            call(ucs2be(u"x"), 64, "NI-x", 0, 0, 2)}},
        {"declined at the second digit", unhex_non_id, {
            call(ucs2be(u"NI--4"), 64, "", 0, 0, 10),
            call(ucs2be(u"G"), 64, "NI--4G", 0, 0, 2)}},
        {"a new sequence begins where the held one fails", unhex_non_id, {
            call(ucs2be(u"NI-"), 64, "", 0, 0, 6),
            call(ucs2be(u"NI--41"), 64, "NI-A", 0, 0, 12)}},
        {"the rest of the held characters begins a sequence", unhex_both, {
            call(ucs2be(u"NI"), 64, "", 0, 0, 4),
            call(ucs2be(u"L--41"), 64, "NA", 0, 0, 10)}},
        {"held characters do not fit", unhex_non_id, {
            call(ucs2be(u"NI-"), 64, "", 0, 0, 6),
            call(ucs2be(u"x"), 2, "", failed, E2BIG, 0),
            call(ucs2be(u"x"), 64, "NI-x", 0, 0, 2)}},
        {"held characters fill the room exactly", unhex_non_id, {
            call(ucs2be(u"NI-"), 64, "", 0, 0, 6),
            call(ucs2be(u"x"), 3, "NI-", failed, E2BIG, 0),
            call(ucs2be(u"x"), 64, "x", 0, 0, 2)}},
        {"illegal character after held characters", unhex_non_id, {
            call(ucs2be(u"N"), 64, "", 0, 0, 2),
            call(ucs2be({0xD800}), 64, "N", failed, EILSEQ, 0)}},
        {"an empty call keeps them", unhex_non_id, {
            call(ucs2be(u"NI-"), 64, "", 0, 0, 6),
            call("", 64, "", 0, 0, 0),
            call(ucs2be(u"-41"), 64, "A", 0, 0, 6)}},
        {"odd byte in the middle of a sequence", unhex_non_id, {
            call(ucs2be(u"NI-") + std::string(1, '\0'), 64, "", failed, EINVAL, 6),
            call(std::string("\x00", 1) + "\x2D" + ucs2be(u"41"), 64, "A", 0, 0, 6)}},
    });
}

// A reset ends the candidate whether or not it can write the held characters. With enough room it
// writes them once; with too little, or without a buffer, they stay held as plain text for a later
// reset or call. After IL- and such a reset, -41 gives IL--41 and not A.
TEST(HexRestoration, HeldCharactersAndReset)
{
    // Changing the flags is not a reset: the held characters and the candidate both survive it.
    // With restoration off, the next call that has input writes them before its own text, or fails
    // with E2BIG and consumes nothing while they do not fit. An empty call leaves them alone, so
    // once restoration is on again, -41 still completes NI- to A.
    check_scenarios(module(), {
        {"reset with room writes them", unhex_illegal, {
            call(ucs2be(u"IL-"), 64, "", 0, 0, 6),
            reset(3, "IL-")}},
        {"reset without room for them, then with room, writes them once", unhex_illegal, {
            call(ucs2be(u"IL-"), 64, "", 0, 0, 6),
            reset(2, "", failed, E2BIG),
            reset(3, "IL-"),
            reset(3, "")}},
        {"reset without an output buffer keeps them", unhex_non_id, {
            call(ucs2be(u"NI-"), 64, "", 0, 0, 6),
            reset(no_outbuf, ""),
            reset(64, "NI-")}},
        // A reset starts a new text: the next text never completes a sequence the old one began.
        {"a reset without an output buffer ends the sequence", unhex_illegal, {
            call(ucs2be(u"IL-"), 64, "", 0, 0, 6),
            reset(no_outbuf, ""),
            call(ucs2be(u"-41"), 64, "IL--41", 0, 0, 6)}},
        {"the next text's own sequences are still restored", unhex_non_id, {
            call(ucs2be(u"text one ends in N"), 64, "text one ends in ", 0, 0, 36),
            reset(no_outbuf, ""),
            call(ucs2be(u"I--41 is text two, NI--42"), 64, "NI--41 is text two, B", 0, 0, 50)}},
        {"a sequence the next text begins right away is restored", unhex_non_id, {
            call(ucs2be(u"NI-"), 64, "", 0, 0, 6),
            reset(no_outbuf, ""),
            call(ucs2be(u"NI--41"), 64, "NI-A", 0, 0, 12)}},
        {"ended characters that do not fit stay held", unhex_non_id, {
            call(ucs2be(u"NI-"), 64, "", 0, 0, 6),
            reset(no_outbuf, ""),
            call(ucs2be(u"-41"), 2, "", failed, E2BIG, 0),
            call(ucs2be(u"-41"), 64, "NI--41", 0, 0, 6)}},
        {"a failed reset ends the sequence too", unhex_non_id, {
            call(ucs2be(u"NI-"), 64, "", 0, 0, 6),
            reset(2, "", failed, E2BIG),
            call(ucs2be(u"-41"), 64, "NI--41", 0, 0, 6)}},
        {"an empty call after the reset keeps them", unhex_non_id, {
            call(ucs2be(u"NI-"), 64, "", 0, 0, 6),
            reset(no_outbuf, ""),
            call("", 64, "", 0, 0, 0),
            reset(64, "NI-"),
            call(ucs2be(u"-41"), 64, "-41", 0, 0, 6)}},
        {"written as themselves whatever the flags", unhex_non_id, {
            call(ucs2be(u"NI-"), 64, "", 0, 0, 6),
            set_flags(unhex_non_id | ICVF_DROP_NON_ID | ICVF_DROP_ILLEGAL),
            reset(64, "NI-")}},
        {"restoration switched off: they come out before the next call's text", unhex_non_id, {
            call(ucs2be(u"NI-"), 64, "", 0, 0, 6),
            set_flags(0),
            call(ucs2be(u"x"), 64, "NI-x", 0, 0, 2),
            reset(64, "")}},
        {"restoration switched off: held characters that do not fit", unhex_non_id, {
            call(ucs2be(u"NI-"), 64, "", 0, 0, 6),
            set_flags(ICVF_DROP_NON_ID),
            call(ucs2be(u"x"), 2, "", failed, E2BIG, 0),
            call(ucs2be(u"x"), 3, "NI-", failed, E2BIG, 0),
            call(ucs2be(u"x"), 1, "x", 0, 0, 2),
            reset(64, "")}},
        {"restoration switched off: an empty call keeps them", unhex_non_id, {
            call(ucs2be(u"NI-"), 64, "", 0, 0, 6),
            set_flags(0),
            call("", 64, "", 0, 0, 0),
            set_flags(unhex_non_id),
            call(ucs2be(u"-41"), 64, "A", 0, 0, 6)}},
        {"restoration switched off and on again: matching goes on", unhex_non_id, {
            call(ucs2be(u"NI-"), 64, "", 0, 0, 6),
            set_flags(0),
            set_flags(unhex_non_id),
            call(ucs2be(u"-41"), 64, "A", 0, 0, 6)}},
    });
}

// UTF-16 sources restore hex text written in their own units, in either order and after a mark; a
// sequence may be cut between calls inside a unit. A supplementary character or a lone surrogate ends
// a candidate as any other character does.
TEST(HexRestoration, Utf16Sources)
{
    // `order` has to be the order in which the module will read the units: the mark's where there
    // is one, big-endian for UTF-16 without a mark.
    struct source {
        const char *name;
        const char *path;
        byte_order order;
        std::string mark;
    };
    const source sources[] = {
        {"UTF-16LE", UTF16LE_GB2312_MODULE_PATH, byte_order::little, ""},
        {"UTF-16BE", UTF16BE_GB2312_MODULE_PATH, byte_order::big, ""},
        {"UTF-16 after FF FE", UTF16_GB2312_MODULE_PATH, byte_order::little, "\xFF\xFE"},
        {"UTF-16 without a mark", UTF16_GB2312_MODULE_PATH, byte_order::big, ""},
    };
    for (const source &src : sources) {
        SCOPED_TRACE(src.name);
        const loaded_module &m = loaded_module::shared(src.path);
        const auto text = [&](std::u16string_view units) { return utf16_units(units, src.order); };
        // A mark is consumed but writes nothing, so the rows add its size to the expected input
        // count only: 2 after FF FE, otherwise 0.
        const size_t mark = src.mark.size();
        // The supplementary row's literal is split because a \x escape would otherwise take in the
        // 41 after it. The row reads seven units, 14 bytes, and returns 4 for the two units of the
        // character GB2312 lacks. The expected D8 00 needs the s suffix, as a plain literal would
        // end at the zero byte.
        check_calls(m, {
            {"sequence between characters", unhex_non_id, src.mark + text(u"xNI--41y"), 64, "xAy", 0, 0, mark + 16},
            {"both prefixes", unhex_both, src.mark + text(u"IL--D8NI--00"), 64, "\xD8\x00"s, 0, 0, mark + 24},
            {"supplementary character ends a candidate", unhex_non_id, src.mark + text(u"NI-\xD840\xDC00" u"41"), 64,
             "NI-?41", 4, 0, mark + 14},
            {"lone surrogate after a candidate", unhex_non_id, src.mark + text(u"NI\xDC00"), 64, "NI", failed, EILSEQ,
             mark + 4},
            {"held at the end", unhex_non_id, src.mark + text(u"xNI--4"), 64, "x", 0, 0, mark + 12},
        });
        const std::string dash = text(u"-");
        // The cut byte is not consumed, so the first step reports EINVAL at mark + 6 and the
        // second sends the whole dash again. Second steps carry no mark, because they continue the
        // same text.
        check_scenarios(m, {
            {"cut inside a unit of the prefix", unhex_non_id, {
                call(src.mark + text(u"NI-") + dash.substr(0, 1), 64, "", failed, EINVAL, mark + 6),
                call(dash + text(u"41"), 64, "A", 0, 0, 6)}},
            {"completed by the next call", unhex_illegal, {
                call(src.mark + text(u"IL--"), 64, "", 0, 0, mark + 8),
                call(text(u"FFz"), 64, "\xFFz", 0, 0, 6)}},
        });
    }
}

// Hex text of a UTF-16 text with lone surrogates and characters GB2312 lacks, restored on the way back:
// the same bytes again, where the text is of one order throughout and starts with a character.
TEST(HexRestoration, Utf16RoundTripThroughGb2312)
{
    constexpr int hex_both = ICVF_HEX_ILLEGAL | ICVF_HEX_NON_ID;
    struct row {
        const char *what;
        const char *there;  // UTF-16 -> GB2312
        const char *back;   // GB2312 -> UTF-16
        std::string in;
        std::string gb2312;
        std::string out;
    };
    // D800 is lone because a hanzi follows it, and DFFF because the pair before it is already
    // complete. The pair D840 DC00 and U+20AC are characters GB2312 lacks.
    const std::u16string text = u"A\xD800\u4E2D\xD840\xDC00\xDFFF\u20AC";
    const std::string le = utf16_units(text, byte_order::little), be = utf16_units(text, byte_order::big);
    // Puts a lone surrogate before the first character, so that bytes are restored before the
    // target has written any character.
    const std::string lone_first_be = utf16_units(u"\xDC00" u"A", byte_order::big);
    // Hex text keeps the source's byte order: D800 becomes IL--00IL--D8 from little-endian text
    // and IL--D8IL--00 from big-endian. In the last row the target writes big-endian, so the hanzi
    // returns as 4E 2D but the restored surrogate as 00 D8, and the output differs from the input.
    const row rows[] = {
        {"UTF-16LE", UTF16LE_GB2312_MODULE_PATH, GB2312_UTF16LE_MODULE_PATH, le,
         "AIL--00IL--D8\xD6\xD0NI--40NI--D8NI--00NI--DCIL--FFIL--DFNI--ACNI--20", le},
        {"UTF-16BE", UTF16BE_GB2312_MODULE_PATH, GB2312_UTF16BE_MODULE_PATH, be,
         "AIL--D8IL--00\xD6\xD0NI--D8NI--40NI--DCNI--00IL--DFIL--FFNI--20NI--AC", be},
        {"UTF-16 with FE FF", UTF16_GB2312_MODULE_PATH, GB2312_UTF16_MODULE_PATH, "\xFE\xFF" + be,
         "AIL--D8IL--00\xD6\xD0NI--D8NI--40NI--DCNI--00IL--DFIL--FFNI--20NI--AC", "\xFE\xFF" + be},
        // Restored bytes are written as they are, beside what the target writes: into UTF-16 text
        // ahead of the mark that comes with its first character, and in the order they were read.
        {"UTF-16 starting with a lone surrogate: the bytes come before the mark", UTF16_GB2312_MODULE_PATH,
         GB2312_UTF16_MODULE_PATH, "\xFE\xFF" + lone_first_be, "IL--DCIL--00A", "\xDC\x00\xFE\xFF\x00\x41"s},
        {"UTF-16 with FF FE: little-endian bytes in big-endian text", UTF16_GB2312_MODULE_PATH,
         GB2312_UTF16_MODULE_PATH, "\xFF\xFE" + le,
         "AIL--00IL--D8\xD6\xD0NI--40NI--D8NI--00NI--DCIL--FFIL--DFNI--ACNI--20",
         "\xFE\xFF\x00\x41\x00\xD8\x4E\x2D\x40\xD8\x00\xDC\xFF\xDF\xAC\x20"s},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.what);
        converter there(loaded_module::shared(r.there), hex_both);
        const call_record gb = there.convert(r.in, 256);
        EXPECT_EQ(gb.out, r.gb2312);
        EXPECT_EQ(gb.consumed, r.in.size());
        converter back(loaded_module::shared(r.back), unhex_both);
        // Converts what the first conversion really wrote. Each text ends in a complete sequence
        // or in A, so nothing is held at the end and no reset is needed.
        const call_record o = back.convert(gb.out, 256);
        EXPECT_EQ(hex(o.out), hex(r.out));
        EXPECT_EQ(o.consumed, gb.out.size());
        // Restored bytes are not counted as non-identical, so the return value is zero.
        EXPECT_EQ(o.result, 0u);
    }
}

}  // namespace
