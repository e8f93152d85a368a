// The conversion path allocates nothing: a module variant that counts its own allocations converts a
// long text through every path (pieces cut anywhere, rooms too small for a character, held hex text,
// resets with and without output, control requests) and the count must not move. Open and close must
// balance. (Failing allocations at open are the entry-point tests' business.)
#include <gtest/gtest.h>

#include <string>

#include "alloc_wrap.h"
#include "loaded_module.h"
#include "piecewise.h"

namespace {

struct counts {
    long allocated;
    long released;
};

class allocations : public testing::Test {
protected:
    allocations() : m(ICV_RELIABILITY_MODULE), control(m) {}

    counts now() const
    {
        counts c{};
        control.allocation_counts(&c.allocated, &c.released);
        return c;
    }

    loaded_module m;
    icv_test::alloc_control control;
};

TEST_F(allocations, open_and_close_balance)
{
    for (int flags : {0, int{ICVF_TRANSLIT}, 0x7F03 /* every bit with a meaning */}) {
        SCOPED_TRACE("flags " + std::to_string(flags));
        const counts before = now();
        void *cd = m.open_attr(flags, nullptr);
        ASSERT_NE(cd, ICV_OPEN_FAILED);
        const counts opened = now();
        EXPECT_GT(opened.allocated, before.allocated);
        m.close(cd);
        const counts closed = now();
        EXPECT_EQ(closed.allocated, opened.allocated);
        EXPECT_EQ(closed.released - before.released, closed.allocated - before.allocated);
    }
}

TEST_F(allocations, none_while_converting)
{
    const std::string text = reliability::mixed_text(2000);  // about 375 KB
    const reliability::piece_plan plans[] = {
        {{1 << 20}, {1 << 20}},
        {{7, 2, 13, 1, 64, 500}, {3, 1, 12, 40, 300}},
        {{6, 6, 5, 4096}, {5, 2, 24, 1000}},
    };
    const int flag_words[] = {
        0,
        ICVF_SUBST_ILLEGAL | ICVF_TRANSLIT,
        ICVF_HEX_ILLEGAL | ICVF_UNHEX_ILLEGAL | ICVF_HEX_NON_ID | ICVF_UNHEX_NON_ID,
        ICVF_DROP_ILLEGAL | ICVF_DROP_NON_ID,
        ICVF_DROP_NUL | ICVF_UNHEX_ILLEGAL | ICVF_DROP_NON_ID | ICVF_UNHEX_NON_ID | ICVF_TRANSLIT,
        ICVF_DROP_ILLEGAL | ICVF_UNHEX_ILLEGAL | ICVF_UNHEX_NON_ID,
    };
    for (int flags : flag_words) {
        void *cd = m.open_attr(flags, nullptr);
        ASSERT_NE(cd, ICV_OPEN_FAILED);
        const counts before = now();
        for (const auto &plan : plans) {
            SCOPED_TRACE("flags " + std::to_string(flags) + ", plan of " + std::to_string(plan.cuts.size()) +
                         " cuts");
            const std::string out = reliability::convert_in_pieces(m, cd, text, plan);
            EXPECT_GT(out.size(), 0u);
            // Control requests, and a reset without output while hex text may be held.
            int value = 0;
            EXPECT_EQ(m.iconvctl(cd, ICVCTL_GET_FLAGS, &value), 0);
            EXPECT_EQ(m.iconvctl(cd, ICVCTL_SET_FLAGS, &value), 0);
            const char *in = "\0N\0I\0-";
            size_t in_left = 6;
            char out_buf[8];
            char *outp = out_buf;
            size_t out_left = sizeof out_buf;
            m.iconv(cd, &in, &in_left, &outp, &out_left);
            EXPECT_EQ(m.iconv(cd, nullptr, nullptr, nullptr, nullptr), 0u);
            outp = out_buf;
            out_left = sizeof out_buf;
            EXPECT_EQ(m.iconv(cd, nullptr, nullptr, &outp, &out_left), 0u);
            const counts after = now();
            EXPECT_EQ(after.allocated, before.allocated);
            EXPECT_EQ(after.released, before.released);
        }
        m.close(cd);
    }
}

}  // namespace
