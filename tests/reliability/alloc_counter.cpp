// Linked into a module variant built with -Wl,--wrap for the allocation functions: counts every
// allocation and release the module's own code makes, for the allocation test to read.
#include <atomic>
#include <cstddef>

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
}  // namespace

extern "C" {
void *__wrap_malloc(size_t size)
{
    ++allocations;
    return __real_malloc(size);
}

void *__wrap_calloc(size_t count, size_t size)
{
    ++allocations;
    return __real_calloc(count, size);
}

void *__wrap_realloc(void *p, size_t size)
{
    ++allocations;
    return __real_realloc(p, size);
}

void __wrap_free(void *p)
{
    if (p)
        ++releases;
    __real_free(p);
}

void *__wrap__Znwm(size_t size)
{
    ++allocations;
    return __real__Znwm(size);
}

void *__wrap__Znam(size_t size)
{
    ++allocations;
    return __real__Znam(size);
}

__attribute__((visibility("default"))) void icv_allocation_counts(long *allocated, long *released)
{
    *allocated = allocations.load();
    *released = releases.load();
}
}
