// Where the engine looks for the optional transliteration module. Each engine variant compiles this
// file with its own ICV_TRANSLIT_PATH, so tests can point the engine at fixture modules. The variant
// of the installed module also has ICV_TRANSLIT_FROM_MODULE, the transliteration module's path
// relative to the directory the module is installed in: a module installed under any prefix finds
// the transliteration module installed with it, and a module elsewhere (in a build tree, say) looks
// only at the same place beside itself, never at a system directory. ICV_TRANSLIT_PATH is then the
// fallback for a module that cannot tell where it was loaded from. A test variant may also set
// ICV_TRANSLIT_RECHECK_MS and ICV_TRANSLIT_LOOKUP_DELAY_US (below); the shipped ones set neither.
#include "translit_path.h"

#include <dlfcn.h>
#include <link.h>

#include <time.h>

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#ifndef ICV_TRANSLIT_PATH
#error "ICV_TRANSLIT_PATH must name the transliteration module's file"
#endif
// How long a module found missing is taken as missing before it is looked for again; test variants
// shorten it.
#ifndef ICV_TRANSLIT_RECHECK_MS
#define ICV_TRANSLIT_RECHECK_MS 1000
#endif

namespace {

bool copy(const char *path, char *out, size_t room)
{
    const size_t len = std::strlen(path);
    if (len >= room)
        return false;
    std::memcpy(out, path, len + 1);
    return true;
}

#ifdef ICV_TRANSLIT_FROM_MODULE
// `dir` joined with the relative path `rel`, "." and ".." resolved by name. That is exact because
// `dir` comes from realpath: none of its components is a symbolic link.
bool join(const char *dir, const char *rel, char *out, size_t room)
{
    if (!copy(dir, out, room))
        return false;
    size_t len = std::strlen(out);
    while (*rel != '\0') {
        const char *end = std::strchr(rel, '/');
        if (end == nullptr)
            end = rel + std::strlen(rel);
        const size_t n = static_cast<size_t>(end - rel);
        if (n == 2 && rel[0] == '.' && rel[1] == '.') {
            while (len > 1 && out[len - 1] != '/')
                --len;
            if (len > 1)
                --len;  // the slash, unless it is the root
            out[len] = '\0';
        } else if (n != 0 && !(n == 1 && rel[0] == '.')) {
            const bool slash = !(len == 1 && out[0] == '/');
            if (len + slash + n >= room)
                return false;
            if (slash)
                out[len++] = '/';
            std::memcpy(out + len, rel, n);
            len += n;
            out[len] = '\0';
        }
        rel = *end != '\0' ? end + 1 : end;
    }
    return true;
}

// The file this code is linked into: the module, or a program the engine is linked into directly.
const char *own_file()
{
    Dl_info info;
    link_map *map = nullptr;
    if (dladdr1(reinterpret_cast<void *>(&icv_translit_module_path), &info, reinterpret_cast<void **>(&map),
                RTLD_DL_LINKMAP) == 0 ||
        map == nullptr)
        return nullptr;
    // The program's own entry has no name, and dli_fname is then only what it was started as.
    return map->l_name[0] == '\0' ? "/proc/self/exe" : info.dli_fname;
}
#endif

}  // namespace

bool icv_translit_path_for(const char *module_file, char *out, size_t room)
{
#ifdef ICV_TRANSLIT_FROM_MODULE
    char dir[PATH_MAX];
    if (module_file == nullptr || realpath(module_file, dir) == nullptr)
        return false;
    char *slash = std::strrchr(dir, '/');
    slash[slash == dir ? 1 : 0] = '\0';
    return join(dir, ICV_TRANSLIT_FROM_MODULE, out, room);
#else
    (void)module_file;
    return copy(ICV_TRANSLIT_PATH, out, room);
#endif
}

bool icv_translit_module_path(char *out, size_t room)
{
#ifdef ICV_TRANSLIT_LOOKUP_DELAY_US
    // A test variant's slow file system: a look for the module takes at least this long, so that
    // threads and forks of a test meet while one is in progress.
    static_assert(ICV_TRANSLIT_LOOKUP_DELAY_US < 1'000'000, "a delay below a second");
    const timespec delay{0, ICV_TRANSLIT_LOOKUP_DELAY_US * 1000L};
    nanosleep(&delay, nullptr);
#endif
#ifdef ICV_TRANSLIT_FROM_MODULE
    // Found again at every look, rarely enough: kept nowhere, it needs no lock nor a one-time
    // initialisation that a fork in another thread could leave half done.
    return icv_translit_path_for(own_file(), out, room) || copy(ICV_TRANSLIT_PATH, out, room);
#else
    return copy(ICV_TRANSLIT_PATH, out, room);
#endif
}

int64_t icv_translit_recheck_ns()
{
    return int64_t{ICV_TRANSLIT_RECHECK_MS} * 1'000'000;
}
