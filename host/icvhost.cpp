// The host layer: finds the module of a codeset pair in a module directory, loads it once for the
// life of the process and forwards the calls of the converters that use it to its entry points.
#include "icvhost.h"

#include <dirent.h>
#include <dlfcn.h>
#include <link.h>
#include <pthread.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#ifndef ICVHOST_DEFAULT_MODULE_DIR
#error "ICVHOST_DEFAULT_MODULE_DIR must name the installed module directory"
#endif

namespace {

constexpr size_t max_name_length = 64;

thread_local std::string last_error;

// Records a failure for icvh_error and sets errno; returns `result` for the caller to pass on.
template <typename T>
T fail(T result, int err, std::string message)
{
    last_error = std::move(message);
    errno = err;
    return result;
}

// ---- Codeset names ----

struct alias {
    std::string_view name;
    std::string_view codeset;
};

// Alternative names of the codesets; the codeset name is the one module files use. Names other
// converters give a different form stay out: UCS-2LE and UNICODELITTLE are UCS-2 (no surrogate pairs),
// and glibc's UNICODE and UCS-2 are UCS-2 in the host's order after a mark.
constexpr alias aliases[] = {
    {"UCS2BE", "UCS-2BE"},
    {"UNICODEBIG", "UCS-2BE"},
    {"EUC-CN", "GB2312"},
    {"EUCCN", "GB2312"},
    {"GB_2312-80", "GB2312"},
    {"CSGB2312", "GB2312"},
    {"CN-GB", "GB2312"},
    {"UTF8", "UTF-8"},
    {"CP936", "GBK"},
    {"MS936", "GBK"},
    {"WINDOWS-936", "GBK"},
    {"UTF16", "UTF-16"},
    {"UTF16LE", "UTF-16LE"},
    {"UNICODELITTLEUNMARKED", "UTF-16LE"},
    {"UTF16BE", "UTF-16BE"},
    {"UNICODEBIGUNMARKED", "UTF-16BE"},
};

struct flag_name {
    std::string_view name;
    int bits;
};

constexpr flag_name flag_names[] = {
    {"TRANSLIT", ICVH_TRANSLIT},
    {"IGNORE", ICVH_DROP_ILLEGAL | ICVH_DROP_NON_ID},
    {"DISCARD-ILLEGAL", ICVH_DROP_ILLEGAL},
    {"DISCARD-NON-ID", ICVH_DROP_NON_ID},
    {"SUBST-ILLEGAL", ICVH_SUBST_ILLEGAL},
    {"HEX-ILLEGAL", ICVH_HEX_ILLEGAL},
    {"HEX-NON-ID", ICVH_HEX_NON_ID},
    {"UNHEX-ILLEGAL", ICVH_UNHEX_ILLEGAL},
    {"UNHEX-NON-ID", ICVH_UNHEX_NON_ID},
    {"STOP-NON-ID", ICVH_STOP_NON_ID},
    {"SUBST-NON-ID", 0},  // the default, named for callers whose own default is to stop
};

std::string upper(std::string_view s)
{
    std::string out(s);
    for (char &c : out)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return out;
}

bool name_char(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
           c == '.' || c == ':';
}

// A codeset name becomes part of a file name: only these characters, and never "..", so that no
// name can lead outside the module directory. Null for a valid name, else why it is refused.
std::optional<std::string> refusal(std::string_view name)
{
    if (name.empty())
        return "is empty";
    if (name.size() > max_name_length)
        return std::string("is longer than ").append(std::to_string(max_name_length)).append(" characters");
    if (name.find("..") != std::string_view::npos)
        return std::string("contains \"..\"");
    const auto bad = std::find_if_not(name.begin(), name.end(), name_char);
    if (bad == name.end())
        return std::nullopt;
    const unsigned char c = static_cast<unsigned char>(*bad);
    char shown[32];
    if (c >= 0x20 && c < 0x7F)
        std::snprintf(shown, sizeof shown, "'%c'", c);
    else
        std::snprintf(shown, sizeof shown, "the byte 0x%02X", c);
    return std::string("contains ") + shown + ", which is not a letter, digit, \"-\", \"_\", \".\" or \":\"";
}

bool valid_name(std::string_view name)
{
    return !refusal(name);
}

// Text from a caller as a message quotes it: at most max_name_length characters of it.
std::string quoted(std::string_view text)
{
    std::string q(1, '"');
    q.append(text.substr(0, max_name_length)).push_back('"');
    if (text.size() > max_name_length)
        q.append("...");
    return q;
}

// The codeset a valid name stands for, in upper case.
std::string codeset_of(std::string_view name)
{
    std::string u = upper(name);
    for (const alias &a : aliases)
        if (u == a.name)
            return std::string(a.codeset);
    return u;
}

struct parsed_name {
    std::string codeset;
    int flags = 0;
};

// Splits "NAME//FLAG//FLAG,FLAG" into its codeset and flag bits; nullopt (with the failure recorded)
// when the name is refused. Flags are accepted only where `flags_allowed`.
std::optional<parsed_name> parse_name(const char *text, const char *role, bool flags_allowed)
{
    if (text == nullptr)
        return fail(std::nullopt, EINVAL, std::string("no ") + role + " codeset name");
    std::string_view all(text);
    const size_t cut = all.find("//");
    const std::string_view base = all.substr(0, cut);
    if (auto why = refusal(base))
        return fail(std::nullopt, EINVAL,
                    std::string(role).append(" codeset name ").append(quoted(base)).append(" ").append(*why));
    parsed_name result{codeset_of(base), 0};
    if (cut == std::string_view::npos)
        return result;
    std::string_view rest = all.substr(cut + 2);
    while (!rest.empty()) {
        const size_t end = rest.find_first_of("/,");
        const std::string_view token_text = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        if (token_text.empty())
            continue;
        if (!flags_allowed)
            return fail(std::nullopt, EINVAL,
                        std::string("flag ").append(quoted(token_text)).append(" is not accepted on the ")
                            .append(role).append(" name"));
        const std::string token = upper(token_text);
        auto it = std::find_if(std::begin(flag_names), std::end(flag_names),
                               [&](const flag_name &f) { return f.name == token; });
        if (it == std::end(flag_names))
            return fail(std::nullopt, EINVAL,
                        std::string("unknown flag ").append(quoted(token)).append(" on the ").append(role)
                            .append(" name"));
        result.flags |= it->bits;
    }
    return result;
}

// ---- Module files ----

struct module_file {
    std::string file;  // "<FROM>%<TO>.so"
    std::string from, to;
};

// Splits a directory entry "<FROM>%<TO>.so" with two valid names; nullopt for anything else.
std::optional<module_file> as_module_file(std::string_view entry)
{
    constexpr std::string_view suffix = ".so";
    if (entry.size() <= suffix.size() || entry.substr(entry.size() - suffix.size()) != suffix)
        return std::nullopt;
    const std::string_view stem = entry.substr(0, entry.size() - suffix.size());
    const size_t sep = stem.find('%');
    if (sep == std::string_view::npos)
        return std::nullopt;
    const std::string_view from = stem.substr(0, sep), to = stem.substr(sep + 1);
    if (!valid_name(from) || !valid_name(to))
        return std::nullopt;
    return module_file{std::string(entry), std::string(from), std::string(to)};
}

bool is_regular_file(const std::string &path)
{
    struct stat sb;
    return stat(path.c_str(), &sb) == 0 && S_ISREG(sb.st_mode);
}

// The module files of a directory, in name order; nullopt (errno set) if it cannot be read.
std::optional<std::vector<module_file>> module_files(const std::string &dir)
{
    DIR *d = opendir(dir.c_str());
    if (d == nullptr)
        return std::nullopt;
    std::vector<module_file> found;
    while (const dirent *e = readdir(d)) {
        auto m = as_module_file(e->d_name);
        if (m && is_regular_file(dir + "/" + m->file))
            found.push_back(std::move(*m));
    }
    closedir(d);
    std::sort(found.begin(), found.end(),
              [](const module_file &a, const module_file &b) { return a.file < b.file; });
    return found;
}

#ifdef ICVHOST_MODULE_DIR_FROM_HERE
// The file this library is part of: libicvhost, or the program or module it is linked into.
std::string own_file()
{
    Dl_info info;
    link_map *map = nullptr;
    if (dladdr1(reinterpret_cast<void *>(&icvh_default_module_dir), &info, reinterpret_cast<void **>(&map),
                RTLD_DL_LINKMAP) == 0 ||
        map == nullptr)
        return {};
    // The program's own entry has no name, and dli_fname is then only what it was started as.
    return map->l_name[0] == '\0' ? "/proc/self/exe" : info.dli_fname;
}

// The directory at ICVHOST_MODULE_DIR_FROM_HERE from this library's own file, "." and ".." resolved
// by name (exact, as realpath leaves no symbolic link in the directory); "" if it cannot be found.
std::string module_dir_from_here()
{
    const std::string self = own_file();
    char real[PATH_MAX];
    if (self.empty() || realpath(self.c_str(), real) == nullptr)
        return {};
    std::string dir(real, std::strrchr(real, '/'));
    std::string_view rel = ICVHOST_MODULE_DIR_FROM_HERE;
    while (!rel.empty()) {
        const size_t end = std::min(rel.find('/'), rel.size());
        const std::string_view part = rel.substr(0, end);
        rel.remove_prefix(std::min(end + 1, rel.size()));
        if (part == ".." && !dir.empty())
            dir.erase(dir.rfind('/'));
        else if (part != ".." && !part.empty() && part != ".")
            dir.append("/").append(part);
    }
    return dir.empty() ? "/" : dir;
}
#endif

// ---- State shared by the threads of the process ----

// Guards the registry of loaded modules, the pairs found, and the installed directory once found. It is
// held only while those are read or changed in memory, never across a file system call or a dlopen.
std::mutex registry_mutex;

// Held across a module's load (dlopen, dlsym, and dlclose of a module that lacks an entry point), one
// load at a time: the dynamic loader of a child forked while another thread was inside dlopen has its
// object list half changed and its write lock taken, and the child's own next dlopen aborts or waits
// for ever. Never held with registry_mutex.
std::mutex load_mutex;

// A fork waits until no thread holds either lock and releases both on both sides after it, so a child
// never inherits one taken, a load half done or the maps half changed: its opens go on at once,
// whatever the other threads of its parent were doing. registry_mutex is taken first, so that no thread
// can reach a module that a load finishes while the fork waits for it: the module's own fork handlers,
// registered as it loads, do not run for a fork already under way.
[[maybe_unused]] const int fork_guard = pthread_atfork(
    [] {
        registry_mutex.lock();
        load_mutex.lock();
    },
    [] {
        load_mutex.unlock();
        registry_mutex.unlock();
    },
    [] {
        load_mutex.unlock();
        registry_mutex.unlock();
    });

// The directory the modules are installed into: found at the first call from where this library is
// installed. Two threads may find it at once; the first to finish keeps it. No one-time initialisation
// of a local static: one that a fork caught half done would leave the child waiting for it for ever.
const char *installed_dir()
{
#ifdef ICVHOST_MODULE_DIR_FROM_HERE
    static std::atomic<const std::string *> dir{nullptr};
    if (const std::string *known = dir.load(std::memory_order_acquire))
        return known->c_str();
    std::string found = module_dir_from_here();
    if (found.empty())
        found = ICVHOST_DEFAULT_MODULE_DIR;
    std::lock_guard lock(registry_mutex);
    if (dir.load(std::memory_order_relaxed) == nullptr)
        dir.store(new std::string(std::move(found)), std::memory_order_release);  // kept for the process
    return dir.load(std::memory_order_relaxed)->c_str();
#else
    return ICVHOST_DEFAULT_MODULE_DIR;
#endif
}

const char *default_dir()
{
    const char *env = secure_getenv("ICVHOST_MODULE_DIR");
    return env != nullptr && *env != '\0' ? env : installed_dir();
}

// The path of the module converting `from` to `to` in `dir`: the file named with the two codeset
// names if there is one, else the first file whose names stand for the same codesets.
std::optional<std::string> find_module(const std::string &dir, const std::string &from, const std::string &to)
{
    const std::string exact = dir + "/" + from + "%" + to + ".so";
    if (is_regular_file(exact))
        return exact;
    auto files = module_files(dir);
    if (!files) {
        const int err = errno;
        return fail(std::nullopt, EINVAL, "cannot read module directory " + dir + ": " + std::strerror(err));
    }
    for (const module_file &m : *files)
        if (codeset_of(m.from) == from && codeset_of(m.to) == to)
            return dir + "/" + m.file;
    return fail(std::nullopt, EINVAL, "no module " + from + "%" + to + ".so in " + dir);
}

// ---- Loaded modules, shared by the converters that use them ----

// A module once loaded stays loaded for the life of the process, so that opening a converter costs
// no load (and no unload at its close).
struct module {
    std::string path;
    void *handle = nullptr;
    icv_open_fn open = nullptr;
    icv_open_attr_fn open_attr = nullptr;
    icv_iconv_fn iconv = nullptr;
    icv_close_fn close = nullptr;
    icv_iconvctl_fn iconvctl = nullptr;
    icv_iconvstr_fn iconvstr = nullptr;
};

// Read and changed only with registry_mutex held, so that its one-time initialisation is too.
std::map<std::string, module *> &registry()
{
    static auto *loaded = new std::map<std::string, module *>;  // outlives converters closed at exit
    return *loaded;
}

template <typename T>
bool resolve(module &m, T &fn, const char *name, std::string &missing)
{
    fn = reinterpret_cast<T>(dlsym(m.handle, name));
    if (fn == nullptr && missing.empty())
        missing = name;
    return fn != nullptr;
}

// The loaded module of `path` if it is loaded, else null.
module *loaded_module(const std::string &path)
{
    std::lock_guard lock(registry_mutex);
    const auto it = registry().find(path);
    return it != registry().end() ? it->second : nullptr;
}

// The loaded module of `path`, loading it on first use; null (failure recorded) if it cannot be loaded
// or lacks an entry point. Threads that open converters of modules already loaded do not wait for a
// load in progress. Two threads that load the same file at once get the same handle from dlopen, and
// the first to record it is the module both use.
module *acquire(const std::string &path)
{
    if (module *m = loaded_module(path))
        return m;
    auto m = std::make_unique<module>();
    m->path = path;
    std::string missing;
    {
        std::lock_guard load(load_mutex);
        m->handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (m->handle == nullptr) {
            const char *why = dlerror();
            return fail<module *>(nullptr, EINVAL, "cannot load module " + path + ": " + (why ? why : "?"));
        }
        resolve(*m, m->open, "_icv_open", missing);
        resolve(*m, m->open_attr, "_icv_open_attr", missing);
        resolve(*m, m->iconv, "_icv_iconv", missing);
        resolve(*m, m->close, "_icv_close", missing);
        resolve(*m, m->iconvctl, "_icv_iconvctl", missing);
        resolve(*m, m->iconvstr, "_icv_iconvstr", missing);
        if (!missing.empty())
            dlclose(m->handle);
    }
    if (!missing.empty())
        return fail<module *>(nullptr, EINVAL, "module " + path + " has no entry point " + missing);
    std::lock_guard lock(registry_mutex);
    const auto [it, added] = registry().emplace(path, m.get());
    if (!added)
        return it->second;  // the reference this load took keeps the module loaded all the same
    return m.release();
}

// The modules found for a directory and a pair of codesets, so that opening another converter of the
// same pair looks at no file. A pair not found is looked for again at its next open.
std::map<std::string, module *> &found_modules()
{
    static auto *found = new std::map<std::string, module *>;
    return *found;
}

// Finds and loads the module for two parsed names.
module *module_for(const parsed_name &to, const parsed_name &from, const char *module_dir)
{
    const std::string dir = module_dir != nullptr ? module_dir : default_dir();
    std::string key = dir;
    key.append(1, '\0').append(from.codeset).append(1, '\0').append(to.codeset);
    {
        std::lock_guard lock(registry_mutex);
        if (auto it = found_modules().find(key); it != found_modules().end())
            return it->second;
    }
    auto path = find_module(dir, from.codeset, to.codeset);
    module *m = path ? acquire(*path) : nullptr;
    if (m != nullptr) {
        std::lock_guard lock(registry_mutex);
        found_modules().emplace(std::move(key), m);
    }
    return m;
}

}  // namespace

struct icvh_converter {
    module *mod;
    void *cd;
};

extern "C" {

ICVHOST_API icvh_t icvh_open(const char *tocode, const char *fromcode)
{
    return icvh_open_dir(tocode, fromcode, nullptr, 0);
}

ICVHOST_API icvh_t icvh_open_dir(const char *tocode, const char *fromcode, const char *module_dir, int flags)
try {
    auto to = parse_name(tocode, "target", true);
    if (!to)
        return nullptr;
    auto from = parse_name(fromcode, "source", false);
    if (!from)
        return nullptr;
    module *m = module_for(*to, *from, module_dir);
    if (m == nullptr)
        return nullptr;
    flags |= to->flags;
    void *cd = flags != 0 ? m->open_attr(flags, nullptr) : m->open();
    if (cd == ICV_OPEN_FAILED) {
        const int err = errno;
        return fail<icvh_t>(nullptr, err, "cannot open a converter of " + m->path + ": " + std::strerror(err));
    }
    auto *conv = new (std::nothrow) icvh_converter{m, cd};
    if (conv == nullptr) {
        m->close(cd);
        return fail<icvh_t>(nullptr, ENOMEM, "out of memory");
    }
    return conv;
} catch (const std::bad_alloc &) {
    return fail<icvh_t>(nullptr, ENOMEM, "out of memory");
}

ICVHOST_API size_t icvh_iconv(icvh_t cd, const char **inbuf, size_t *inbytesleft, char **outbuf,
                              size_t *outbytesleft)
{
    if (cd == nullptr) {
        errno = EBADF;
        return static_cast<size_t>(-1);
    }
    return cd->mod->iconv(cd->cd, inbuf, inbytesleft, outbuf, outbytesleft);
}

ICVHOST_API int icvh_ctl(icvh_t cd, int request, int *arg)
{
    if (cd == nullptr) {
        errno = EBADF;
        return -1;
    }
    if (arg == nullptr) {
        errno = EINVAL;
        return -1;
    }
    return cd->mod->iconvctl(cd->cd, request, arg);
}

ICVHOST_API int icvh_close(icvh_t cd)
{
    if (cd == nullptr) {
        errno = EBADF;
        return -1;
    }
    cd->mod->close(cd->cd);
    delete cd;
    return 0;
}

ICVHOST_API size_t icvh_iconvstr(const char *tocode, const char *fromcode, const char *module_dir,
                                 const char *src, size_t *srcleft, char *dst, size_t *dstleft, int flag)
try {
    constexpr size_t failed = static_cast<size_t>(-1);
    auto to = parse_name(tocode, "target", false);
    if (!to)
        return failed;
    auto from = parse_name(fromcode, "source", false);
    if (!from)
        return failed;
    module *m = module_for(*to, *from, module_dir);
    if (m == nullptr)
        return failed;
    return m->iconvstr(src, srcleft, dst, dstleft, flag);
} catch (const std::bad_alloc &) {
    return fail(static_cast<size_t>(-1), ENOMEM, "out of memory");
}

ICVHOST_API const char *icvh_module_path(icvh_t cd)
{
    return cd != nullptr ? cd->mod->path.c_str() : nullptr;
}

ICVHOST_API const char *icvh_default_module_dir(void)
{
    return default_dir();
}

ICVHOST_API int icvh_list(const char *module_dir, icvh_list_fn fn, void *ctx)
try {
    const std::string dir = module_dir != nullptr ? module_dir : default_dir();
    auto files = module_files(dir);
    if (!files) {
        const int err = errno;
        return fail(-1, err, "cannot read module directory " + dir + ": " + std::strerror(err));
    }
    int count = 0;
    for (const module_file &m : *files) {
        ++count;
        if (fn != nullptr && fn(m.from.c_str(), m.to.c_str(), ctx) != 0)
            break;
    }
    return count;
} catch (const std::bad_alloc &) {
    return fail(-1, ENOMEM, "out of memory");
}

ICVHOST_API const char *icvh_error(void)
{
    return last_error.c_str();
}

}  // extern "C"
