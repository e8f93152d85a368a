// The conversion loop driven through _generic_iconv on a record bound to ucs2be_desc and gb2312_desc,
// with flags 0: the result, errno and the caller's four variables after each call, every UCS-2 code unit
// against the system's GB18030 converter, and the set-up and tear-down of the codesets' private state.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <ostream>
#include <string>

#include "codeset_support.h"

namespace {

using codeset_test::bytes;
using icv_test::call_record;
using codeset_test::converter;
using codeset_test::convert_once;
using codeset_test::from_hex;
using codeset_test::to_hex;

// iconv reports errors as -1 in an unsigned size_t, so the cast gives the value that the table and
// the checks compare with.
constexpr size_t fail = static_cast<size_t>(-1);

// One call and what it must leave behind. In each row in_consumed plus in_left is the length of
// the input, and the bytes in out plus out_left are the room, so a new row has to balance on both
// sides.
struct loop_case {
    const char *name;
    const char *input;  // UCS-2BE bytes
    size_t room;        // *outbytesleft on entry
    // Either fail or 2 for each unit written as "?": one euro sign gives 2, two unmappable units
    // give 4. Units that map and byte-order marks add nothing.
    size_t result;
    int err;            // errno afterwards, and the record's _errno
    size_t in_consumed;
    size_t in_left;
    const char *out;    // the bytes written
    size_t out_left;
};

// googletest finds this by argument-dependent lookup, so it has to stay in the namespace of
// loop_case; without it a failing case would be shown as raw bytes.
void PrintTo(const loop_case &c, std::ostream *os)
{
    *os << c.name << " [" << c.input << "] room " << c.room;
}

class ConversionLoop : public testing::TestWithParam<loop_case> {};

TEST_P(ConversionLoop, ResultErrnoAndTheCallersVariables)
{
    const loop_case &c = GetParam();
    converter cv;
    // An assertion that ends the test, since there is nothing to convert with after a failed open.
    ASSERT_EQ(cv.open_result, 1);
    const call_record o = convert_once(cv, from_hex(c.input), c.room);
    EXPECT_EQ(o.result, c.result);
    EXPECT_EQ(o.err, c.err);
    // The error is kept in two places, errno and the record, and both have to agree, with 0 after
    // a call that succeeds.
    EXPECT_EQ(cv.st._errno, c.err);
    EXPECT_EQ(o.consumed, c.in_consumed);
    EXPECT_EQ(o.in_left, c.in_left);
    // Compared as text, so the out column must use the spelling of hex: upper-case pairs with one
    // blank between them.
    EXPECT_EQ(icv_test::hex(o.out), c.out);
    EXPECT_TRUE(o.counts_agree);
    EXPECT_EQ(o.out_left, c.out_left);
    EXPECT_FALSE(o.past_output || o.past_room) << "bytes changed at or after *outbuf";
}

// Input is consumed only up to the last unit that was fully handled. In OneShort, 00 41 takes one
// of two bytes of room; 4E 2D needs two and finds one, so the call ends with E2BIG, 2 bytes
// consumed, 2 left and 1 byte of room unused. Zero room is noticed before the next unit is looked
// at: E2BIG then wins over an odd byte, an illegal unit and even a mark that would write nothing.
// With empty input or a mark first and room to spare, the result is 0.
const loop_case loop_cases[] = {
    // name                          input                  room  result err     in  left out            left
    {"EmptyInput",                   "",                    8,    0,     0,      0,  0,   "",            8},
    {"NoRoom",                       "00 41",               0,    fail,  E2BIG,  0,  2,   "",            0},
    {"NoRoomForAMarkAlone",          "FE FF",               0,    fail,  E2BIG,  0,  2,   "",            0},
    {"ExactFit",                     "00 41 4E 2D",         3,    0,     0,      4,  0,   "41 D6 D0",    0},
    {"OneShort",                     "00 41 4E 2D",         2,    fail,  E2BIG,  2,  2,   "41",          1},
    {"ThreeBytesForTwoHanzi",        "4E 2D 65 87",         3,    fail,  E2BIG,  2,  2,   "D6 D0",       1},
    {"RoomForHalfAHanzi",            "4E 2D",               1,    fail,  E2BIG,  0,  2,   "",            1},
    {"MarkOnly",                     "FE FF",               8,    0,     0,      2,  0,   "",            8},
    {"MarkAfterTheRoomRanOut",       "4E 2D FE FF",         2,    fail,  E2BIG,  2,  2,   "D6 D0",       0},
    {"MarkThenExactFit",             "FE FF 4E 2D",         2,    0,     0,      4,  0,   "D6 D0",       0},
    {"MarkInTheMiddle",              "00 41 FE FF 00 42",   8,    0,     0,      6,  0,   "41 42",       6},
    {"OddTrailingByte",              "00 41 4E",            8,    fail,  EINVAL, 2,  1,   "41",          7},
    {"OddByteAlone",                 "4E",                  8,    fail,  EINVAL, 0,  1,   "",            8},
    {"RoomRanOutBeforeTheOddByte",   "00 41 4E",            1,    fail,  E2BIG,  2,  1,   "41",          0},
    {"LoneHighSurrogate",            "00 41 D8 00 00 42",   8,    fail,  EILSEQ, 2,  4,   "41",          7},
    {"LoneLowSurrogate",             "DF FF",               8,    fail,  EILSEQ, 0,  2,   "",            8},
    {"SurrogatePair",                "D8 3D DE 00",         8,    fail,  EILSEQ, 0,  4,   "",            8},
    {"NonCharacterFFFE",             "FF FE 00 41",         8,    fail,  EILSEQ, 0,  4,   "",            8},
    {"NonCharacterFFFF",             "FF FF",               8,    fail,  EILSEQ, 0,  2,   "",            8},
    {"RoomRanOutBeforeAnIllegalUnit","00 41 D8 00",         1,    fail,  E2BIG,  2,  2,   "41",          0},
    {"NulIsWrittenAs00",             "00 00 00 41 00 00",   8,    0,     0,      6,  0,   "00 41 00",    5},
    {"EuroBecomesQuestionMark",      "20 AC",               8,    2,     0,      2,  0,   "3F",          7},
    {"TypicalCall",                  "00 41 4E 2D 20 AC",   8,    2,     0,      6,  0,   "41 D6 D0 3F", 4},
    {"TwoUnmappable",                "20 AC 30 FB",         8,    4,     0,      4,  0,   "3F 3F",       6},
    {"UnmappableExactFit",           "4E 2D 20 AC",         3,    2,     0,      4,  0,   "D6 D0 3F",    0},
    {"NoRoomForTheReplacement",      "4E 2D 20 AC",         2,    fail,  E2BIG,  2,  2,   "D6 D0",       0},
    {"UnmappableThenNoRoom",         "20 AC 4E 2D",         2,    fail,  E2BIG,  2,  2,   "3F",          1},
    {"UnmappableThenIllegal",        "20 AC D8 00",         8,    fail,  EILSEQ, 2,  2,   "3F",          7},
    {"UnmappableThenOddByte",        "20 AC 00",            8,    fail,  EINVAL, 2,  1,   "3F",          7},
    {"PrivateUseCells",              "E8 10 E8 14 E8 15",   8,    2,     0,      6,  0,   "D7 FA D7 FE 3F", 3},
};

// The name column becomes part of the test's name, so it must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Ucs2beToGb2312, ConversionLoop, testing::ValuesIn(loop_cases),
                         [](const testing::TestParamInfo<loop_case> &info) { return info.param.name; });

TEST(ConversionLoopEntry, NullStateIsEbadf)
{
    const char input[2] = {0x00, 0x41};
    const char *in = input;
    size_t in_left = sizeof input;
    char area[4] = {};
    char *out = area;
    size_t room = sizeof area;
    // Cleared so that the EBADF below can only come from this call.
    errno = 0;
    EXPECT_EQ(_generic_iconv(nullptr, &in, &in_left, &out, &room), fail);
    EXPECT_EQ(errno, EBADF);
    // The state is checked before the caller's variables are used, so all four keep their values.
    EXPECT_EQ(in, input);
    EXPECT_EQ(in_left, sizeof input);
    EXPECT_EQ(out, area);
    EXPECT_EQ(room, sizeof area);
}

// Every UCS-2 code unit alone, each in a fresh converter, against the system's GB18030 converter: a
// unit whose GB18030 bytes are a GB 2312 cell becomes those bytes, ASCII stays one byte, the
// byte-order mark vanishes, surrogates and U+FFFE/U+FFFF are illegal, everything else is "?".
TEST(EveryCodeUnit, MatchesGb18030WhereTheCellIsGb2312)
{
    // Target first, then source, the order of iconv_open.
    codeset_test::system_iconv to_gb18030("GB18030", "UCS-2BE");
    codeset_test::mismatch_log log;
    size_t two_byte_units = 0;
    // The counter is wider than 16 bits on purpose: a uint16_t would wrap from FFFF to 0 and the
    // loop would never end.
    for (uint32_t u = 0; u <= 0xFFFF; ++u) {
        // High byte first, as UCS-2BE wants it: U+4E2D becomes 4E 2D.
        const bytes unit = {static_cast<unsigned char>(u >> 8), static_cast<unsigned char>(u)};

        // The expectation starts as a clean conversion of both bytes, and each branch below
        // changes only what differs.
        size_t result = 0;
        int err = 0;
        size_t consumed = 2;
        std::string out;
        // These units stop the call with nothing consumed. They are sorted out first, so the
        // system converter is never asked about them.
        if ((u >= 0xD800 && u <= 0xDFFF) || u >= 0xFFFE) {
            result = fail;
            err = EILSEQ;
            consumed = 0;
        } else if (u == 0xFEFF) {
            out = "";
        } else if (u < 0x80) {
            // Below 80 the high byte is zero and the low byte is the output.
            out = to_hex(unit.data() + 1, 1);
        } else {
            const std::optional<std::string> gb = to_gb18030.convert(codeset_test::as_chars(unit));
            // Two bytes are not enough, because GB 18030 also has two-byte codes outside GB 2312.
            // U+20AC gives A2 E3, which falls between the trail ranges B1-E2 and E5-EE of lead A2,
            // so "?" is expected.
            if (gb && gb->size() == 2 &&
                codeset_test::is_gb2312_cell(static_cast<unsigned char>((*gb)[0]), static_cast<unsigned char>((*gb)[1]))) {
                out = icv_test::hex(*gb);
                ++two_byte_units;
            } else {
                out = "3F";
                result = 2;
            }
        }

        converter cv;
        // Eight bytes are more than one unit can need, so E2BIG cannot hide another outcome.
        const call_record o = convert_once(cv, unit, 8);
        const std::string got = icv_test::hex(o.out);
        // out_left is checked against the bytes really written, not the expected ones, so a wrong
        // count shows up even when the text is right.
        if (o.result != result || o.err != err || o.consumed != consumed || o.in_left != 2 - consumed ||
            got != out || o.out_left != 8 - o.out.size() || o.past_output || o.past_room) {
            // The signed casts print a failed result as -1 instead of a huge unsigned number.
            log.add(codeset_test::u_plus(u) + ": got result " + std::to_string(static_cast<long long>(o.result)) +
                    " errno " + std::to_string(o.err) + " consumed " + std::to_string(o.consumed) +
                    " out [" + got + "], expected result " +
                    std::to_string(static_cast<long long>(result)) + " errno " + std::to_string(err) +
                    " consumed " + std::to_string(consumed) + " out [" + out + "]");
        }
    }
    EXPECT_EQ(log.count(), 0u) << log.report();
    // The sum of gb2312_layout: 682 cells in rows 1-9 and 72 leads of 94 cells from B0 to F7,
    // 6768, which include the five private-use cells.
    EXPECT_EQ(two_byte_units, 7450u);  // the oracle itself saw every GB 2312 character
}

// ---------------------------------------------------------------------------------------------------
// Set-up and tear-down of the codesets' private state

int source_init_calls = 0;
// The counters are globals because init_udata is a plain function pointer that receives nothing
// but the udata slot. The test sets them to zero before each open.
int target_init_calls = 0;

// Fails with the slot still null, so the close that follows has no source block to free.
int source_fails(void ** /*udata*/)
{
    ++source_init_calls;
    errno = ENOMEM;
    return -1;
}

// Fails with a block already stored in the slot, which the close must still free.
int source_fails_after_making_its_block(void **udata)
{
    ++source_init_calls;
    *udata = std::malloc(16);
    errno = ENOMEM;
    return -1;
}

// Counts the call, then runs the real set-up, so rows about the target start from a genuine source
// block. It goes through ucs2be_desc itself, not the test's altered copy, and so does not call
// itself.
int source_ucs2(void **udata)
{
    ++source_init_calls;
    return ucs2be_desc.init_udata(udata);
}

int target_succeeds(void **udata)
{
    ++target_init_calls;
    // A block that is already there is kept, since overwriting the pointer would leak it.
    if (*udata == nullptr)
        *udata = std::malloc(16);
    return 1;
}

int target_fails(void ** /*udata*/)
{
    ++target_init_calls;
    errno = ENOMEM;
    return -1;
}

int target_fails_after_making_its_block(void **udata)
{
    ++target_init_calls;
    *udata = std::malloc(16);
    errno = ENOMEM;
    return -1;
}

// Neither success nor an error with errno set: the open has to treat 0 as a failure too, as only 1
// lets it go on.
int target_returns_zero(void ** /*udata*/)
{
    ++target_init_calls;
    return 0;
}

// The asan build's leak checker shows any block that _generic_iconv_close leaves behind.
TEST(EngineSetUp, FailingInitUdataAndTheCloseThatFollows)
{
    struct row {
        const char *name;
        int (*source_init)(void **);
        int (*target_init)(void **);
        int open_result;
        int target_calls;
        int err;  // errno after a failed open
        bool source_block;
        bool target_block;
    };
    // The source is set up first, and its failure means the target's function is not called, hence
    // 0 target calls in the first two rows. An err of 0 means that errno is not checked in that
    // row.
    const row rows[] = {
        {"source fails", source_fails, target_succeeds, 0, 0, ENOMEM, false, false},
        {"source fails after making its block", source_fails_after_making_its_block, target_succeeds, 0, 0,
         ENOMEM, true, false},
        {"target fails", source_ucs2, target_fails, 0, 1, ENOMEM, true, false},
        {"target fails after making its block", source_ucs2, target_fails_after_making_its_block, 0, 1,
         ENOMEM, true, true},
        {"target returns 0", source_ucs2, target_returns_zero, 0, 1, 0, true, false},
        {"both succeed", source_ucs2, target_succeeds, 1, 1, 0, true, true},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.name);
        // Copies, so that replacing init_udata leaves the shared descriptors as they are for other
        // tests. They must outlive the close below, because st points to them.
        encoding_desc source = ucs2be_desc;
        source.init_udata = r.source_init;
        encoding_desc target = gb2312_desc;
        target.init_udata = r.target_init;
        source_init_calls = 0;
        target_init_calls = 0;

        // Built by hand instead of with converter, whose destructor would close the record a
        // second time and hide the step between open and close.
        generic_iconv_state st{};
        st.from_enc = &source;
        st.to_enc = &target;
        errno = 0;
        const int opened = _generic_iconv_open(&st);
        // Saved at once, before the checks can change errno.
        const int err = errno;
        EXPECT_EQ(opened, r.open_result);
        EXPECT_EQ(source_init_calls, 1);
        EXPECT_EQ(target_init_calls, r.target_calls);
        if (r.err != 0) {
            EXPECT_EQ(err, r.err);
        }
        // A failed open does not clean up: after "target fails" the source block is still in the
        // record. Whoever opened it must therefore call close even when the open returned 0.
        EXPECT_EQ(st.from_enc_udata != nullptr, r.source_block);
        EXPECT_EQ(st.to_enc_udata != nullptr, r.target_block);

        // Must cope with two blocks, one or none, and leaves both pointers null.
        _generic_iconv_close(&st);
        EXPECT_EQ(st.from_enc_udata, nullptr);
        EXPECT_EQ(st.to_enc_udata, nullptr);
    }
}

// Hex text must be writable in the target, one inc per character: a target without "N" cannot carry
// "NI--" and stops the process with the check's own name.
TEST(ConversionLoopDeathTest, HexTextTheTargetCannotWrite)
{
    encoding_desc target = gb2312_desc;
    // Without captures the lambda converts to the function pointer the descriptor holds. It
    // answers 0, no mapping, for "N" alone and passes other characters on to the real function.
    target.ucs4_to_inc = [](uint32_t *inc, const uint32_t *ucs4, size_t len) {
        return *ucs4 == 'N' ? 0 : gb2312_desc.ucs4_to_inc(inc, ucs4, len);
    };
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The converter is made inside the statement, so all of it lives in the child process that
    // dies. 20 AC has no GB 2312 cell, which with this flag leads to hex text, and its first
    // character "N" already fails. The pattern is a regular expression, hence the escaped
    // parentheses.
    EXPECT_DEATH(
        {
            converter cv(&ucs2be_desc, &target);
            cv.st.flags = ICVF_HEX_NON_ID;
            convert_once(cv, from_hex("20AC"), 64);
        },
        "replace_with_hex_string: Assertion `len == sizeof\\(unsigned\\)' failed");
}

}  // namespace
