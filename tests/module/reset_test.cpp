// A conversion call without input: the converter goes back to its initial state and, when given an
// output area, first writes out the characters it still holds back.
#include <iterator>
#include <vector>

#include "module_harness.h"

namespace {

// Characters held back as the beginning of a hex sequence, put there as the engine would leave them.
void hold(void *cd, const std::vector<uint32_t> &codes)
{
    generic_iconv_state *st = state_of(cd);
    ASSERT_LE(codes.size(), std::size(st->hex_buf));
    for (size_t i = 0; i < codes.size(); ++i)
        st->hex_buf[i] = codes[i];
    st->hex_buf_len = codes.size();
}

std::vector<uint32_t> codes_of(const char *ascii)
{
    std::vector<uint32_t> v;
    for (const char *p = ascii; *p; ++p)
        v.push_back(static_cast<unsigned char>(*p));
    return v;
}

// Every way of asking for a reset on a converter that holds nothing: nothing is written, the result
// is 0 and errno is not touched.
TEST(Reset, NothingHeldWritesNothing)
{
    enum class out_form { outbuf_null, target_null, area };
    struct row {
        const char *what;
        bool inbuf_null;  // else *inbuf is null
        out_form out;
        size_t room;
    };
    const row rows[] = {
        {"inbuf null, outbuf null", true, out_form::outbuf_null, 0},
        {"*inbuf null, outbuf null", false, out_form::outbuf_null, 0},
        {"inbuf null, *outbuf null", true, out_form::target_null, 0},
        {"inbuf null, area with room", true, out_form::area, 8},
        {"*inbuf null, area with room", false, out_form::area, 8},
        {"inbuf null, area without room", true, out_form::area, 0},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.what);
        converter c;
        const char *no_input = nullptr;
        const char **inbuf = r.inbuf_null ? nullptr : &no_input;
        char area[8] = {};
        char *target = r.out == out_form::target_null ? nullptr : area;
        char **outbuf = r.out == out_form::outbuf_null ? nullptr : &target;
        size_t room = r.room;
        // The counts are not read when there is nothing to write into: pass null for them.
        size_t *outbytesleft = r.out == out_form::area ? &room : nullptr;
        errno = errno_untouched;
        EXPECT_EQ(module().iconv(c.cd, inbuf, nullptr, outbuf, outbytesleft), 0u);
        EXPECT_EQ(errno, errno_untouched);
        EXPECT_EQ(no_input, nullptr);
        EXPECT_EQ(target, r.out == out_form::target_null ? nullptr : area);
        EXPECT_EQ(room, r.room);
    }
}

// Held characters are written as the characters they are, through the target's mapping, as one group:
// all of them or, when they do not fit, none.
TEST(Reset, HeldCharactersAreWrittenOnceAsOneGroup)
{
    struct row {
        const char *what;
        std::vector<uint32_t> held;
        size_t room;
        size_t result;
        int err;
        const char *out;
        size_t held_after;
    };
    const row rows[] = {
        {"prefix, exact room", codes_of("IL-"), 3, 0, errno_untouched, "49 4C 2D", 0},
        {"prefix, more room", codes_of("IL-"), 8, 0, errno_untouched, "49 4C 2D", 0},
        {"prefix, one byte short", codes_of("IL-"), 2, conv_failed, E2BIG, "", 3},
        {"prefix, no room", codes_of("IL-"), 0, conv_failed, E2BIG, "", 3},
        {"prefix and digit", codes_of("NI--4"), 5, 0, errno_untouched, "4E 49 2D 2D 34", 0},
        {"single character", codes_of("I"), 1, 0, errno_untouched, "49", 0},
        {"two-byte character", {0x4E2D}, 2, 0, errno_untouched, "D6D0", 0},
        {"two-byte character, one byte short", {0x4E2D}, 1, conv_failed, E2BIG, "", 1},
        {"ends in a two-byte character that does not fit", {0x49, 0x4E2D}, 2, conv_failed, E2BIG, "", 2},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.what);
        converter c;
        ASSERT_EQ(convert(c.cd, from_hex("0041"), 4).result, 0u);  // settles the byte order
        const uint32_t settled = ucs2_state_word(c.cd);
        hold(c.cd, r.held);
        const std::string out = from_hex(r.out);
        EXPECT_OUTCOME(reset(c.cd, r.room), r.result, r.err, 12345u, r.room - out.size(), out);
        EXPECT_EQ(c.st()->hex_buf_len, r.held_after);
        if (r.result == 0) {
            EXPECT_EQ(c.st()->_errno, 0);
            EXPECT_EQ(ucs2_state_word(c.cd) & 0xFFF, 0u) << "private state re-initialised";
        } else {
            EXPECT_EQ(c.st()->_errno, E2BIG);
            EXPECT_EQ(ucs2_state_word(c.cd), settled) << "a failed reset re-initialises nothing";
            for (size_t i = 0; i < r.held.size(); ++i)
                EXPECT_EQ(c.st()->hex_buf[i], r.held[i]) << "held character " << i;
        }
    }
}

// The characters come from a conversion that ends inside a possible hex sequence. A reset without an
// output area keeps them, one with too little room keeps them for a retry, and the retry writes them
// exactly once.
TEST(Reset, HeldByAConversionSurviveUntilWritten)
{
    enum class action { convert, reset_no_output, reset };
    struct step {
        action act;
        const char *in;
        size_t room;
        size_t result;
        int err;
        size_t in_left;
        const char *out;
        size_t held_after;
    };
    const step steps[] = {
        {action::convert, "0049 004C 002D", 8, 0, 0, 0, "", 3},
        {action::reset_no_output, "", 0, 0, errno_untouched, 0, "", 3},
        {action::reset, "", 2, conv_failed, E2BIG, 0, "", 3},
        {action::reset, "", 3, 0, errno_untouched, 0, "49 4C 2D", 0},
        {action::reset, "", 3, 0, errno_untouched, 0, "", 0},
        {action::convert, "0041", 8, 0, 0, 0, "41", 0},
    };
    converter c(ICVF_UNHEX_ILLEGAL);
    for (size_t i = 0; i < std::size(steps); ++i) {
        const step &s = steps[i];
        SCOPED_TRACE(testing::Message() << "step " << i);
        const std::string out = from_hex(s.out);
        switch (s.act) {
        case action::convert:
            EXPECT_OUTCOME(convert(c.cd, from_hex(s.in), s.room), s.result, s.err, s.in_left, s.room - out.size(),
                           out);
            break;
        case action::reset_no_output:
            errno = errno_untouched;
            EXPECT_EQ(module().iconv(c.cd, nullptr, nullptr, nullptr, nullptr), s.result);
            EXPECT_EQ(errno, s.err);
            EXPECT_EQ(ucs2_state_word(c.cd) & 0xFFF, 0u) << "private state re-initialised";
            break;
        case action::reset:
            EXPECT_OUTCOME(reset(c.cd, s.room), s.result, s.err, 12345u, s.room - out.size(), out);
            break;
        }
        EXPECT_EQ(c.st()->hex_buf_len, s.held_after);
    }
}

// An error kind left by the previous conversion call does not make the reset fail, and nothing of an
// unconverted character is written.
TEST(Reset, AfterAFailedOrPartialCall)
{
    struct row {
        const char *what;
        const char *in;
        size_t room;
        int conv_err;
        size_t non_id_count;
        bool reads;  // the call read a character, which settles the byte order
    };
    const row rows[] = {
        {"odd last byte (EINVAL)", "0041 4E", 8, EINVAL, 0, true},
        {"second character does not fit (E2BIG)", "4E2D 6587", 3, E2BIG, 0, true},
        {"no room at all (E2BIG)", "4E2D", 0, E2BIG, 0, false},
        {"lone surrogate (EILSEQ)", "0041 DBFF", 8, EILSEQ, 0, true},
        {"character replaced by ?", "20AC", 8, 0, 2, true},
    };
    for (const bool with_output : {false, true}) {
        for (const row &r : rows) {
            SCOPED_TRACE(testing::Message() << r.what << (with_output ? ", reset with output" : ", reset without"));
            converter c;
            const void *block = c.st()->from_enc_udata;
            const icv_test::call_record conv = convert(c.cd, from_hex(r.in), r.room);
            ASSERT_EQ(conv.err, r.conv_err);
            ASSERT_EQ(c.st()->_errno, r.conv_err);
            if (r.reads) {
                ASSERT_NE(ucs2_state_word(c.cd) & 0xFFF, 0u) << "the conversion settled the byte order";
            }
            if (with_output) {
                EXPECT_OUTCOME(reset(c.cd, 8), 0u, errno_untouched, 12345u, 8u, "");
            } else {
                errno = errno_untouched;
                EXPECT_EQ(module().iconv(c.cd, nullptr, nullptr, nullptr, nullptr), 0u);
                EXPECT_EQ(errno, errno_untouched);
            }
            EXPECT_EQ(c.st()->_errno, 0);
            EXPECT_EQ(c.st()->non_id_count, r.non_id_count) << "a reset leaves the last result alone";
            EXPECT_EQ(c.st()->from_enc_udata, block) << "the block is re-initialised in place";
            EXPECT_EQ(ucs2_state_word(c.cd) & 0xFFF, 0u);
            EXPECT_EQ(c.st()->to_enc_udata, nullptr);
            // The converter works as a fresh one.
            EXPECT_OUTCOME(convert(c.cd, from_hex("FEFF 4E2D"), 8), 0u, 0, 0u, 6u, from_hex("D6D0"));
        }
    }
}

// Re-initialising clears the three byte-order fields of the UCS-2 state word and nothing else, in the
// block the converter already has; the next read settles the fields again as on a fresh converter.
TEST(Reset, ClearsTheByteOrderFieldsOfTheStateWord)
{
    struct row {
        uint32_t before;
        uint32_t after;
    };
    const row rows[] = {
        {0x00000101, 0x00000000},
        {0x00ABC101, 0x00ABC000},
        {0xABCDE101, 0xABCDE000},
        {0xFFFFFFFF, 0xFFFFF000},
        {0x00000000, 0x00000000},
    };
    for (const bool with_output : {false, true}) {
        for (const row &r : rows) {
            SCOPED_TRACE(testing::Message() << std::hex << "word 0x" << r.before
                                            << (with_output ? ", reset with output" : ", reset without"));
            converter c;
            const void *block = c.st()->from_enc_udata;
            ucs2_state_word(c.cd) = r.before;
            if (with_output) {
                EXPECT_OUTCOME(reset(c.cd, 4), 0u, errno_untouched, 12345u, 4u, "");
            } else {
                EXPECT_EQ(module().iconv(c.cd, nullptr, nullptr, nullptr, nullptr), 0u);
            }
            EXPECT_EQ(c.st()->from_enc_udata, block) << "the block is re-initialised in place";
            EXPECT_EQ(ucs2_state_word(c.cd), r.after);
            EXPECT_EQ(c.st()->to_enc_udata, nullptr) << "GB2312 keeps no private state";

            // A byte-order mark and a character: settled by the first read, left as they are by the next.
            EXPECT_OUTCOME(convert(c.cd, from_hex("FEFF 0041 4E2D"), 8), 0u, 0, 0u, 5u, from_hex("41 D6D0"));
            EXPECT_EQ(ucs2_state_word(c.cd), r.after | 0x101);
        }
    }
}

}  // namespace
