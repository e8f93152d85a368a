// Linked into test builds of the module with the allocation functions wrapped (see icv_test_alloc_wrap
// in tests/CMakeLists.txt), so that every allocation the module's own objects make, the members of the
// static engine library included, comes through here. It counts allocations and releases, keeps the
// number of live blocks, and can make one chosen allocation call fail. The counters are atomic:
// converters in several threads may allocate at once.
#include <atomic>
#include <cstddef>
#include <new>

#define ICV_TEST_EXPORT extern "C" __attribute__((visibility("default")))

extern "C" {
void *__real_malloc(size_t size);
void *__real_calloc(size_t count, size_t size);
void *__real_realloc(void *p, size_t size);
void __real_free(void *p);
void *__real__Znwm(size_t size);  // operator new
void *__real__Znam(size_t size);  // operator new[]
}

namespace {

std::atomic<long> allocations{0};
std::atomic<long> releases{0};
std::atomic<long> live_blocks{0};
std::atomic<int> calls_seen{0};  // allocation calls since the last icv_test_fail_allocation
std::atomic<int> fail_at{0};     // 1-based number of the call that fails; 0: none
std::atomic<const char *> failed_function{""};

// Counts the call; true when it is the one to fail. errno is left alone: the module must report ENOMEM
// itself.
bool fails_now(const char *function)
{
    ++allocations;
    if (++calls_seen != fail_at)
        return false;
    failed_function = function;
    return true;
}

void *counted(void *p)
{
    if (p)
        ++live_blocks;
    return p;
}

}  // namespace

// Makes the nth allocation call from now on fail (0: none) and starts counting calls afresh.
ICV_TEST_EXPORT void icv_test_fail_allocation(int nth)
{
    fail_at = nth;
    calls_seen = 0;
    failed_function = "";
}

ICV_TEST_EXPORT int icv_test_allocation_calls() { return calls_seen; }
ICV_TEST_EXPORT long icv_test_live_blocks() { return live_blocks; }
ICV_TEST_EXPORT const char *icv_test_failed_function() { return failed_function; }

// Allocation calls and releases of non-null blocks since the module was loaded.
ICV_TEST_EXPORT void icv_test_allocation_counts(long *allocated, long *released)
{
    *allocated = allocations.load();
    *released = releases.load();
}

extern "C" void *__wrap_malloc(size_t size)
{
    return fails_now("malloc") ? nullptr : counted(__real_malloc(size));
}

extern "C" void *__wrap_calloc(size_t count, size_t size)
{
    return fails_now("calloc") ? nullptr : counted(__real_calloc(count, size));
}

extern "C" void *__wrap_realloc(void *p, size_t size)
{
    if (fails_now("realloc"))
        return nullptr;
    void *q = __real_realloc(p, size);
    if (!p)
        counted(q);
    return q;
}

extern "C" void __wrap_free(void *p)
{
    if (p) {
        ++releases;
        --live_blocks;
    }
    __real_free(p);
}

extern "C" void *__wrap__Znwm(size_t size)
{
    if (fails_now("operator new"))
        throw std::bad_alloc();
    return __real__Znwm(size);
}

extern "C" void *__wrap__Znam(size_t size)
{
    if (fails_now("operator new[]"))
        throw std::bad_alloc();
    return __real__Znam(size);
}
