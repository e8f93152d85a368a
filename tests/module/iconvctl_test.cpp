// _icv_iconvctl: reading and changing a converter's flag word between conversion calls.
#include <cctype>
#include <climits>
#include <iterator>

#include "module_harness.h"

namespace {

// The discard requests treat these two bits as one switch: a get reports 1 when either bit is set,
// and a set raises or clears both.
constexpr int discard_pair = ICVF_DROP_ILLEGAL | ICVF_DROP_NON_ID;  // 0x900
// Preloaded into the argument before a get, so that a request which writes nothing, or a refused
// one which does write, shows in the value afterwards.
constexpr int arg_sentinel = 0x5A5A5A5A;

// The record as bytes, to show that a request changed nothing but what it should.
struct record_bytes {
    unsigned char b[sizeof(generic_iconv_state)];
    // Copies the whole object representation, padding included, so a record compared with another
    // must itself come from a memcpy of it; a member-by-member copy could differ in padding alone.
    explicit record_bytes(const generic_iconv_state *st) { std::memcpy(b, st, sizeof b); }
    bool operator==(const record_bytes &o) const { return std::memcmp(b, o.b, sizeof b) == 0; }
};

// One request made on a newly opened converter, with the flag word and the argument as they stand
// before and after it.
struct ctl_case {
    const char *what;
    int flags_before;
    int request;
    int arg_in;
    int result;
    int err;         // checked on failure only
    int arg_out;     // arg_in for requests that only read *arg, and for refused ones
    int flags_after;
};

// Setters take any nonzero argument as "on" and leave the argument as given: discard 7 on 0x10001
// gives 0x10901 and the argument stays 7. Discard 0 on all bits leaves ~0x900, so the unrelated
// bits survive. Getters of a switch write 0 or 1, not the bit's own value. Refused requests leave
// both the argument and the flags unchanged.
const ctl_case ctl_cases[] = {
    {"get flags", 0x12345, ICVCTL_GET_FLAGS, arg_sentinel, 0, 0, 0x12345, 0x12345},
    {"get flags, sign bit", INT_MIN | 0x1, ICVCTL_GET_FLAGS, arg_sentinel, 0, 0, INT_MIN | 0x1, INT_MIN | 0x1},
    {"get flags, all bits", -1, ICVCTL_GET_FLAGS, arg_sentinel, 0, 0, -1, -1},

    {"get discard, none", 0, ICVCTL_GET_DISCARD, arg_sentinel, 0, 0, 0, 0},
    {"get discard, illegal only", ICVF_DROP_ILLEGAL, ICVCTL_GET_DISCARD, arg_sentinel, 0, 0, 1, ICVF_DROP_ILLEGAL},
    {"get discard, non-identical only", ICVF_DROP_NON_ID, ICVCTL_GET_DISCARD, arg_sentinel, 0, 0, 1,
     ICVF_DROP_NON_ID},
    {"get discard, both", discard_pair, ICVCTL_GET_DISCARD, arg_sentinel, 0, 0, 1, discard_pair},
    {"get discard, every other bit", ~discard_pair, ICVCTL_GET_DISCARD, arg_sentinel, 0, 0, 0, ~discard_pair},

    {"get translit, clear", ~ICVF_TRANSLIT, ICVCTL_GET_TRANSLIT, arg_sentinel, 0, 0, 0, ~ICVF_TRANSLIT},
    {"get translit, set", ICVF_TRANSLIT, ICVCTL_GET_TRANSLIT, arg_sentinel, 0, 0, 1, ICVF_TRANSLIT},
    {"get translit, all bits", -1, ICVCTL_GET_TRANSLIT, arg_sentinel, 0, 0, 1, -1},

    {"set flags, all bits", 0, ICVCTL_SET_FLAGS, -1, 0, 0, -1, -1},
    {"set flags, sign bit only", 0x4000, ICVCTL_SET_FLAGS, INT_MIN, 0, 0, INT_MIN, INT_MIN},
    {"set flags, meaningless bits", 0, ICVCTL_SET_FLAGS, 0x10001, 0, 0, 0x10001, 0x10001},
    {"set flags, zero", -1, ICVCTL_SET_FLAGS, 0, 0, 0, 0, 0},

    {"set discard 7 sets both", 0x10001, ICVCTL_SET_DISCARD, 7, 0, 0, 7, 0x10001 | discard_pair},
    {"set discard 1 completes the pair", ICVF_DROP_NON_ID, ICVCTL_SET_DISCARD, 1, 0, 0, 1, discard_pair},
    {"set discard -1", 0, ICVCTL_SET_DISCARD, -1, 0, 0, -1, discard_pair},
    {"set discard 0 clears both", -1, ICVCTL_SET_DISCARD, 0, 0, 0, 0, ~discard_pair},
    {"set discard 0 clears a lone bit", ICVF_DROP_ILLEGAL | 0x2, ICVCTL_SET_DISCARD, 0, 0, 0, 0, 0x2},

    {"set translit -1", 0, ICVCTL_SET_TRANSLIT, -1, 0, 0, -1, ICVF_TRANSLIT},
    {"set translit 2, others kept", 0x900, ICVCTL_SET_TRANSLIT, 2, 0, 0, 2, 0x900 | ICVF_TRANSLIT},
    {"set translit 0", -1, ICVCTL_SET_TRANSLIT, 0, 0, 0, 0, ~ICVF_TRANSLIT},

    {"get info", -1, ICVCTL_GET_INFO, arg_sentinel, 0, 0, 0, -1},

    {"request 0", 0x4000, 0, arg_sentinel, -1, ENOTSUP, arg_sentinel, 0x4000},
    {"request 8", 0x4000, 8, arg_sentinel, -1, ENOTSUP, arg_sentinel, 0x4000},
    {"request -1", 0x4000, -1, arg_sentinel, -1, ENOTSUP, arg_sentinel, 0x4000},
    {"request INT_MIN", 0x4000, INT_MIN, arg_sentinel, -1, ENOTSUP, arg_sentinel, 0x4000},
    {"request INT_MAX", 0x4000, INT_MAX, arg_sentinel, -1, ENOTSUP, arg_sentinel, 0x4000},
    {"set request 0 given a value", 0x4000, 0, 0, -1, ENOTSUP, 0, 0x4000},
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// ctl_case; failures then show the row's description instead of its raw bytes.
void PrintTo(const ctl_case &c, std::ostream *os) { *os << c.what; }

class Iconvctl : public testing::TestWithParam<ctl_case> {};

TEST_P(Iconvctl, RequestReadsOrChangesOnlyTheFlagWord)
{
    const ctl_case &c = GetParam();
    converter conv(c.flags_before);
    ASSERT_NE(conv.cd, open_failed);
    generic_iconv_state expected;
    // The expected record is the opened one with only its flags replaced, so whatever values open
    // gave the other fields are carried into the comparison.
    std::memcpy(&expected, conv.st(), sizeof expected);
    expected.flags = c.flags_after;

    int arg = c.arg_in;
    // A known value beforehand keeps an errno left by an earlier call from passing for the
    // expected one.
    errno = errno_untouched;
    EXPECT_EQ(module().iconvctl(conv.cd, c.request, &arg), c.result);
    if (c.result != 0) {
        EXPECT_EQ(errno, c.err);
    }
    EXPECT_EQ(arg, c.arg_out);
    EXPECT_EQ(conv.st()->flags, c.flags_after);
    // For refused requests flags_after equals flags_before, so this also shows that they leave the
    // record alone.
    EXPECT_TRUE(record_bytes(conv.st()) == record_bytes(&expected)) << "a field other than flags changed";
}

INSTANTIATE_TEST_SUITE_P(Requests, Iconvctl, testing::ValuesIn(ctl_cases),
                         [](const testing::TestParamInfo<ctl_case> &info) {
                             std::string name;
                             // Test names may hold only letters, digits and underscores, and must
                             // be unique: "request -1" becomes "request__1". Two descriptions that
                             // differ only in punctuation would collide.
                             for (const char *p = info.param.what; *p; ++p)
                                 name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             return name;
                         });

TEST(IconvctlSequence, SetTranslitMinusOneReadsBackOne)
{
    converter c;
    // All bits are set here, yet the read below gives 1: the request stores a single flag, not the
    // caller's value.
    int v = -1;
    ASSERT_EQ(module().iconvctl(c.cd, ICVCTL_SET_TRANSLIT, &v), 0);
    v = arg_sentinel;
    EXPECT_EQ(module().iconvctl(c.cd, ICVCTL_GET_TRANSLIT, &v), 0);
    EXPECT_EQ(v, 1);
    v = arg_sentinel;
    EXPECT_EQ(module().iconvctl(c.cd, ICVCTL_GET_FLAGS, &v), 0);
    // Comparing the whole word shows that the set request raised no other bit.
    EXPECT_EQ(v, ICVF_TRANSLIT);
}

TEST(IconvctlSequence, GetInfoReportsTheRecordsField)
{
    converter c;
    // The table's row expects 0, which a constant answer would satisfy too; a nonzero value shows
    // that the field is really read.
    c.st()->ctl_info = 0x2A;  // as a pair binding with a use for it would set it
    int v = arg_sentinel;
    EXPECT_EQ(module().iconvctl(c.cd, ICVCTL_GET_INFO, &v), 0);
    EXPECT_EQ(v, 0x2A);
}

// The engine reads the flags afresh on every call: a change between calls takes effect on the next.
TEST(IconvctlSequence, ChangeTakesEffectOnTheNextCall)
{
    struct step {
        int request;  // 0: no request before this call
        int arg;
        size_t result;
        int err;
        size_t in_left;
        const char *out;
    };
    // "A", lone surrogate, U+20AC, "B".
    const std::string in = from_hex("0041 D800 20AC 0042");
    // The input is 8 bytes. With no flags "A" is converted and the surrogate stops the call with 6
    // bytes left. With both discard bits the surrogate and U+20AC vanish, and the result 2 counts
    // U+20AC's input bytes only. Substituting illegal characters turns the surrogate into 3F while
    // U+20AC is still dropped. The last row replaces the whole word, so the earlier bits are gone
    // and the surrogate stops the call again.
    const step steps[] = {
        {0, 0, conv_failed, EILSEQ, 6, "41"},
        {ICVCTL_SET_DISCARD, 1, 2, 0, 0, "41 42"},
        {ICVCTL_SET_DISCARD, 0, conv_failed, EILSEQ, 6, "41"},
        {ICVCTL_SET_FLAGS, ICVF_SUBST_ILLEGAL | ICVF_DROP_NON_ID, 2, 0, 0, "41 3F 42"},
        {ICVCTL_SET_FLAGS, 0x10000, conv_failed, EILSEQ, 6, "41"},
    };
    // One converter serves all the steps, so each starts from the flags the step before it left;
    // the order of the rows matters.
    converter c;
    for (size_t i = 0; i < std::size(steps); ++i) {
        const step &s = steps[i];
        SCOPED_TRACE(testing::Message() << "step " << i);
        // Request 0 is refused with ENOTSUP, so sending it would end the test at the assertion.
        if (s.request != 0) {
            int arg = s.arg;
            ASSERT_EQ(module().iconvctl(c.cd, s.request, &arg), 0);
        }
        const std::string out = from_hex(s.out);
        EXPECT_OUTCOME(convert(c.cd, in, 16), s.result, s.err, s.in_left, 16 - out.size(), out);
    }
}

// Neither a null handle nor a null argument is dereferenced, and nothing is written for either.
TEST(IconvctlSequence, NullHandleOrArgument)
{
    // Nonzero flags make an accidental clearing of the word visible in the comparison with the
    // saved record.
    converter c(0x4000);
    generic_iconv_state before;
    std::memcpy(&before, c.st(), sizeof before);
    // Goes through the request numbers in order, so getters and setters alike are tried with each
    // null.
    for (int request = ICVCTL_GET_FLAGS; request <= ICVCTL_GET_INFO; ++request) {
        SCOPED_TRACE(testing::Message() << "request " << request);
        int arg = arg_sentinel;
        errno = 0;
        EXPECT_EQ(module().iconvctl(nullptr, request, &arg), -1);
        EXPECT_EQ(errno, EBADF);
        EXPECT_EQ(arg, arg_sentinel);

        // Cleared again so that the EBADF from the call above cannot linger into this check.
        errno = 0;
        EXPECT_EQ(module().iconvctl(c.cd, request, nullptr), -1);
        EXPECT_EQ(errno, EINVAL);
        EXPECT_TRUE(record_bytes(c.st()) == record_bytes(&before));
    }
}

}  // namespace
