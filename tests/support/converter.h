// A converter of a loaded module (loaded_module.h), open for the length of a scope: opened with
// _icv_open_attr and the given flags, closed by the destructor.
#pragma once

#include "icv_module.h"
#include "loaded_module.h"

namespace icv_test {

struct module_converter {
    const loaded_module &m;
    void *cd;  // ICV_OPEN_FAILED when the open failed, with errno as it left it

    module_converter(const loaded_module &module, int flags) : m(module), cd(module.open_attr(flags, nullptr)) {}
    module_converter(const module_converter &) = delete;
    module_converter &operator=(const module_converter &) = delete;
    ~module_converter()
    {
        if (is_open())
            m.close(cd);
    }

    bool is_open() const { return cd != ICV_OPEN_FAILED && cd != nullptr; }
};

}  // namespace icv_test
