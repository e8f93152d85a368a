// Hex restoration: "NI--" or "IL--" and two hex digits in the input stand for one byte, which is
// written as it is. Sequences may be split across calls; the output must not depend on where.
#include "behaviour_support.h"

namespace {

using namespace behaviour;

const loaded_module &module()
{
    static const loaded_module m(MODULE_PATH);
    return m;
}

constexpr int uni = ICVF_UNHEX_NON_ID;
constexpr int uil = ICVF_UNHEX_ILLEGAL;
constexpr int both = uni | uil;

std::string ucs(std::u16string_view s) { return be(s); }

TEST(HexRestoration, WithinOneCall)
{
    check_calls(module(), {
        {"sequence between characters", uni, ucs(u"xNI--41y"), 64, "xAy", 0, 0, 16},
        {"lower-case digits", uni, ucs(u"NI--d8"), 64, "\xD8", 0, 0, 12},
        {"mixed-case digits", uni, ucs(u"NI--aF"), 64, "\xAF", 0, 0, 12},
        {"no hex digit: converted as it is", uni, ucs(u"NI--4G"), 64, "NI--4G", 0, 0, 12},
        {"prefix is case-sensitive", uni, ucs(u"ni--41"), 64, "ni--41", 0, 0, 12},
        {"third dash", uni, ucs(u"NI---41"), 64, "NI---41", 0, 0, 14},
        {"sequence starts at a second N", uni, ucs(u"NNI--41"), 64, "NA", 0, 0, 14},
        {"sequence starts at a third N", uni, ucs(u"NNNI--41"), 64, "NNA", 0, 0, 16},
        {"sequence inside a failed one", uni, ucs(u"NI-NI--41"), 64, "NI-A", 0, 0, 18},
        {"two sequences", uni, ucs(u"NI--41NI--42"), 64, "AB", 0, 0, 24},
        {"restored bytes are not converted", uni, ucs(u"NI--20NI--AC"), 64, "\x20\xAC", 0, 0, 24},
        {"IL-- needs its own flag", uni, ucs(u"IL--41"), 64, "IL--41", 0, 0, 12},
        {"IL-- restored", uil, ucs(u"IL--41"), 64, "A", 0, 0, 12},
        {"NI-- needs its own flag", uil, ucs(u"NI--41"), 64, "NI--41", 0, 0, 12},
        {"both flags, IL--", both, ucs(u"IL--FF"), 64, "\xFF", 0, 0, 12},
        {"both flags, NI--", both, ucs(u"NI--FF"), 64, "\xFF", 0, 0, 12},
        {"NI then IL-- with both flags", both, ucs(u"NIL--41"), 64, "NA", 0, 0, 14},
        {"NI then IL-- with UNHEX_ILLEGAL", uil, ucs(u"NIL--41"), 64, "NA", 0, 0, 14},
        {"NI then IL-- with UNHEX_NON_ID", uni, ucs(u"NIL--41"), 64, "NIL--41", 0, 0, 14},
        {"hanzi ends a candidate", uni, ucs(u"NI-\u4E2D"), 64, "NI-\xD6\xD0", 0, 0, 8},
        {"byte-order mark ends a candidate", uni, ucs(u"NI\uFEFF--41"), 64, "NI--41", 0, 0, 14},
        {"non-identical ends a candidate", uni, ucs(u"NI--\u20AC41"), 64, "NI--?41", 2, 0, 14},
        {"dropped illegal ends a candidate", uni | ICVF_DROP_ILLEGAL, be({u'N', u'I', u'-', u'-', u'4', 0xD800, u'1'}), 64, "NI--41", 0, 0, 14},
        {"illegal after a candidate", uni, be({u'N', u'I', 0xD800}), 64, "NI", failed, EILSEQ, 4},
        {"restoration comes before non-identical handling", uni | ICVF_HEX_NON_ID | ICVF_DROP_NON_ID, ucs(u"NI--41"), 64, "A", 0, 0, 12},
        {"restoring needs one byte of room", uni, ucs(u"NI--41"), 1, "A", 0, 0, 12},
        {"room used up after a restored byte", uni, ucs(u"NI--41x"), 1, "A", failed, E2BIG, 12},
        {"input ends inside a sequence: held", uni, ucs(u"NI--4"), 64, "", 0, 0, 10},
        {"held after ordinary text", uni, ucs(u"xyNI"), 64, "xy", 0, 0, 8},
    });
}

TEST(HexRestoration, SequencesSplitAcrossCalls)
{
    check_scenarios(module(), {
        {"completed by the next call", uni, {
            call(ucs(u"NI-"), 64, "", 0, 0, 6),
            call(ucs(u"-41"), 64, "A", 0, 0, 6)}},
        {"one character per call", uni, {
            call(ucs(u"N"), 64, "", 0, 0, 2),
            call(ucs(u"I"), 64, "", 0, 0, 2),
            call(ucs(u"-"), 64, "", 0, 0, 2),
            call(ucs(u"-"), 64, "", 0, 0, 2),
            call(ucs(u"4"), 64, "", 0, 0, 2),
            call(ucs(u"1"), 64, "A", 0, 0, 2)}},
        {"declined by the next call's first character", uni, {
            call(ucs(u"NI-"), 64, "", 0, 0, 6),
            call(ucs(u"x"), 64, "NI-x", 0, 0, 2)}},
        {"declined at the second digit", uni, {
            call(ucs(u"NI--4"), 64, "", 0, 0, 10),
            call(ucs(u"G"), 64, "NI--4G", 0, 0, 2)}},
        {"a new sequence begins where the held one fails", uni, {
            call(ucs(u"NI-"), 64, "", 0, 0, 6),
            call(ucs(u"NI--41"), 64, "NI-A", 0, 0, 12)}},
        {"the rest of the held characters begins a sequence", both, {
            call(ucs(u"NI"), 64, "", 0, 0, 4),
            call(ucs(u"L--41"), 64, "NA", 0, 0, 10)}},
        {"held characters do not fit", uni, {
            call(ucs(u"NI-"), 64, "", 0, 0, 6),
            call(ucs(u"x"), 2, "", failed, E2BIG, 0),
            call(ucs(u"x"), 64, "NI-x", 0, 0, 2)}},
        {"held characters fill the room exactly", uni, {
            call(ucs(u"NI-"), 64, "", 0, 0, 6),
            call(ucs(u"x"), 3, "NI-", failed, E2BIG, 0),
            call(ucs(u"x"), 64, "x", 0, 0, 2)}},
        {"illegal character after held characters", uni, {
            call(ucs(u"N"), 64, "", 0, 0, 2),
            call(be({0xD800}), 64, "N", failed, EILSEQ, 0)}},
        {"an empty call keeps them", uni, {
            call(ucs(u"NI-"), 64, "", 0, 0, 6),
            call("", 64, "", 0, 0, 0),
            call(ucs(u"-41"), 64, "A", 0, 0, 6)}},
        {"odd byte in the middle of a sequence", uni, {
            call(ucs(u"NI-") + std::string(1, '\0'), 64, "", failed, EINVAL, 6),
            call(std::string("\x00", 1) + "\x2D" + ucs(u"41"), 64, "A", 0, 0, 6)}},
    });
}

TEST(HexRestoration, HeldCharactersAndReset)
{
    check_scenarios(module(), {
        {"reset with room writes them", uil, {
            call(ucs(u"IL-"), 64, "", 0, 0, 6),
            reset(3, "IL-")}},
        {"reset without room for them, then with room, writes them once", uil, {
            call(ucs(u"IL-"), 64, "", 0, 0, 6),
            reset(2, "", failed, E2BIG),
            reset(3, "IL-"),
            reset(3, "")}},
        {"reset without an output buffer keeps them", uni, {
            call(ucs(u"NI-"), 64, "", 0, 0, 6),
            reset(no_outbuf, ""),
            reset(64, "NI-")}},
        {"matching goes on after a reset without an output buffer", uni, {
            call(ucs(u"NI-"), 64, "", 0, 0, 6),
            reset(no_outbuf, ""),
            call(ucs(u"-41"), 64, "A", 0, 0, 6)}},
        {"written as themselves whatever the flags", uni, {
            call(ucs(u"NI-"), 64, "", 0, 0, 6),
            set_flags(uni | ICVF_DROP_NON_ID | ICVF_DROP_ILLEGAL),
            reset(64, "NI-")}},
        {"restoration switched off: they come out before the next call's text", uni, {
            call(ucs(u"NI-"), 64, "", 0, 0, 6),
            set_flags(0),
            call(ucs(u"x"), 64, "NI-x", 0, 0, 2),
            reset(64, "")}},
        {"restoration switched off: held characters that do not fit", uni, {
            call(ucs(u"NI-"), 64, "", 0, 0, 6),
            set_flags(ICVF_DROP_NON_ID),
            call(ucs(u"x"), 2, "", failed, E2BIG, 0),
            call(ucs(u"x"), 3, "NI-", failed, E2BIG, 0),
            call(ucs(u"x"), 1, "x", 0, 0, 2),
            reset(64, "")}},
        {"restoration switched off: an empty call keeps them", uni, {
            call(ucs(u"NI-"), 64, "", 0, 0, 6),
            set_flags(0),
            call("", 64, "", 0, 0, 0),
            set_flags(uni),
            call(ucs(u"-41"), 64, "A", 0, 0, 6)}},
        {"restoration switched off and on again: matching goes on", uni, {
            call(ucs(u"NI-"), 64, "", 0, 0, 6),
            set_flags(0),
            set_flags(uni),
            call(ucs(u"-41"), 64, "A", 0, 0, 6)}},
    });
}

}  // namespace
