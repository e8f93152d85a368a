// Loads a built conversion module with dlopen and resolves its entry points by name, as a host iconv
// layer does, so that tests exercise exactly what ships.
#pragma once

#include <dlfcn.h>

#include <cstddef>
#include <stdexcept>
#include <string>

struct loaded_module {
    using open_fn = void *(*)();
    using open_attr_fn = void *(*)(int, void *);
    using iconv_fn = size_t (*)(void *, const char **, size_t *, char **, size_t *);
    using close_fn = void (*)(void *);
    using iconvctl_fn = int (*)(void *, int, void *);
    using iconvstr_fn = size_t (*)(const char *, size_t *, char *, size_t *, int);

    void *handle = nullptr;
    open_fn open = nullptr;
    open_attr_fn open_attr = nullptr;
    iconv_fn iconv = nullptr;
    close_fn close = nullptr;
    iconvctl_fn iconvctl = nullptr;
    iconvstr_fn iconvstr = nullptr;

    explicit loaded_module(const std::string &path)
    {
        handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!handle)
            throw std::runtime_error(std::string("dlopen: ") + dlerror());
        open = resolve<open_fn>("_icv_open");
        open_attr = resolve<open_attr_fn>("_icv_open_attr");
        iconv = resolve<iconv_fn>("_icv_iconv");
        close = resolve<close_fn>("_icv_close");
        iconvctl = resolve<iconvctl_fn>("_icv_iconvctl");
        iconvstr = resolve<iconvstr_fn>("_icv_iconvstr");
    }
    loaded_module(const loaded_module &) = delete;
    loaded_module &operator=(const loaded_module &) = delete;
    ~loaded_module() { dlclose(handle); }

    template <typename T>
    T resolve(const char *name) const
    {
        void *sym = dlsym(handle, name);
        if (!sym)
            throw std::runtime_error(std::string("dlsym ") + name);
        return reinterpret_cast<T>(sym);
    }
};
