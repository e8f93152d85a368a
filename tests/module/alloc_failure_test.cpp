// Open and one-shot conversion when memory runs out, on a build of the module whose allocation calls
// can be made to fail one at a time (support/alloc_wrap.cpp).
#include "alloc_wrap.h"
#include "module_harness.h"

namespace {

icv_test::alloc_control &alloc()
{
    static icv_test::alloc_control a(module());
    return a;
}

// Without a failure an open makes exactly two allocation calls: the state record (calloc, in the pair
// binding) and the UCS-2 byte-order state (malloc, in the UCS-2 codeset, a member of the static engine
// library). Seeing both here shows the wrapping reaches inside the archive; close frees both blocks.
// (That conversion and reset allocate nothing is the allocation test's business, on every path.)
TEST(AllocationFailure, WrappingSeesEveryAllocationOfTheModule)
{
    alloc().fail_allocation(0);
    ASSERT_EQ(alloc().live_blocks(), 0);
    void *cd = module().open();
    ASSERT_NE(cd, open_failed);
    EXPECT_EQ(alloc().allocation_calls(), 2);
    EXPECT_EQ(alloc().live_blocks(), 2);
    module().close(cd);
    EXPECT_EQ(alloc().live_blocks(), 0);
}

TEST(AllocationFailure, OpenFailsWithEnomemAndLeavesNothingAllocated)
{
    struct row {
        int fail_at;
        const char *function;
        const char *what;
    };
    const row rows[] = {
        {1, "calloc", "state record"},
        {2, "malloc", "UCS-2 private state"},
    };
    for (const row &r : rows) {
        for (const bool with_attr : {false, true}) {
            SCOPED_TRACE(testing::Message() << r.what << (with_attr ? ", _icv_open_attr" : ", _icv_open"));
            alloc().fail_allocation(r.fail_at);
            errno = EDOM;  // a failed allocation leaves errno alone here: the module has to set it
            void *cd = with_attr ? module().open_attr(0x1234, nullptr) : module().open();
            const int err = errno;
            EXPECT_EQ(cd, open_failed);
            EXPECT_EQ(err, ENOMEM);
            EXPECT_STREQ(alloc().failed_function(), r.function);
            EXPECT_EQ(alloc().allocation_calls(), r.fail_at) << "nothing allocated after the failure";
            EXPECT_EQ(alloc().live_blocks(), 0);
            if (cd != open_failed && cd != nullptr)
                module().close(cd);
        }
    }
    alloc().fail_allocation(0);
}

TEST(AllocationFailure, OneShotConversionFailsWithEnomem)
{
    for (const int fail_at : {1, 2}) {
        SCOPED_TRACE(testing::Message() << "allocation " << fail_at << " fails");
        alloc().fail_allocation(fail_at);
        const std::string in = from_hex("0041 4E2D");
        char dst[8];
        std::memset(dst, 0xEE, sizeof dst);
        size_t src_left = in.size();
        size_t dst_left = sizeof dst;
        errno = EDOM;
        EXPECT_EQ(module().iconvstr(in.data(), &src_left, dst, &dst_left, 0), conv_failed);
        EXPECT_EQ(errno, ENOMEM);
        EXPECT_EQ(src_left, in.size());
        EXPECT_EQ(dst_left, sizeof dst);
        for (const char b : dst)
            EXPECT_EQ(static_cast<unsigned char>(b), 0xEE);
        EXPECT_EQ(alloc().live_blocks(), 0);
    }
    alloc().fail_allocation(0);
}

}  // namespace
