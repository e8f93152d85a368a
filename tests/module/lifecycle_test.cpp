// Open, convert and close through the exported entry points, as the host iconv layer calls them.
#include <dlfcn.h>

#include <climits>

#include "module_harness.h"

namespace {

// Drives the loaded module through its exported calls and looks at both what the caller sees and
// the state record behind the handle. Tests that use converter have the handle closed at the end
// of the scope; those that call open or open_attr directly close it themselves. convert() makes
// one call, and EXPECT_OUTCOME compares its result, errno, input bytes left, room left and output.
// The table-driven tests open a new converter for each row, so no row inherits state from the one
// before.
TEST(Lifecycle, OpenBindsThePairAndStartsInTheInitialState)
{
    converter c;
    ASSERT_NE(c.cd, open_failed);
    ASSERT_NE(c.cd, nullptr);
    const generic_iconv_state *st = c.st();
    // Compares addresses, so the record must point at the very descriptor objects the module
    // exports under these names.
    EXPECT_EQ(st->from_enc, dlsym(module().handle, "ucs2be_desc"));
    EXPECT_EQ(st->to_enc, dlsym(module().handle, "gb2312_desc"));
    EXPECT_EQ(st->flags, 0);
    EXPECT_EQ(st->_errno, 0);
    EXPECT_EQ(st->from_wchar, 0);
    EXPECT_EQ(st->to_wchar, 0);
    EXPECT_EQ(st->via_iconvstr, 0);
    EXPECT_EQ(st->ctl_info, 0);
    EXPECT_EQ(st->inc_to_inc, nullptr);
    EXPECT_EQ(st->comp_table, nullptr);
    EXPECT_EQ(st->hex_buf_len, 0u);
    EXPECT_EQ(st->comp_buf_len, 0u);
    EXPECT_EQ(st->raw_bytes_len, 0u);
    ASSERT_NE(st->from_enc_udata, nullptr) << "UCS-2 keeps its byte order in a private state block";
    // Has to run before the conversion below, because the first character read settles these
    // twelve bits.
    EXPECT_EQ(ucs2_state_word(c.cd) & 0xFFF, 0u) << "byte order not settled yet";
    EXPECT_EQ(st->to_enc_udata, nullptr) << "GB2312 keeps no private state";

    // "A", U+4E2D, U+20AC (not in GB2312: "?" and 2 in the result).
    EXPECT_OUTCOME(convert(c.cd, from_hex("0041 4E2D 20AC"), 16), 2u, 0, 0u, 12u, from_hex("41 D6D0 3F"));
}

TEST(Lifecycle, OpenAttrStoresAllThirtyTwoBits)
{
    // INT_MIN, -1 and 0xDEADBEEF are negative as int, so a word that lost its top bit or was
    // masked on the way would show.
    const int flag_words[] = {0, 0x1 | 0x10000, 0x10000, 0x7FFF, INT_MAX, INT_MIN, -1,
                              static_cast<int>(0xDEADBEEFu)};
    for (const int flags : flag_words) {
        SCOPED_TRACE(testing::Message() << "flags 0x" << std::hex << static_cast<unsigned>(flags));
        converter c(flags);
        ASSERT_NE(c.cd, open_failed);
        EXPECT_EQ(c.st()->flags, flags);
        // The preset pattern is none of the flag words, so a control call that returned 0 without
        // storing anything would fail the comparison.
        int got = 0x5A5A5A5A;
        EXPECT_EQ(module().iconvctl(c.cd, ICVCTL_GET_FLAGS, &got), 0);
        EXPECT_EQ(got, flags);
    }
}

// The word given at open is the one the conversion consults; a bit without a meaning changes nothing.
TEST(Lifecycle, OpenAttrFlagsGovernTheFirstConversion)
{
    struct row {
        int flags;
        const char *in;
        size_t result;
        int err;
        size_t in_left;
        const char *out;
    };
    // The result counts 2 for a character GB2312 lacks even when it is dropped: 20AC 0041 gives 2
    // whether the output is 3F 41 or 41 alone.
    const row rows[] = {
        {0, "0041 D800 0042", conv_failed, EILSEQ, 4, "41"},
        {0x10000, "0041 D800 0042", conv_failed, EILSEQ, 4, "41"},
        {ICVF_DROP_ILLEGAL, "0041 D800 0042", 0, 0, 0, "41 42"},
        {ICVF_SUBST_ILLEGAL, "0041 D800 0042", 0, 0, 0, "41 3F 42"},
        {0, "20AC 0041", 2, 0, 0, "3F 41"},
        {0x10000, "20AC 0041", 2, 0, 0, "3F 41"},
        {ICVF_DROP_NON_ID, "20AC 0041", 2, 0, 0, "41"},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(testing::Message() << "flags 0x" << std::hex << r.flags << " input " << r.in);
        converter c(r.flags);
        ASSERT_NE(c.cd, open_failed);
        const std::string out = from_hex(r.out);
        // Input left is in bytes: stopping at D800 leaves D800 0042, which is 4, and the single
        // byte written leaves 15 of 16.
        EXPECT_OUTCOME(convert(c.cd, from_hex(r.in), 16), r.result, r.err, r.in_left, 16 - out.size(), out);
    }
}

TEST(Lifecycle, OpenAttrWithFlagZeroIsOpen)
{
    void *a = module().open();
    void *b = module().open_attr(0, nullptr);
    ASSERT_NE(a, open_failed);
    ASSERT_NE(b, open_failed);
    EXPECT_EQ(ucs2_state_word(a), ucs2_state_word(b));
    // The records agree byte for byte apart from where each one's private state block lives.
    generic_iconv_state ra, rb;
    // The pointers are blanked in copies, so the live records still hold their state blocks when
    // they are closed.
    std::memcpy(&ra, a, sizeof ra);
    std::memcpy(&rb, b, sizeof rb);
    ra.from_enc_udata = rb.from_enc_udata = nullptr;
    EXPECT_EQ(std::memcmp(&ra, &rb, sizeof ra), 0);
    module().close(a);
    module().close(b);
}

TEST(Lifecycle, CloseReportsNothingAndLeavesErrnoAlone)
{
    void *cd = module().open();
    ASSERT_NE(cd, open_failed);
    // Set after open, so that only close can disturb it.
    errno = errno_untouched;
    module().close(cd);
    EXPECT_EQ(errno, errno_untouched);
}

TEST(Lifecycle, NullHandleIsEbadf)
{
    // Cleared again before each call, so an EBADF from one cannot pass for the next.
    errno = 0;
    module().close(nullptr);
    EXPECT_EQ(errno, EBADF) << "close";

    const std::string in = from_hex("0041");
    // Input and room are valid here, leaving the null handle as the only reason to fail.
    const char *inp = in.data();
    size_t in_left = in.size();
    char area[4] = {};
    char *outp = area;
    size_t out_left = sizeof area;
    errno = 0;
    EXPECT_EQ(module().iconv(nullptr, &inp, &in_left, &outp, &out_left), conv_failed);
    EXPECT_EQ(errno, EBADF) << "conversion";
    EXPECT_EQ(inp, in.data());
    EXPECT_EQ(in_left, in.size());
    EXPECT_EQ(outp, area);
    EXPECT_EQ(out_left, sizeof area);

    errno = 0;
    EXPECT_EQ(module().iconv(nullptr, nullptr, nullptr, &outp, &out_left), conv_failed);
    EXPECT_EQ(errno, EBADF) << "reset";
    EXPECT_EQ(outp, area);
    EXPECT_EQ(out_left, sizeof area);
}

// _icv_iconv hands the engine's result, errno and variables back unchanged.
TEST(Lifecycle, ConversionCallReportsTheEngineOutcome)
{
    struct row {
        const char *what;
        const char *in;
        size_t room;
        size_t result;
        int err;
        size_t in_left;
        const char *out;
    };
    // With room 3, 4E2D takes two bytes and the one left cannot hold 6587, so its 2 input bytes
    // stay unread.
    const row rows[] = {
        {"converted", "0041 4E2D", 8, 0, 0, 0, "41 D6D0"},
        {"no input", "", 8, 0, 0, 0, ""},
        {"no room", "0041", 0, conv_failed, E2BIG, 2, ""},
        {"second character does not fit", "4E2D 6587", 3, conv_failed, E2BIG, 2, "D6D0"},
        {"odd last byte", "0041 4E", 8, conv_failed, EINVAL, 1, "41"},
        {"lone surrogate", "0041 DC00 0042", 8, conv_failed, EILSEQ, 4, "41"},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.what);
        converter c;
        const std::string out = from_hex(r.out);
        EXPECT_OUTCOME(convert(c.cd, from_hex(r.in), r.room), r.result, r.err, r.in_left, r.room - out.size(),
                       out);
    }
}

}  // namespace
