// Open and one-shot conversion when memory runs out, on a build of the module whose allocation calls
// can be made to fail one at a time (alloc_fail_wrap.cpp).
#include "module_harness.h"

namespace {

struct alloc_control {
    void (*fail_allocation)(int nth);
    int (*allocation_calls)();
    long (*live_blocks)();
    const char *(*failed_function)();

    alloc_control()
        : fail_allocation(module().resolve<void (*)(int)>("icv_test_fail_allocation")),
          allocation_calls(module().resolve<int (*)()>("icv_test_allocation_calls")),
          live_blocks(module().resolve<long (*)()>("icv_test_live_blocks")),
          failed_function(module().resolve<const char *(*)()>("icv_test_failed_function"))
    {
    }
};

alloc_control &alloc() {
    static alloc_control a;
    return a;
}

// Without a failure an open makes exactly two allocation calls: the state record (calloc, in the pair
// binding) and the UCS-2 byte-order state (malloc, in the UCS-2 codeset, a member of the static engine
// library). Seeing both here shows the wrapping reaches inside the archive; conversion and reset
// allocate nothing, and close frees both blocks.
TEST(AllocationFailure, WrappingSeesEveryAllocationOfTheModule)
{
    alloc().fail_allocation(0);
    ASSERT_EQ(alloc().live_blocks(), 0);
    void *cd = module().open();
    ASSERT_NE(cd, open_failed);
    EXPECT_EQ(alloc().allocation_calls(), 2);
    EXPECT_EQ(alloc().live_blocks(), 2);

    alloc().fail_allocation(0);
    EXPECT_OUTCOME(convert(cd, from_hex("0041 4E2D 20AC D800"), 16), conv_failed, EILSEQ, 2u, 12u,
                   from_hex("41 D6D0 3F"));
    EXPECT_OUTCOME(reset(cd, 8), 0u, errno_untouched, 12345u, 8u, "");
    EXPECT_EQ(module().iconv(cd, nullptr, nullptr, nullptr, nullptr), 0u);
    EXPECT_EQ(alloc().allocation_calls(), 0) << "conversion and reset allocate nothing";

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
