// The control functions of a module built with alloc_wrap.cpp, resolved by name.
#pragma once

#include "loaded_module.h"

namespace icv_test {

struct alloc_control {
    void (*fail_allocation)(int nth);       // the nth allocation call from now on fails; 0: none
    int (*allocation_calls)();              // allocation calls since fail_allocation
    long (*live_blocks)();                  // blocks allocated and not yet freed
    const char *(*failed_function)();       // the function whose call was made to fail
    void (*allocation_counts)(long *allocated, long *released);  // totals since the module was loaded

    explicit alloc_control(const loaded_module &m)
        : fail_allocation(m.resolve<void (*)(int)>("icv_test_fail_allocation")),
          allocation_calls(m.resolve<int (*)()>("icv_test_allocation_calls")),
          live_blocks(m.resolve<long (*)()>("icv_test_live_blocks")),
          failed_function(m.resolve<const char *(*)()>("icv_test_failed_function")),
          allocation_counts(m.resolve<void (*)(long *, long *)>("icv_test_allocation_counts"))
    {
    }
};

}  // namespace icv_test
