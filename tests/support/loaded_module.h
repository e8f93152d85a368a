// Loads a built conversion module with dlopen and resolves its entry points by name, as a host iconv
// layer does, so that tests exercise exactly what ships.
#pragma once

#include <dlfcn.h>

#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>

#include "icv_module.h"

struct loaded_module {
    void *handle = nullptr;
    icv_open_fn open = nullptr;
    icv_open_attr_fn open_attr = nullptr;
    icv_iconv_fn iconv = nullptr;
    icv_close_fn close = nullptr;
    icv_iconvctl_fn iconvctl = nullptr;
    icv_iconvstr_fn iconvstr = nullptr;

    explicit loaded_module(const std::string &path)
    {
        handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!handle)
            throw std::runtime_error(std::string("dlopen: ") + dlerror());
        open = resolve<icv_open_fn>("_icv_open");
        open_attr = resolve<icv_open_attr_fn>("_icv_open_attr");
        iconv = resolve<icv_iconv_fn>("_icv_iconv");
        close = resolve<icv_close_fn>("_icv_close");
        iconvctl = resolve<icv_iconvctl_fn>("_icv_iconvctl");
        iconvstr = resolve<icv_iconvstr_fn>("_icv_iconvstr");
    }
    loaded_module(const loaded_module &) = delete;
    loaded_module &operator=(const loaded_module &) = delete;
    ~loaded_module() { dlclose(handle); }

    // The module at `path`, loaded on first use and kept loaded for the rest of the process.
    static const loaded_module &shared(const std::string &path)
    {
        static std::mutex lock;
        static std::map<std::string, std::unique_ptr<loaded_module>> modules;
        const std::lock_guard<std::mutex> guard(lock);
        std::unique_ptr<loaded_module> &m = modules[path];
        if (!m)
            m = std::make_unique<loaded_module>(path);
        return *m;
    }

    template <typename T>
    T resolve(const char *name) const
    {
        void *sym = dlsym(handle, name);
        if (!sym)
            throw std::runtime_error(std::string("dlsym ") + name);
        return reinterpret_cast<T>(sym);
    }
};
