// Linked into a test-only build of the module with --wrap=calloc,--wrap=malloc,--wrap=free, so that
// every allocation made by the module's own objects (the entry points and the members of the static
// engine library alike) comes through here. A test picks the allocation call that fails and reads back
// how many calls were made and how many blocks are still live.
#include <cstddef>

#define ICV_TEST_EXPORT extern "C" __attribute__((visibility("default")))

extern "C" {
void *__real_calloc(size_t count, size_t size);
void *__real_malloc(size_t size);
void __real_free(void *p);
}

namespace {

int calls_seen = 0;
int fail_at = 0;  // 1-based number of the call that fails; 0: none
long live_blocks = 0;
const char *failed_function = "";

bool fails_now(const char *function)
{
    ++calls_seen;
    if (calls_seen != fail_at)
        return false;
    failed_function = function;
    return true;  // errno is left alone: the module must report ENOMEM itself
}

}  // namespace

ICV_TEST_EXPORT void icv_test_fail_allocation(int nth)
{
    fail_at = nth;
    calls_seen = 0;
    failed_function = "";
}

ICV_TEST_EXPORT int icv_test_allocation_calls() { return calls_seen; }
ICV_TEST_EXPORT long icv_test_live_blocks() { return live_blocks; }
ICV_TEST_EXPORT const char *icv_test_failed_function() { return failed_function; }

extern "C" void *__wrap_calloc(size_t count, size_t size)
{
    if (fails_now("calloc"))
        return nullptr;
    void *p = __real_calloc(count, size);
    if (p)
        ++live_blocks;
    return p;
}

extern "C" void *__wrap_malloc(size_t size)
{
    if (fails_now("malloc"))
        return nullptr;
    void *p = __real_malloc(size);
    if (p)
        ++live_blocks;
    return p;
}

extern "C" void __wrap_free(void *p)
{
    if (p)
        --live_blocks;
    __real_free(p);
}
