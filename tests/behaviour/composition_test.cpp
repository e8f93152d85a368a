// Composition through a test-only pair binding whose table is
//   X Y Z -> P1,  X Y -> P2,  Q -> P3,  A B C D -> P4,  (empty) -> P5,  R -> P1.
// Matching on input, a placeholder Pk reaches the output as "<k>"; expanding on output, the private-use
// character U+F8F0 + k becomes Pk and is written as the codes of its entry.
#include "behaviour_support.h"

namespace {

using namespace behaviour;

// Runs UCS-2BE text through the matching and the expanding build of the binding and compares
// output, result, errno and consumed input with tables. Rows that need one call go to check_calls,
// which opens a new converter for each; rows about carried codes go to check_scenarios, which
// keeps one converter through all steps of a row. Consumed counts are in bytes, so each UCS-2 code
// adds two.
const loaded_module &match_module() { return loaded_module::shared(MATCH_MODULE_PATH); }

const loaded_module &expand_module() { return loaded_module::shared(EXPAND_MODULE_PATH); }

// A candidate that fails is written as ordinary characters, and the code that broke it may begin
// the next one. With ABCX, X ends the candidate for A B C D but begins X Y Z, so "ABC" is written,
// X is held and all 8 bytes count as consumed.
TEST(CompositionMatching, WithinOneCall)
{
    // Needed where the call must get past 0xD800; with flags 0 it stops in front of that code, as
    // the EILSEQ row shows with 4 bytes consumed.
    constexpr int drop_ill = ICVF_DROP_ILLEGAL;
    // The result 2 in the row with U+20AC comes from that one character, replaced by "?"; a
    // matched sequence adds nothing to the result. In the last row A takes one of the 3 bytes,
    // "<1>" no longer fits in the other two, and consumption goes back to the start of X Y Z,
    // which leaves 2 bytes consumed.
    check_calls(match_module(), {
        {"whole entry", 0, ucs2be(u"XYZ"), 64, "<1>", 0, 0, 6},
        {"first entry beginning X Y decides and fails", 0, ucs2be(u"XYW"), 64, "XYW", 0, 0, 6},
        {"entry of one code", 0, ucs2be(u"Q"), 64, "<3>", 0, 0, 2},
        {"entry of four codes", 0, ucs2be(u"ABCD"), 64, "<4>", 0, 0, 8},
        {"fails at the fourth code", 0, ucs2be(u"ABCW"), 64, "ABCW", 0, 0, 8},
        {"a failed candidate ends in a new one", 0, ucs2be(u"ABCX"), 64, "ABC", 0, 0, 8},
        {"two placeholders for one", 0, ucs2be(u"R"), 64, "<1>", 0, 0, 2},
        {"back to back", 0, ucs2be(u"XYZXYZQ"), 64, "<1><1><3>", 0, 0, 14},
        {"sequence after a failed start", 0, ucs2be(u"XXYZ"), 64, "X<1>", 0, 0, 8},
        {"among other characters", 0, ucs2be(u"\u4E2DXYZ\u20AC"), 64, "\xD6\xD0<1>?", 2, 0, 10},
        {"NUL breaks a sequence", 0, ucs2be({u'X', 0, u'Y', u'Z'}), 64, std::string("X\0YZ", 4), 0, 0, 8},
        {"byte-order mark breaks a sequence", 0, ucs2be(u"XY\uFEFFZ"), 64, "XYZ", 0, 0, 8},
        {"byte-order mark after a first code", 0, ucs2be(u"X\uFEFF"), 64, "X", 0, 0, 4},
        {"illegal code breaks a sequence", drop_ill, ucs2be({u'X', u'Y', 0xD800, u'Z'}), 64, "XYZ", 0, 0, 8},
        {"codes read before an illegal one are read again", drop_ill, ucs2be({u'X', 0xD800, u'Y', u'Z'}), 64, "XYZ", 0, 0, 8},
        {"illegal code stops the call after them", 0, ucs2be({u'X', u'Y', 0xD800}), 64, "XY", failed, EILSEQ, 4},
        {"input ends inside a candidate: held", 0, ucs2be(u"AXY"), 64, "A", 0, 0, 6},
        {"placeholder output does not fit", 0, ucs2be(u"AXYZ"), 3, "A", failed, E2BIG, 2},
    });
}

TEST(CompositionMatching, CandidateSplitAcrossCalls)
{
    // Held codes were already consumed by the call that read them, so a later call counts its own
    // bytes only. They are written together or not at all: room 1 takes nothing of "XY", while
    // room 2 takes both and then fails on W, which stays unread, and the next call writes just
    // "W". When "<1>" does not fit in 2 bytes, Z is not consumed and X Y stays held, so passing Z
    // again completes the sequence. Half a character is left to the caller, who passes its 00 byte
    // again.
    check_scenarios(match_module(), {
        {"completed by the next call", 0, {
            call(ucs2be(u"X"), 64, "", 0, 0, 2),
            call(ucs2be(u"YZ"), 64, "<1>", 0, 0, 4)}},
        {"one code per call", 0, {
            call(ucs2be(u"X"), 64, "", 0, 0, 2),
            call(ucs2be(u"Y"), 64, "", 0, 0, 2),
            call(ucs2be(u"Z"), 64, "<1>", 0, 0, 2)}},
        {"failing in the next call: carried codes first", 0, {
            call(ucs2be(u"XY"), 64, "", 0, 0, 4),
            call(ucs2be(u"W"), 64, "XYW", 0, 0, 2)}},
        {"failing at the next call's second code", 0, {
            call(ucs2be(u"X"), 64, "", 0, 0, 2),
            call(ucs2be(u"YW"), 64, "XYW", 0, 0, 4)}},
        {"carried codes, then a new sequence", 0, {
            call(ucs2be(u"XY"), 64, "", 0, 0, 4),
            call(ucs2be(u"XYZ"), 64, "XY<1>", 0, 0, 6)}},
        {"completed, then a new candidate held", 0, {
            call(ucs2be(u"XY"), 64, "", 0, 0, 4),
            call(ucs2be(u"ZXY"), 64, "<1>", 0, 0, 6),
            reset(64, "XY")}},
        {"carried codes before a non-identical character", 0, {
            call(ucs2be(u"XY"), 64, "", 0, 0, 4),
            call(ucs2be(u"\u20AC"), 64, "XY?", 2, 0, 2)}},
        {"carried codes before an illegal one", 0, {
            call(ucs2be(u"XY"), 64, "", 0, 0, 4),
            call(ucs2be({0xD800}), 64, "XY", failed, EILSEQ, 0)}},
        {"carried codes before a byte-order mark", 0, {
            call(ucs2be(u"XY"), 64, "", 0, 0, 4),
            call(ucs2be(u"\uFEFFZ"), 64, "XYZ", 0, 0, 4)}},
        {"carried codes do not fit", 0, {
            call(ucs2be(u"XY"), 64, "", 0, 0, 4),
            call(ucs2be(u"W"), 1, "", failed, E2BIG, 0),
            call(ucs2be(u"W"), 64, "XYW", 0, 0, 2)}},
        {"carried codes fill the room exactly", 0, {
            call(ucs2be(u"XY"), 64, "", 0, 0, 4),
            call(ucs2be(u"W"), 2, "XY", failed, E2BIG, 0),
            call(ucs2be(u"W"), 64, "W", 0, 0, 2)}},
        {"completed sequence does not fit: the candidate stays held", 0, {
            call(ucs2be(u"XY"), 64, "", 0, 0, 4),
            call(ucs2be(u"Z"), 2, "", failed, E2BIG, 0),
            call(ucs2be(u"Z"), 64, "<1>", 0, 0, 2)}},
        {"input ends inside a character of the candidate", 0, {
            call(ucs2be(u"X") + std::string(1, '\0'), 64, "", failed, EINVAL, 2),
            call(std::string(1, '\0') + "Y" + ucs2be(u"Z"), 64, "<1>", 0, 0, 4)}},
        {"input ends inside the character after a carried candidate", 0, {
            call(ucs2be(u"XY"), 64, "", 0, 0, 4),
            call(std::string(1, '\0'), 64, "", failed, EINVAL, 0),
            call(ucs2be(u"Z"), 64, "<1>", 0, 0, 2)}},
    });
}

TEST(CompositionMatching, HeldCandidateAndReset)
{
    // A reset that writes the held codes also ends the candidate, so the Z after it is an ordinary
    // character. One that fails for lack of room keeps them for the next try, and the last
    // reset(2, "") shows that they are not written twice. With a null *outbuf they stay held and Z
    // still gives "<1>".
    check_scenarios(match_module(), {
        {"reset writes it as ordinary characters", 0, {
            call(ucs2be(u"XY"), 64, "", 0, 0, 4),
            reset(64, "XY"),
            call(ucs2be(u"Z"), 64, "Z", 0, 0, 2)}},
        {"reset without room for it, then with room, writes it once", 0, {
            call(ucs2be(u"XY"), 64, "", 0, 0, 4),
            reset(1, "", failed, E2BIG),
            reset(2, "XY"),
            reset(2, "")}},
        {"reset without an output buffer keeps it", 0, {
            call(ucs2be(u"XY"), 64, "", 0, 0, 4),
            reset(no_outbuf, ""),
            call(ucs2be(u"Z"), 64, "<1>", 0, 0, 2)}},
    });
}

// That the output does not depend on where the input is split is the split property test's
// (split_property_test.cpp), for this binding too.

TEST(CompositionExpansion, PlaceholdersOnOutput)
{
    // U+F8F4 lies 4 above U+F8F0, so it becomes P4 and is written as A B C D. An expansion is
    // written whole or not at all: after A, 3 of 4 bytes are left, so none of A B C D appears and
    // only A's 2 bytes are consumed. A placeholder without an entry needs no room, which is why x
    // still fits in one byte after two of them.
    check_calls(expand_module(), {
        {"entry of three codes", 0, ucs2be(u"\uF8F1"), 64, "XYZ", 0, 0, 2},
        {"entry of two codes", 0, ucs2be(u"\uF8F2"), 64, "XY", 0, 0, 2},
        {"entry of four codes", 0, ucs2be(u"\uF8F4"), 64, "ABCD", 0, 0, 2},
        {"between ordinary characters", 0, ucs2be(u"A\uF8F1B"), 64, "AXYZB", 0, 0, 6},
        {"placeholder of two entries: the first", 0, ucs2be(u"\uF8F1"), 64, "XYZ", 0, 0, 2},
        {"entry of no codes", 0, ucs2be(u"\uF8F5x"), 64, "x", 0, 0, 4},
        {"placeholder of no entry dropped", 0, ucs2be(u"\uF8FFx"), 64, "x", 0, 0, 4},
        {"dropped placeholder with one byte of room", 0, ucs2be(u"\uF8FF\uF8FFx"), 1, "x", 0, 0, 6},
        {"no matching on input", 0, ucs2be(u"XYZ"), 64, "XYZ", 0, 0, 6},
        {"expanded codes fit exactly", 0, ucs2be(u"\uF8F1"), 3, "XYZ", 0, 0, 2},
        {"expanded codes do not fit: rolled back", 0, ucs2be(u"\uF8F1"), 2, "", failed, E2BIG, 0},
        {"rolled back after ordinary output", 0, ucs2be(u"A\uF8F4"), 4, "A", failed, E2BIG, 2},
    });
}

// A binding whose table has an entry of more than four codes is broken; the converter stops the
// process rather than overrun its candidate buffer or the entry.
TEST(CompositionDeathTest, EntryOfFiveCodesStopsTheProcess)
{
    // In this style the child process runs the test binary again from the start instead of going
    // on from a fork of a possibly threaded parent.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Paths and inputs pair up by index, and each input must reach the five-code entry in its
    // mode: X is the first code of that entry for matching, and U+F8F6 becomes its placeholder P6
    // for expansion.
    const char *const paths[] = {MATCH_BAD_COUNT_MODULE_PATH, EXPAND_BAD_COUNT_MODULE_PATH};
    const std::string inputs[] = {ucs2be(u"X"), ucs2be(u"\uF8F6")};
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(paths[i]);
        // Loading, opening and converting all happen inside the statement, so the stop hits the
        // child process only. The child must also print the text "count <= 4" to stderr, so a
        // death for another reason does not pass.
        EXPECT_DEATH(
            {
                const loaded_module m(paths[i]);
                converter cd(m, 0);
                cd.convert(inputs[i], 64);
            },
            "count <= 4");
    }
}

}  // namespace
