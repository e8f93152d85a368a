// Hex restoration: "NI--" or "IL--" and two hex digits in the input stand for one byte, which is
// written as it is. Sequences may be split across calls; the output must not depend on where.
#include "behaviour_support.h"

namespace {

using namespace behaviour;

const loaded_module &module() { return loaded_module::shared(MODULE_PATH); }

constexpr int unhex_non_id = ICVF_UNHEX_NON_ID;
constexpr int unhex_illegal = ICVF_UNHEX_ILLEGAL;
constexpr int unhex_both = unhex_non_id | unhex_illegal;

TEST(HexRestoration, WithinOneCall)
{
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

TEST(HexRestoration, SequencesSplitAcrossCalls)
{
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

TEST(HexRestoration, HeldCharactersAndReset)
{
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

}  // namespace
